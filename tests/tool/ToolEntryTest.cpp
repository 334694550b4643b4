// Entries named on the command line (by index or by name, either separator),
// the long listing, and extraction: into the current folder, with the Unix
// permissions a ZIP carries, and without an empty folder left behind.

#include <sys/stat.h>

#include "ToolTestSupport.h"

namespace {

struct SelectCase
{
    std::string entry;
    std::string content; // empty: no such entry
};

TEST(EntrySelection, ByIndexOrName)
{
    Scratch dir;
    dir.Write("pics/Page1.png", "one");
    dir.Write("pics/sub/page2.png", "two");
    dir.Write("7", "a file named seven");
    // Zip keeps the order of its arguments, so the entries are 0 Page1.png, 1 page2.png and 2 the
    // file named 7, whose name looks like an index.
    ASSERT_EQ(0, dir.Shell("zip -q a.zip pics/Page1.png pics/sub/page2.png 7"));
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "pics", "7"}).status);

    // An entry is tried as an index first and as a name next: 2 is the third entry, 7 is past the
    // last index and falls back to the name, and 3 is neither. Names match whole, whatever their
    // letter case or separator, so pics/Page1 without its extension finds nothing.
    const SelectCase zipCases[] = {
        {"0", "one"},
        {"1", "two"},
        {"pics/Page1.png", "one"},
        {"pics\\Page1.png", "one"},
        {"PICS/page1.PNG", "one"},
        {"pics/sub\\page2.png", "two"},
        {"7", "a file named seven"}, // no entry 7: the name
        {"2", "a file named seven"},
        {"3", ""},
        {"pics/Page1", ""},
        {"-1", ""},
    };
    for (const SelectCase& c : zipCases) {
        for (const char* command : {"cat", "extract"}) {
            const std::string out = std::string("out-") + command;
            // An earlier case's output would spoil both the count of files and the check that a
            // failed run creates no folder.
            std::filesystem::remove_all(dir.Path(out));
            // The -- ends the options, so -1 reaches the tool as an entry and not as an unknown
            // option.
            const ToolResult r = std::string(command) == "cat" ? dir.Tool({"cat", "a.zip", "--", c.entry})
                                                               : dir.Tool({"extract", "a.zip", out, "--", c.entry});
            if (c.content.empty()) {
                EXPECT_EQ(1, r.status) << command << " " << c.entry;
                EXPECT_EQ("zk8tool: a.zip: " + c.entry + ": no such entry\n", r.err);
                EXPECT_FALSE(std::filesystem::exists(dir.Path(out))) << c.entry;
                continue;
            }
            EXPECT_EQ(0, r.status) << command << " " << c.entry << ": " << r.err;
            if (std::string(command) == "cat") {
                EXPECT_EQ(c.content, r.out) << c.entry;
            } else {
                const auto tree = dir.Tree(out);
                ASSERT_EQ(1u, tree.size()) << c.entry;
                EXPECT_EQ(c.content, tree.begin()->second) << c.entry;
            }
        }
    }

    // A book: names as packed, with either separator.
    EXPECT_EQ("one", dir.Tool({"cat", "b.zk8", "Page1.png"}).out);
    EXPECT_EQ("two", dir.Tool({"cat", "b.zk8", "sub\\page2.png"}).out);
    EXPECT_EQ("two", dir.Tool({"cat", "b.zk8", "sub/page2.png"}).out);
    const ToolResult list = dir.Tool({"list", "b.zk8"});
    EXPECT_NE(std::string::npos, list.out.find("\tsub/page2.png\n")) << list.out;
}

TEST(EntrySelection, SeveralForExtractAllOrNothing)
{
    Scratch dir;
    dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    ASSERT_EQ(0, dir.Shell("zip -q a.zip a.txt b.txt"));
    ToolResult r = dir.Tool({"extract", "a.zip", "out", "b.txt", "0"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}), dir.Tree("out"));

    // One that does not exist: nothing is extracted.
    r = dir.Tool({"extract", "a.zip", "out2", "0", "7"});
    // Entry 0 is valid and named first, so out2 would hold a.txt if entries were written before
    // the whole list was looked up.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: a.zip: 7: no such entry\n", r.err);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out2")));
}

