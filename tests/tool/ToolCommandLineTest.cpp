// The command line: usage errors, help and version, error lines for archives
// that do not open, kind, -q, and the progress bar on a terminal.

#include "ToolTestSupport.h"

namespace {

struct UsageCase
{
    const char* label;
    std::vector<std::string> args;
};

class UsageErrors : public testing::TestWithParam<UsageCase>
{
};

TEST_P(UsageErrors, ExitTwoWithAHint)
{
    Scratch dir;
    dir.Write("a.zip", "");
    const ToolResult r = dir.Tool(GetParam().args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("zk8tool")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    testing::Values(UsageCase{"nothing", {}},
                    UsageCase{"unknownCommand", {"frobnicate", "a.zip"}},
                    UsageCase{"optionBeforeCommand", {"--key-file", "k", "cat", "a.zip", "0"}},
                    UsageCase{"unknownOption", {"list", "--frob", "a.zip"}},
                    UsageCase{"shortUnknownOption", {"list", "-x", "a.zip"}},
                    UsageCase{"optionOfAnotherCommand", {"list", "--key-file", "k", "a.zip"}},
                    UsageCase{"passwordForPack", {"pack", "o.zk8", "a.zip", "--password-file", "p"}},
                    UsageCase{"missingValue", {"cat", "a.zip", "0", "--password-file"}},
                    UsageCase{"optionTwice", {"cat", "a.zip", "0", "--key-file", "a", "--key-file", "b"}},
                    UsageCase{"missingOperand", {"cat", "a.zip"}},
                    UsageCase{"extraOperand", {"list", "a.zip", "b.zip"}},
                    UsageCase{"badIndex", {"cat", "a.zip", "x1"}},
                    UsageCase{"negativeIndex", {"cat", "a.zip", "--", "-1"}},
                    UsageCase{"badExtractIndex", {"extract", "a.zip", "out", "2", "two"}},
                    UsageCase{"renderWithoutMode", {"render", "a.zip", "0", "-o", "x.png"}},
                    UsageCase{"renderBothModes", {"render", "a.zip", "0", "--real", "--fit", "9x9", "-o", "x.png"}},
                    UsageCase{"renderWithoutOutput", {"render", "a.zip", "0", "--real"}},
                    UsageCase{"renderZeroFit", {"render", "a.zip", "0", "--fit", "0x100", "-o", "x.png"}},
                    UsageCase{"renderBadFit", {"render", "a.zip", "0", "--fit", "100", "-o", "x.png"}},
                    UsageCase{"unknownMethod", {"pack", "o.zk8", "a.zip", "--method", "rot13"}},
                    UsageCase{"userKeyWithoutKeyFile", {"pack", "o.zk8", "a.zip", "--method", "userkey"}},
                    UsageCase{"keyFileWithoutUserKey", {"pack", "o.zk8", "a.zip", "--key-file", "k"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

TEST(CommandLine, HelpAndVersion)
{
    Scratch dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"list", "--help"}, {"pack", "x", "-h"}}) {
        const ToolResult r = dir.Tool(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u, r.out.find("Usage: zk8tool")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("render ARCHIVE INDEX"));
        EXPECT_EQ("", r.err);
    }
    const ToolResult r = dir.Tool({"--version"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("zk8tool ")) << r.out;
    EXPECT_EQ(1u, Lines(r.out).size());
}

TEST(CommandLine, Kind)
{
    Scratch dir;
    dir.Write("text.txt", std::string(2000, 't'));
    ASSERT_EQ(0, dir.Shell("zip -q a.zip text.txt"));
    EXPECT_EQ("1\tZIP\n", dir.Tool({"kind", "a.zip"}).out);
    const ToolResult unknown = dir.Tool({"kind", "-q", "text.txt"});
    EXPECT_EQ(0, unknown.status);
    EXPECT_EQ("0\tunknown\n", unknown.out);
    EXPECT_EQ("", unknown.err);
    dir.Write("a.rar", "Rar!\x1a\x07" + std::string(100, '\0'));
    EXPECT_EQ("4\tRAR\n", dir.Tool({"kind", "a.rar"}).out);
    const ToolResult missing = dir.Tool({"kind", "missing.zip"});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("error: not found: missing.zip\n", missing.err);
}

TEST(CommandLine, ArchivesThatDoNotOpen)
{
    Scratch dir;
    dir.Write("text.txt", std::string(2000, 't'));
    dir.Write("a.rar", "Rar!\x1a\x07" + std::string(100, '\0'));
    dir.Write("bad.zk8", "ZK80" + std::string(40, '\xff'));
    struct
    {
        std::string file;
        std::string line;
    } cases[] = {
        {"missing.zip", "error: not found: missing.zip\n"},
        {"text.txt", "error: not recognised: text.txt\n"},
        {"a.rar", "error: recognised as RAR but not supported: a.rar\n"},
        {"bad.zk8", "error 256 KIV_ERR_DAMAGED_ARCHIVE: bad.zk8\n"},
        {".", "error: is a folder: .\n"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"list", "info", "test"}) {
            const ToolResult r = dir.Tool({command, "-q", c.file});
            EXPECT_EQ(1, r.status) << command << " " << c.file;
            EXPECT_EQ(c.line, r.err) << command << " " << c.file;
            EXPECT_EQ("", r.out);
        }
    }
}

TEST(CommandLine, QuietSilencesDiagnostics)
{
    Scratch dir;
    dir.Write("text.txt", std::string(2000, 't'));
    ToolResult r = dir.Tool({"list", "text.txt"});
    EXPECT_NE(std::string::npos, r.err.find("assert at:")) << r.err;
    r = dir.Tool({"list", "text.txt", "--quiet"});
    EXPECT_EQ("error: not recognised: text.txt\n", r.err);
}

TEST(CommandLine, EntryIndexOutOfRange)
{
    Scratch dir;
    dir.Write("a.txt", "a");
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "a.txt"}).status);
    ToolResult r = dir.Tool({"cat", "b.zk8", "1"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("error 55 KIV_ERR_SELECT_ENTRY: index 1\n", r.err);
    r = dir.Tool({"extract", "b.zk8", "out", "0", "7"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("error 55 KIV_ERR_SELECT_ENTRY: index 7\n", r.err);
    EXPECT_EQ("a", dir.Read("out/a.txt"));
}

TEST(CommandLine, KeyFileWithWrongCrcIsRefused)
{
    Scratch dir;
    dir.Write("a.txt", "a");
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "a.txt"}).status);
    dir.Write("key.bin", Noise(1024, 1) + std::string("\x01\x02\x03\x04", 4));
    const ToolResult r = dir.Tool({"cat", "b.zk8", "0", "--key-file", "key.bin"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("CRC-32 does not match")) << r.err;
    EXPECT_EQ("", r.out);
}

// Runs a shell line with standard error (and input) on a pseudo-terminal;
// what the terminal showed.
std::string OnTerminal(const Scratch& dir, const std::string& line)
{
    const std::string command = "script -qec \"" + line + "\" /dev/null < /dev/null > terminal.txt";
    EXPECT_EQ(0, dir.Shell(command)) << line;
    return dir.Read("terminal.txt");
}

TEST(CommandLine, ProgressBarOnlyOnATerminal)
{
    Scratch dir;
    dir.Write("pages/a.bin", Noise(300000, 1));
    dir.Write("pages/b.bin", Noise(300000, 2));
    const std::string tool = ZK8TOOL_PATH;
    const std::string shown = OnTerminal(dir, tool + " pack b.zk8 pages");
    EXPECT_NE(std::string::npos, shown.find("100%")) << shown;
    const std::string extracted = OnTerminal(dir, tool + " extract b.zk8 out");
    EXPECT_NE(std::string::npos, extracted.find("100%")) << extracted;
    const std::string quiet = OnTerminal(dir, tool + " extract -q b.zk8 out2");
    EXPECT_EQ(std::string::npos, quiet.find("%")) << quiet;
    OnTerminal(dir, tool + " extract b.zk8 out3 2>err.txt");
    EXPECT_EQ("", dir.Read("err.txt"));
}

} // namespace
