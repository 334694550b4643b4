// A folder packed into a ZK8 book with every scrambling method, then listed,
// tested, read back with cat and extracted, byte for byte.

#include "ToolTestSupport.h"

namespace {

// Packs generated files with zk8tool and checks that what comes back is the same. PackRoundTrip
// lays out a folder and two key files in SetUp, then its test packs that folder once per method
// and reads the one book through list, info, test, cat and extract. The remaining tests make their
// own scratch folders and cover wrong or missing keys, the order of packed files, input that pack
// refuses, damaged books and UTF-8 texts. Expected sizes and checksums are computed from the
// source files, while entry counts and error lines are written out.
struct MethodCase
{
    const char* label;
    // Placed after the common pack arguments, so options also follow the paths.
    std::vector<std::string> packOptions;
    std::vector<std::string> readOptions; // what cat, test and extract need
    // What the list prints in its fifth column: 1 for the userkey rows, 0 for the others.
    int encrypted;
    // Number and name as `info` prints them after "method", with a tab between.
    const char* methodLine;
};

// The folder's files in the order the book must hold them: natural order
// within each folder, "page2" before "page10".
const std::vector<std::pair<std::string, size_t>> kPages = {
    {"cover.png", 700},          {"empty.bin", 0},       {"page1.jpg", 5000},
    {"page2.jpg", 70000},        {"page10.jpg", 12345},  {"sub\\page1.jpg", 4097},
    {"sub\\page03.jpg", 1},      {"sub\\page11.jpg", 8192},
};

// The page table spells folders with a backslash, while the disk and zk8tool's output use a slash:
// "sub\\page1.jpg" is looked up as sub/page1.jpg.
std::string DiskName(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

class PackRoundTrip : public testing::TestWithParam<MethodCase>
{
protected:
    void SetUp() override
    {
        // A seed of its own for each page, 1 to 8, so that entries swapped by mistake differ in
        // content.
        unsigned seed = 1;
        for (const auto& page : kPages)
            dir.Write("pages/" + DiskName(page.first), Noise(page.second, seed++));
        // Not regular files: left out of the book.
        ASSERT_EQ(0, dir.Shell("ln -s page1.jpg pages/link.jpg && mkfifo pages/pipe"));
        std::string key = Noise(1024, 99);
        dir.Write("key1024.bin", key);
        // Taken over the 1024 key bytes before the loop below lengthens the string. The loop
        // appends it low byte first: 0x12345678 would add 78 56 34 12, giving the 1028 byte form
        // of the same key.
        const unsigned crc = Crc(key);
        for (int i = 0; i < 4; ++i)
            key += static_cast<char>((crc >> (8 * i)) & 0xFF);
        dir.Write("key1028.bin", key);
    }

    // Works on its own copy of `args`, so the caller can pass a braced list and the table's
    // options stay unchanged.
    std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
    {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    Scratch dir;
};

TEST_P(PackRoundTrip, ReadsBackByteForByte)
{
    const MethodCase& c = GetParam();
    ToolResult r = dir.Tool(With({"pack", "book.zk8", "pages", "--title", "Title", "--writer", "Writer"},
                                 c.packOptions));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);

    r = dir.Tool({"list", "book.zk8"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Stops on a wrong count, since the loop indexes `lines` by page number. The link and the pipe
    // would show up here as extra entries.
    ASSERT_EQ(kPages.size(), lines.size()) << r.out;
    for (size_t i = 0; i < kPages.size(); ++i) {
        const std::string bytes = dir.Read("pages/" + DiskName(kPages[i].first));
        // Columns in order: index, size, CRC-32 in hex, a 0, the encrypted flag, 00 and the name.
        // For empty.bin the size is 0 and the checksum is that of no bytes.
        const std::vector<std::string> expected = {std::to_string(i), std::to_string(bytes.size()),
                                                   Hex8(Crc(bytes)), "0", std::to_string(c.encrypted),
                                                   "00", DiskName(kPages[i].first)};
        EXPECT_EQ(expected, Fields(lines[i])) << lines[i];
    }

    r = dir.Tool({"info", "book.zk8"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("kind\t10\tZK8\n")) << r.out;
    // The 8 here and in the test summary below is the length of kPages and has to change with it.
    EXPECT_NE(std::string::npos, r.out.find("entries\t8\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string("method\t") + c.methodLine + "\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("title\tTitle\nwriter\tWriter\n")) << r.out;

    r = dir.Tool(With({"test", "book.zk8"}, c.readOptions));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("8 entries tested, 0 failed\n", r.out);
    EXPECT_EQ("", r.err);

    for (size_t i = 0; i < kPages.size(); ++i) {
        r = dir.Tool(With({"cat", "book.zk8", std::to_string(i)}, c.readOptions));
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(r.out == dir.Read("pages/" + DiskName(kPages[i].first))) << kPages[i].first;
    }

    r = dir.Tool(With({"extract", "book.zk8", "out"}, c.readOptions));
    ASSERT_EQ(0, r.status) << r.err;
    std::map<std::string, std::string> expected = dir.Tree("pages");
    EXPECT_TRUE(expected == dir.Tree("out"));

    // Entry 6 is sub\\page03.jpg and entry 2 is the top folder's page1.jpg, not the one in sub.
    // They are asked for out of book order, and nothing else may be extracted.
    r = dir.Tool(With({"extract", "book.zk8", "some", "6", "2"}, c.readOptions));
    ASSERT_EQ(0, r.status) << r.err;
    std::map<std::string, std::string> some = dir.Tree("some");
    // Checked before the lookups, because operator[] on a map adds a missing name as an empty
    // string.
    ASSERT_EQ(2u, some.size());
    EXPECT_TRUE(some["page1.jpg"] == dir.Read("pages/page1.jpg"));
    EXPECT_TRUE(some["sub/page03.jpg"] == dir.Read("pages/sub/page03.jpg"));
}

// The rows also vary the spelling: no method at all, "--method=counter" in one word, and the key
// file before the method. The last row packs with the 1028 byte key and reads with the 1024 byte
// one, so both forms must mean the same key.
INSTANTIATE_TEST_SUITE_P(
    Methods, PackRoundTrip,
    testing::Values(MethodCase{"default", {}, {}, 0, "0\tnone"},
                    MethodCase{"none", {"--method", "none"}, {}, 0, "0\tnone"},
                    MethodCase{"uuid", {"--method", "uuid"}, {}, 0, "1\tuuid"},
                    MethodCase{"counter", {"--method=counter"}, {}, 0, "2\tcounter"},
                    MethodCase{"userkey", {"--method", "userkey", "--key-file", "key1024.bin"},
                               {"--key-file", "key1024.bin"}, 1, "256\tuserkey"},
                    MethodCase{"userkeyWithCrc", {"--key-file", "key1028.bin", "--method", "userkey"},
                               {"--key-file", "key1024.bin"}, 1, "256\tuserkey"}),
    [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.label); });

TEST(PackUserKey, WithoutTheKeyEveryEntryFails)
{
    Scratch dir;
    dir.Write("pages/a.jpg", Noise(3000, 1));
    dir.Write("pages/b.jpg", Noise(3000, 2));
    dir.Write("key.bin", Noise(1024, 7));
    dir.Write("other.bin", Noise(1024, 8));
    ASSERT_EQ(0, dir.Tool({"pack", "book.zk8", "pages", "--method", "userkey", "--key-file", "key.bin"}).status);

    // Without a key both entries fail, each with its own line, so the first failure does not end
    // the run.
    ToolResult r = dir.Tool({"test", "-q", "book.zk8"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: book.zk8: a.jpg: needs the book's user key (--key-file)\n"
              "zk8tool: book.zk8: b.jpg: needs the book's user key (--key-file)\n",
              r.err);
    EXPECT_EQ("2 entries tested, 2 failed\n", r.out);

    // Another key restores other bytes: the CRC-32 check catches it once they
    // have streamed out.
    r = dir.Tool({"cat", "book.zk8", "1", "--key-file", "other.bin", "-q"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: book.zk8: b.jpg: wrong key, or damaged: the CRC-32 does not match\n", r.err);
    // The length is still right, so the size alone cannot tell a wrong key; the checksum does.
    EXPECT_EQ(3000u, r.out.size());
    EXPECT_NE(dir.Read("pages/b.jpg"), r.out);
}

TEST(Pack, FilesInTheOrderGiven)
{
    Scratch dir;
    dir.Write("z.txt", "last letter");
    dir.Write("a.txt", "first letter");
    dir.Write("d/x10.txt", "ten");
    dir.Write("d/x9.txt", "nine");
    // Arguments keep their order, and a folder's files take its place, sorted naturally: x9 before
    // x10, though x10 was written first. They are stored without the "d/" in front.
    ASSERT_EQ(0, dir.Tool({"pack", "book.zk8", "z.txt", "d", "a.txt"}).status);
    const ToolResult r = dir.Tool({"list", "book.zk8"});
    ASSERT_EQ(0, r.status);
    std::vector<std::string> names;
    for (const std::string& line : Lines(r.out))
        names.push_back(Fields(line).back());
    EXPECT_EQ((std::vector<std::string>{"z.txt", "x9.txt", "x10.txt", "a.txt"}), names);
}

TEST(Pack, RefusesWhatItCannotName)
{
    Scratch dir;
    dir.Write("one/same.txt", "1");
    // Differs from the first name in case alone. The disk here can hold both, but pack must refuse
    // to put both in one book, name the second and write no book.
    dir.Write("two/SAME.txt", "2");
    dir.Write("empty/.keep", "");
    ToolResult r = dir.Tool({"pack", "book.zk8", "one", "two"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("SAME.txt")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("book.zk8")));

    r = dir.Tool({"pack", "book.zk8", "missing"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: missing: No such file or directory\n", r.err);

    // The .keep file served just to get the folder made; with it gone there is nothing to pack.
    std::filesystem::remove(dir.Path("empty/.keep"));
    r = dir.Tool({"pack", "book.zk8", "empty"});
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("book.zk8")));

    // Nine bytes, which is neither key length. Packing "one" alone avoids the name clash above, so
    // the error must come from the key.
    dir.Write("bad.bin", "not a key");
    r = dir.Tool({"pack", "book.zk8", "one", "--method", "userkey", "--key-file", "bad.bin"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("1024 or 1028")) << r.err;
}

} // namespace

namespace {

TEST(PackDamaged, CorruptDataAndEntryTableAreReported)
{
    Scratch dir;
    dir.Write("pages/page001.jpg", Noise(3000, 1));
    dir.Write("pages/page002.jpg", Noise(3000, 2));
    dir.Write("pages/page003.jpg", Noise(3000, 3));
    ASSERT_EQ(0, dir.Tool({"pack", "book.zk8", "pages", "--method", "counter"}).status);
    const std::string good = dir.Read("book.zk8");

    // One flipped byte in the second entry's data.
    std::string bytes = good;
    // The page data ends the file, 3000 bytes a page in book order, so the last two pages start
    // 6000 bytes before the end. Adding 100 lands inside page002, and the pages on either side
    // must still pass.
    const size_t dataStart = bytes.size() - 3000 * 2;
    bytes[dataStart + 100] = static_cast<char>(bytes[dataStart + 100] ^ 1);
    dir.Write("flipped.zk8", bytes);
    ToolResult r = dir.Tool({"test", "-q", "flipped.zk8"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: flipped.zk8: page002.jpg: damaged: the CRC-32 does not match\n", r.err);
    EXPECT_EQ("3 entries tested, 1 failed\n", r.out);

    // The third record loses its position: the list stops before it, and
    // the reader's code is reported although the book opened.
    bytes = good;
    size_t at = 0;
    // Steps from one tag to the next by searching from 4 bytes past the last hit, ending on the
    // third record's.
    for (int i = 0; i < 3; ++i)
        at = bytes.find("POS4", i == 0 ? 0 : at + 4);
    ASSERT_NE(std::string::npos, at);
    // Turns the tag into POS5. The length stays the same, so nothing else in the book moves.
    bytes[at + 3] = '5';
    dir.Write("table.zk8", bytes);
    r = dir.Tool({"list", "-q", "table.zk8"});
    EXPECT_EQ(1, r.status);
    // The two sound entries are still listed, even though the exit status is 1.
    EXPECT_EQ(2u, Lines(r.out).size()) << r.out;
    EXPECT_EQ("zk8tool: table.zk8: damaged archive\n", r.err);
}

} // namespace

namespace {

TEST(PackText, NamesAndBookTextsAreUtf8)
{
    Scratch dir;
    // Latin-1, CJK and a character past U+FFFF (two UTF-16 units in ZK8).
    const std::vector<std::string> names = {"p\xC3\xA0ge1.jpg", "\xE6\xBC\xAB\xE7\x94\xBB" "2.jpg",
                                            "\xF0\x9F\x98\x80" "3.jpg"};
    for (size_t i = 0; i < names.size(); ++i)
        dir.Write("pages/" + names[i], Noise(100 + i, static_cast<unsigned>(i)));
    std::vector<std::string> args = {"pack", "book.zk8", "pages"};
    std::string expectedInfo;
    // The order matters: `info` must print these eleven fields as one unbroken run in this
    // sequence. A value starts with its own option's name, so two swapped fields would be noticed.
    for (const char* option : {"title", "isbn", "writer", "publisher", "date", "genre", "copy-info", "link", "maker",
                               "comment", "owner"}) {
        const std::string value = std::string(option) + " \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
        args.push_back(std::string("--") + option);
        args.push_back(value);
        expectedInfo += std::string(option) + "\t" + value + "\n";
    }
    ToolResult r = dir.Tool(args);
    ASSERT_EQ(0, r.status) << r.err;

    r = dir.Tool({"info", "book.zk8"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(expectedInfo)) << r.out;

    r = dir.Tool({"list", "book.zk8"});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> listed;
    for (const std::string& line : Lines(r.out))
        listed.push_back(Fields(line).back());
    // The order of `names` is also the order pack must give the folder's files.
    EXPECT_EQ(names, listed);

    ASSERT_EQ(0, dir.Tool({"extract", "book.zk8", "out"}).status);
    // Compares paths as well as bytes, so names must come back from the book's UTF-16 as the same
    // UTF-8.
    EXPECT_TRUE(dir.Tree("pages") == dir.Tree("out"));
}

} // namespace
