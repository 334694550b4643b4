// zk8tool on every kind the manager opens beside ZIP and ZK8: kind, list,
// test, cat, extract and render on archives made by the real writers, on
// crafted RAR files and on a folder of pictures.

#include <sstream>

#include "ArchiveTestKit.h"
#include "ToolTestSupport.h"

namespace {

// Drives zk8tool through one table of books: a row tells how its book is made and which line
// `kind` must print for it. KindTable builds the book in a scratch folder, then runs kind, list,
// test, cat, extract and render on it in that order. The listing yields the entry number that cat
// and render take, so those steps depend on it. Rows whose outside programs are missing are
// skipped. A separate test pins the error line for a ZIP compression method the tool does not
// support.
struct KindCase
{
    // Doubles as the test's name, and the test body compares it with "rar4", "rar5" and "folder",
    // so renaming one of those rows changes how it is built or judged.
    const char* label;
    const char* tools;   // space separated
    // Must exit with 0. The two rar rows leave it empty because their archives are written in
    // process.
    const char* command; // run in the scratch folder; the inputs are in in/
    const char* archive;
    const char* kind;    // as `kind` prints it
};

// The AES row's password must stay equal to the text the test writes to pw.txt. In the sfx row the
// ZIP sits behind a program, and `zip -A` adjusts its offsets for the bytes in front.
const KindCase kKindCases[] = {
    {"cb7", "7z", "cd in && 7z a -bd ../book.cb7 . >/dev/null", "book.cb7", "5\t7z"},
    {"split 7z", "7z", "cd in && 7z a -bd -v2k ../book.7z . >/dev/null", "book.7z.001", "9\tsplit"},
    {"cbt", "bsdtar", "bsdtar -cf book.cbt -C in .", "book.cbt", "6\tTAR"},
    {"tar gzip", "bsdtar", "bsdtar -czf book.tgz -C in .", "book.tgz", "11\tgzip"},
    {"tar bzip2", "bsdtar", "bsdtar -cjf book.tar.bz2 -C in .", "book.tar.bz2", "12\tbzip2"},
    {"tar xz", "bsdtar", "bsdtar -cJf book.tar.xz -C in .", "book.tar.xz", "14\txz"},
    {"tar zstd", "bsdtar zstd", "bsdtar --zstd -cf book.tar.zst -C in .", "book.tar.zst", "15\tzstd"},
    {"cab", "gcab", "cd in && gcab -c -z ../book.cab page1.png page2.txt", "book.cab", "7\tCAB"},
    {"iso", "genisoimage", "genisoimage -quiet -R -J -o book.iso in", "book.iso", "8\tISO"},
    {"lzh", "lha", "cd in && lha aq ../book.lzh page1.png page2.txt", "book.lzh", "3\tLZH"},
    {"zip bzip2", "7z", "cd in && 7z a -bd -tzip -mm=BZip2 ../book.cbz . >/dev/null", "book.cbz", "1\tZIP"},
    {"zip AES", "7z", "cd in && 7z a -bd -tzip -psecret -mem=AES256 ../book.cbz . >/dev/null", "book.cbz",
     "1\tZIP"},
    {"linux sfx", "zip unzipsfx",
     "cd in && zip -q ../inner.zip page1.png page2.txt && cd .. && cat \"$(command -v unzipsfx)\" inner.zip > book && "
     "zip -q -A book",
     "book", "1\tZIP"},
    {"folder", "", "true", "in", "16\tfolder"},
    {"rar4", "", "", "book.cbr", "4\tRAR"},
    {"rar5", "", "", "book.rar", "4\tRAR"},
};

class KindTable : public testing::TestWithParam<KindCase>
{
};

// The index of the entry whose listed name ends with `name`, or -1.
int IndexOf(const std::string& listing, const std::string& name)
{
    // Names are matched by their end because a writer packing "." may store "./page1.png". The
    // size check comes first so that the subtraction cannot wrap: 11 - 9 compares from position 2.
    for (const std::string& line : Lines(listing)) {
        const std::vector<std::string> fields = Fields(line);
        const std::string& last = fields.back();
        if (last.size() >= name.size() && last.compare(last.size() - name.size(), name.size(), name) == 0)
            return std::stoi(fields.front());
    }
    return -1;
}

TEST_P(KindTable, EveryCommandWorks)
{
    const KindCase& c = GetParam();
    // convert is added for all rows, since it draws page1.png.
    std::istringstream names(std::string(c.tools) + " convert");
    for (std::string tool; names >> tool;)
        if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    Scratch dir;
    const std::string text = "page two\n" + Noise(3000, 5);
    dir.Write("in/page2.txt", text);
    ASSERT_EQ(0, dir.Shell("convert -size 12x8 xc:red in/page1.png"));
    const std::string png = dir.Read("in/page1.png");
    const archivetest::Files pages = {{"page1.png", png}, {"page2.txt", text}};
    if (std::string(c.label) == "rar4")
        dir.Write(c.archive, archivetest::Rar4(pages));
    else if (std::string(c.label) == "rar5")
        dir.Write(c.archive, archivetest::Rar5(pages));
    else
        ASSERT_EQ(0, dir.Shell(c.command)) << c.command;
    dir.Write("pw.txt", "secret");
    const std::vector<std::string> secret = {"--password-file", "pw.txt"};
    // Adds the password to the commands that read entry data. kind and list run without it, as a
    // ZIP's names stay readable when its data is encrypted.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), secret.begin(), secret.end());
        return dir.Tool(args);
    };

