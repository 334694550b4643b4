// ZIP archives made by Info-ZIP zip, listed and extracted by zk8tool and
// compared with unzip; damaged archives and hostile names.

#include "ToolTestSupport.h"

namespace {

// Every test starts from a fresh src tree that covers an empty file, a single byte, nested
// folders, and data that compresses well or poorly. The password file lies outside src, so
// archives made from src do not contain it.
class ZipAgainstUnzip : public testing::Test
{
protected:
    void SetUp() override
    {
        dir.Write("src/readme.txt", std::string(3000, 'r') + "\n");
        dir.Write("src/page1.bin", Noise(20000, 1));
        dir.Write("src/page2.bin", Noise(1, 2));
        dir.Write("src/empty.txt", "");
        dir.Write("src/deep/er/page3.bin", Noise(70001, 3));
        dir.Write("src/deep/text.txt", std::string(50000, 'x'));
        // Only the first line matches the password the archives are encrypted with, so extraction
        // succeeds only if the tool stops at the newline and keeps the space.
        dir.Write("pw.txt", "s3cret pass\nsecond line is not the password\n");
    }

    // unzip -v rows: size, CRC-32 and name of every entry, in directory order.
    std::vector<std::vector<std::string>> UnzipRows(const std::string& zip)
    {
        // The redirection inside the command wins over the one Shell adds, so the listing reaches
        // the file.
        EXPECT_EQ(0, dir.Shell("unzip -v " + zip + " > unzip-v.txt"));
        std::vector<std::vector<std::string>> rows;
        bool inTable = false;
        for (const std::string& line : Lines(dir.Read("unzip-v.txt"))) {
            // The entries stand between two dashed rules. The first opens the table; the second
            // ends it, so the totals below are not taken for an entry.
            if (line.compare(0, 8, "--------") == 0) {
                if (inTable)
                    break;
                inTable = true;
                continue;
            }
            if (!inTable)
                continue;
            std::istringstream in(line);
            std::string length, method, size, ratio, date, time, crc, name;
            in >> length >> method >> size >> ratio >> date >> time >> crc;
            // The name is the rest of the line, so spaces inside it survive; std::ws first skips
            // the gap after the CRC column.
            std::getline(in >> std::ws, name);
            rows.push_back({length, crc, name});
        }
        return rows;
    }

    // Picks size, CRC-32 and name from the tool's seven tab-separated fields, in the same order as
    // UnzipRows, so the two results compare directly. A line with another field count fails the
    // test and is skipped, which keeps the indexing in range.
    std::vector<std::vector<std::string>> ToolRows(const std::string& zip)
    {
        const ToolResult r = dir.Tool({"list", zip});
        EXPECT_EQ(0, r.status) << r.err;
        std::vector<std::vector<std::string>> rows;
        for (const std::string& line : Lines(r.out)) {
            const std::vector<std::string> f = Fields(line);
            EXPECT_EQ(7u, f.size()) << line;
            if (f.size() == 7)
                rows.push_back({f[1], f[2], f[6]});
        }
        return rows;
    }