TEST(List, LongTableWithHeader)
{
    Scratch dir;
    dir.Write("big.txt", std::string(10000, 'b'));
    dir.Write("raw.bin", Noise(300, 1));
    // The second zip of big.txt updates its entry in place, so it stays first and takes on the
    // date set by touch. -0 keeps raw.bin stored, to have both methods in one table.
    ASSERT_EQ(0, dir.Shell("zip -q a.zip big.txt && zip -q -0 a.zip raw.bin && touch -d '2021-06-07 08:09' big.txt && "
                           "zip -q a.zip big.txt"));
    const ToolResult r = dir.Tool({"list", "-l", "a.zip"});
    ASSERT_EQ(0, r.status) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(3u, lines.size()) << r.out;
    std::istringstream header(lines[0]);
    std::vector<std::string> words;
    for (std::string w; header >> w;)
        words.push_back(w);
    EXPECT_EQ((std::vector<std::string>{"Size", "Packed", "Method", "Date", "Time", "Name"}), words);

    // Read word by word, so column widths are free to change. The exact packed size depends on the
    // zip program, hence just an upper bound for it.
    std::istringstream big(lines[1]);
    std::string size, packed, method, date, time, name;
    big >> size >> packed >> method >> date >> time >> name;
    EXPECT_EQ("10000", size);
    EXPECT_LT(std::stoll(packed), 10000);
    EXPECT_EQ("deflate", method);
    EXPECT_EQ("2021-06-07", date);
    EXPECT_EQ("08:09", time);
    EXPECT_EQ("big.txt", name);

    // The date of raw.bin is when the test ran, so it is read past and not checked.
    std::istringstream raw(lines[2]);
    raw >> size >> packed >> method >> date >> time >> name;
    EXPECT_EQ("300", size);
    EXPECT_EQ("300", packed);
    EXPECT_EQ("stored", method);
    EXPECT_EQ("raw.bin", name);
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    // stat follows links, and 07777 keeps the set-uid, set-gid and sticky bits along with the
    // permissions. A missing file gives 0, which none of the expected modes equals.
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(Extract, IntoTheCurrentFolderWithPermissions)
{
    Scratch dir;
    dir.Write("src/run.sh", "#!/bin/sh\n");
    dir.Write("src/secret.txt", "s");
    dir.Write("src/plain.txt", "p");
    dir.Write("src/shared/group.txt", "g");
    // -y stores the link itself and not the file it points to. Some modes ask for more than
    // extraction may give: 4755 and 2775 carry special bits, and 666 and 2775 allow writing that a
    // umask of 022 takes away, so 0666 becomes 0644 and 02775 becomes 0755.
    ASSERT_EQ(0, dir.Shell("cd src && chmod 755 run.sh && chmod 600 secret.txt && chmod 4755 plain.txt && "
                           "chmod 2775 shared && chmod 666 shared/group.txt && ln -s secret.txt link && "
                           "zip -q -r -y ../a.zip ."));
    std::filesystem::create_directories(dir.Path("here"));
    // The tool runs in the scratch folder; a shell puts it in "here" under a
    // umask of 022.
    const std::string tool = ZK8TOOL_PATH;
    ASSERT_EQ(0, dir.Shell("cd here && umask 022 && " + tool + " extract ../a.zip"));
    EXPECT_EQ(0755u, ModeOf(dir.Path("here/run.sh")));
    EXPECT_EQ(0600u, ModeOf(dir.Path("here/secret.txt")));
    EXPECT_EQ(0755u, ModeOf(dir.Path("here/plain.txt"))) << "never set-uid";
    EXPECT_EQ(0755u, ModeOf(dir.Path("here/shared"))) << "never set-gid, never beyond the umask";
    EXPECT_EQ(0644u, ModeOf(dir.Path("here/shared/group.txt"))) << "never beyond the umask";
    EXPECT_EQ("g", dir.Read("here/shared/group.txt"));
    // A link is written as a file holding its target, with no bits of its own.
    EXPECT_EQ("secret.txt", dir.Read("here/link"));
    // Had a real link been made, stat would follow it and report the 0600 of secret.txt.
    EXPECT_EQ(0644u, ModeOf(dir.Path("here/link")));

    // A stricter umask takes more away.
    ASSERT_EQ(0, dir.Shell("mkdir strict && cd strict && umask 077 && " + tool + " extract ../a.zip"));
    EXPECT_EQ(0700u, ModeOf(dir.Path("strict/run.sh")));
    EXPECT_EQ(0600u, ModeOf(dir.Path("strict/shared/group.txt")));
}

TEST(Extract, NoEmptyFolderWhenNothingWasExtracted)
{
    Scratch dir;
    dir.Write("a/b/page.txt", "page");
    // The entry's data damaged: the one file fails its check.
    ASSERT_EQ(0, dir.Shell("zip -q -0 s.zip a/b/page.txt"));
    std::string bytes = dir.Read("s.zip");
    // The local header takes 30 bytes and the name a/b/page.txt follows at 30 to 41, with its own
    // "page" at 34. Starting at 40 skips that one and lands on the stored data, whose p becomes q;
    // the sizes still fit and the CRC-32 does not.
    bytes[bytes.find("page", 40)] ^= 1;
    dir.Write("bad.zip", bytes);
    ToolResult r = dir.Tool({"extract", "bad.zip", "out"});
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out"))) << "nothing was extracted";

    // A folder that was there stays.
    std::filesystem::create_directories(dir.Path("kept"));
    r = dir.Tool({"extract", "bad.zip", "kept"});
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("kept")));
    // Empty also means that no a/b is left behind, the folders the entry would have needed.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("kept")));
}

} // namespace