    ToolResult r = dir.Tool({"kind", c.archive});
    EXPECT_EQ(std::string(c.kind) + "\n", r.out);

    r = dir.Tool({"list", "-q", c.archive});
    ASSERT_EQ(0, r.status) << r.err;
    const int pngAt = IndexOf(r.out, "page1.png");
    const int textAt = IndexOf(r.out, "page2.txt");
    // Stops here on -1, because the number goes on to the command lines of cat and render.
    ASSERT_GE(pngAt, 0) << r.out;
    // A folder book lists its pictures only.
    const bool folder = std::string(c.label) == "folder";
    EXPECT_EQ(folder, textAt < 0) << r.out;

    r = run({"test", "-q", c.archive});
    EXPECT_EQ(0, r.status) << r.err;

    r = run({"cat", "-q", c.archive, std::to_string(pngAt)});
    EXPECT_EQ(0, r.status) << r.err;
    // Compared inside EXPECT_TRUE so that a failure does not print the picture's raw bytes.
    EXPECT_TRUE(r.out == png);

    r = run({"extract", "-q", c.archive, "out"});
    EXPECT_EQ(0, r.status) << r.err;
    const auto tree = dir.Tree("out");
    int found = 0;
    // Compares leaf names, so a folder prefix does not matter, and counts a file only when its
    // bytes match too.
    for (const auto& file : tree) {
        const std::string leaf = std::filesystem::path(file.first).filename().string();
        found += (leaf == "page1.png" && file.second == png) + (leaf == "page2.txt" && file.second == text);
    }
    EXPECT_EQ(folder ? 1 : 2, found);

    r = run({"render", "-q", c.archive, std::to_string(pngAt), "--real", "-o", "page.png"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(dir.Read("page.png").empty());
}

// gtest takes only letters, digits and underscores here: "tar gzip" becomes tar_gzip. Labels must
// stay unique.
INSTANTIATE_TEST_SUITE_P(Kinds, KindTable, testing::ValuesIn(kKindCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p)
        name += (*p == ' ') ? '_' : *p;
    return name;
});

TEST(ToolKinds, UnsupportedZipMethodIsNamed)
{
    if (std::system("command -v 7z >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "7z is not installed";
    Scratch dir;
    // Repetitive text shrinks well, so 7z has reason to use the method asked for and not store the
    // file plain.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\n";
    dir.Write("a.txt", text);
    ASSERT_EQ(0, dir.Shell("7z a -tzip -mm=Deflate64 d.zip a.txt"));
    const ToolResult r = dir.Tool({"test", "-q", "d.zip"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: d.zip: a.txt: unsupported method: deflate64\n", r.err);
}

} // namespace