    Scratch dir;
};

TEST_F(ZipAgainstUnzip, ListAndExtractMatch)
{
    // The second zip run updates the same archive: readme.txt and the entries below deep are
    // replaced by uncompressed copies, because of -0.
    ASSERT_EQ(0, dir.Shell("cd src && zip -q -r ../a.zip . && zip -q -0 ../a.zip readme.txt -r deep"));
    const auto rows = ToolRows("a.zip");
    EXPECT_EQ(UnzipRows("a.zip"), rows);
    // Six files plus the folder entries deep/ and deep/er/ make eight. The bound also keeps two
    // empty listings from passing as a match.
    EXPECT_GE(rows.size(), 8u);

    ASSERT_EQ(0, dir.Tool({"extract", "a.zip", "mine"}).status);
    ASSERT_EQ(0, dir.Shell("unzip -q a.zip -d theirs"));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the binary contents of both trees.
    EXPECT_TRUE(dir.Tree("theirs") == dir.Tree("mine"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("mine/deep/er")));

    const ToolResult r = dir.Tool({"test", "a.zip"});
    EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(ZipAgainstUnzip, EncryptedWithPasswordFile)
{
    ASSERT_EQ(0, dir.Shell("cd src && zip -q -r -P 's3cret pass' ../e.zip ."));
    EXPECT_EQ(UnzipRows("e.zip"), ToolRows("e.zip"));

    ToolResult r = dir.Tool({"extract", "--password-file", "pw.txt", "e.zip", "mine"});
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_EQ(0, dir.Shell("unzip -q -P 's3cret pass' e.zip -d theirs"));
    EXPECT_TRUE(dir.Tree("theirs") == dir.Tree("mine"));

    // Uses the spelling with an equals sign, where the extract call above passes the file as a
    // separate argument.
    r = dir.Tool({"cat", "--password-file=pw.txt", "e.zip", "0"});
    EXPECT_EQ(0, r.status) << r.err;

    // Standard input is no terminal: no prompt, the entries need a password.
    r = dir.Tool({"test", "-q", "e.zip"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("zk8tool: e.zip: readme.txt: needs a password")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("s3cret"));

    dir.Write("wrong.txt", "wrong\n");
    r = dir.Tool({"test", "-q", "e.zip", "--password-file", "wrong.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(": wrong password\n")) << r.err;
    // The expected message ends in "wrong password", so "wrong" directly before a newline can only
    // come from the contents of wrong.txt.
    EXPECT_EQ(std::string::npos, r.err.find("wrong\n")) << "the password itself is never printed";

    // A password file that cannot be read must be reported as such.
    r = dir.Tool({"test", "e.zip", "--password-file", "absent.txt"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("password file")) << r.err;
}

// Runs the tool on a pseudo-terminal, types the password once the prompt is
// up and keeps what the terminal showed in terminal.txt.
const char* const kTypeAtPrompt = R"(import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
shown = b''
typed = False
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    shown += chunk
    if not typed and b'Password:' in shown:
        os.write(fd, b's3cret pass\n')
        typed = True
_, status = os.waitpid(pid, 0)
open('terminal.txt', 'wb').write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
)";

// Needs a pseudo-terminal because Tool connects standard input to /dev/null, where no prompt
// appears.
TEST_F(ZipAgainstUnzip, PasswordPromptOnATerminal)
{
    ASSERT_EQ(0, dir.Shell("cd src && zip -q -r -P 's3cret pass' ../e.zip ."));
    dir.Write("type.py", kTypeAtPrompt);
    const std::string tool = ZK8TOOL_PATH;
    // The script exits with the tool's own status, so 0 here means the test command succeeded. The
    // timeout turns a run stuck at the prompt into a failure.
    ASSERT_EQ(0, dir.Shell("timeout 60 python3 type.py '" + tool + "' test -q e.zip"));
    const std::string shown = dir.Read("terminal.txt");
    EXPECT_NE(std::string::npos, shown.find("Password:")) << shown;
    EXPECT_NE(std::string::npos, shown.find(" entries tested, 0 failed")) << shown;
    // A terminal echoes typed characters unless the program turns echo off, so finding the
    // password here would mean the prompt showed it.
    EXPECT_EQ(std::string::npos, shown.find("s3cret")) << shown;
}

TEST(ZipDamaged, TestNamesTheCorruptEntry)
{
    Scratch dir;
    dir.Write("page001.jpg", Noise(4000, 1));
    dir.Write("page002.jpg", Noise(4000, 2));
    dir.Write("page003.jpg", Noise(4000, 3));
    dir.Write("page004.jpg", Noise(4000, 4));
    // With -0 the pages are stored uncompressed, so their bytes appear unchanged in the archive
    // and can be found by a plain search.
    ASSERT_EQ(0, dir.Shell("zip -q -0 a.zip page001.jpg page002.jpg page003.jpg page004.jpg"));
    std::string bytes = dir.Read("a.zip");
    const std::string inside = dir.Read("page003.jpg").substr(1000, 32);
    const size_t at = bytes.find(inside);
    ASSERT_NE(std::string::npos, at);
    // Flipping one bit inside the page data leaves every header and size valid, so only the CRC-32
    // can reveal the damage.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    dir.Write("bad.zip", bytes);

    ToolResult r = dir.Tool({"test", "bad.zip"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("zk8tool: bad.zip: page003.jpg: damaged: the CRC-32 does not match\n"))
        << r.err;
    // One bad entry does not stop the run: page004.jpg, stored after it, is still tested and
    // counted.
    EXPECT_EQ("4 entries tested, 1 failed\n", r.out);

    // cat streams: the bytes are out when the CRC-32 fails at the end.
    r = dir.Tool({"cat", "bad.zip", "2"});
    EXPECT_EQ(1, r.status);
    // Entry numbers start at zero in archive order, so 2 means page003.jpg.
    EXPECT_EQ("zk8tool: bad.zip: page003.jpg: damaged: the CRC-32 does not match\n", r.err);
    EXPECT_EQ(4000u, r.out.size());

    r = dir.Tool({"extract", "bad.zip", "out"});
    EXPECT_EQ(1, r.status);
    // Unlike cat, extract must leave no file for the damaged entry, yet still go on to the next
    // one.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/page003.jpg")));
    EXPECT_TRUE(dir.Read("out/page004.jpg") == dir.Read("page004.jpg"));
}

TEST(ZipDamaged, PartialListIsShownThenReported)
{
    Scratch dir;
    for (int i = 1; i <= 5; ++i)
        dir.Write("p" + std::to_string(i) + ".txt", std::string(100 * i, 'a'));
    ASSERT_EQ(0, dir.Shell("zip -q -0 a.zip p1.txt p2.txt p3.txt p4.txt p5.txt"));
    std::string bytes = dir.Read("a.zip");
    size_t at = 0;
    // Steps from one central directory signature to the next, resuming four bytes past each hit,
    // and ends at the fourth record. The files hold nothing but the letter a, so their data cannot
    // match.
    for (int i = 0; i < 4; ++i)
        at = bytes.find(std::string("PK\x01\x02", 4), i == 0 ? 0 : at + 4);
    ASSERT_NE(std::string::npos, at);
    // Spoils the signature of the fourth of five records. The three before it stay readable, which
    // is why list prints three lines and test counts three entries.
    bytes[at + 3] = '\x09';
    dir.Write("broken.zip", bytes);

    ToolResult r = dir.Tool({"list", "-q", "broken.zip"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(3u, Lines(r.out).size()) << r.out;
    EXPECT_EQ("zk8tool: broken.zip: damaged archive\n", r.err);

    r = dir.Tool({"test", "-q", "broken.zip"});
    EXPECT_EQ(1, r.status);
    // No entry that could be read has failed, yet the status is 1 because the directory itself is
    // damaged.
    EXPECT_EQ("3 entries tested, 0 failed\n", r.out);
}

TEST(ZipHostile, ExtractStaysInsideTheFolder)
{
    Scratch dir;
    // Python's zipfile stores these names as given, with their leading slash and parent steps.
    ASSERT_EQ(0, dir.Shell("python3 -c \"import zipfile\n"
                           "z = zipfile.ZipFile('evil.zip', 'w')\n"
                           "z.writestr('../escaped.txt', 'x')\n"
                           "z.writestr('/abs.txt', 'x')\n"
                           "z.writestr('ok/../../up.txt', 'x')\n"
                           "z.writestr('fine.txt', 'fine')\n"
                           "z.close()\""));
    // The target lies two levels deep so that an escape by one level would land in out, still
    // inside the scratch folder, where the checks below look for it: ../escaped.txt would become
    // out/escaped.txt.
    const ToolResult r = dir.Tool({"extract", "-q", "evil.zip", "out/inner"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: evil.zip: ../escaped.txt: unsafe name, not extracted\n"
              "zk8tool: evil.zip: /abs.txt: unsafe name, not extracted\n"
              "zk8tool: evil.zip: ok/../../up.txt: unsafe name, not extracted\n",
              r.err);
    EXPECT_EQ("fine", dir.Read("out/inner/fine.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/escaped.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/up.txt")));
    // The absolute name must not be turned into a relative one and extracted after all.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/inner/abs.txt")));
}

} // namespace
