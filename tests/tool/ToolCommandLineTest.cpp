// The command line: usage errors, help and version, error lines for archives
// that do not open, kind, -q, and the progress bar on a terminal.

#include "ToolTestSupport.h"

namespace {

struct UsageCase
{
    // Googletest appends this to the test's name, so it must be unique in the list and hold
    // nothing but letters, digits and underscores.
    const char* label;
    std::vector<std::string> args;
};

class UsageErrors : public testing::TestWithParam<UsageCase>
{
};

// Status 2 stays apart from the 1 that a failed archive or entry gives, so a script can tell a bad
// call from a bad file. The hint must go to standard error, or it would end up in piped data.
TEST_P(UsageErrors, ExitTwoWithAHint)
{
    Scratch dir;
    dir.Write("a.zip", "");
    const ToolResult r = dir.Tool(GetParam().args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("zk8tool")) << r.err;
}

// The lambda makes the label the last part of the test name, as in
// CommandLine/UsageErrors.ExitTwoWithAHint/packZip. Several cases are one detail away from a valid
// call: o.CBZ checks that the extension is matched without regard to case, 0x100 is a box with a
// zero side, and 100 lacks its second side. The last two show that --method userkey and --key-file
// need each other when packing.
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
                    UsageCase{"packZip", {"pack", "o.zip", "a.zip"}},
                    UsageCase{"packComicBook", {"pack", "o.CBZ", "a.zip"}},
                    UsageCase{"longListForCat", {"cat", "-l", "a.zip", "0"}},
                    UsageCase{"renderWithoutMode", {"render", "a.zip", "0", "-o", "x.png"}},
                    UsageCase{"renderBothModes", {"render", "a.zip", "0", "--real", "--fit", "9x9", "-o", "x.png"}},
                    UsageCase{"renderWithoutOutput", {"render", "a.zip", "0", "--real"}},
                    UsageCase{"renderZeroFit", {"render", "a.zip", "0", "--fit", "0x100", "-o", "x.png"}},
                    UsageCase{"renderBadFit", {"render", "a.zip", "0", "--fit", "100", "-o", "x.png"}},
                    UsageCase{"smoothForList", {"list", "--smooth", "a.zip"}},
                    UsageCase{"colourManagedForThumbnail", {"thumbnail", "--colour-managed", "a.zip", "x.png"}},
                    UsageCase{"unknownMethod", {"pack", "o.zk8", "a.zip", "--method", "rot13"}},
                    UsageCase{"userKeyWithoutKeyFile", {"pack", "o.zk8", "a.zip", "--method", "userkey"}},
                    UsageCase{"keyFileWithoutUserKey", {"pack", "o.zk8", "a.zip", "--key-file", "k"}}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

TEST(CommandLine, HelpAndVersion)
{
    Scratch dir;
    // Help wins over missing operands: "list" and "pack x" are incomplete calls, yet must exit 0
    // here, not 2. The loop's element type is deduced from the first list, which is why that one
    // spells it out.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"list", "--help"}, {"pack", "x", "-h"}}) {
        const ToolResult r = dir.Tool(args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u, r.out.find("Usage: zk8tool")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("render ARCHIVE ENTRY"));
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
    // Six signature bytes followed by zeros are enough for kind to say RAR, though list calls the
    // same bytes a damaged archive in the messages test: kind tells the format, not whether the
    // archive can be read.
    dir.Write("a.rar", "Rar!\x1a\x07" + std::string(100, '\0'));
    EXPECT_EQ("4\tRAR\n", dir.Tool({"kind", "a.rar"}).out);
    const ToolResult missing = dir.Tool({"kind", "missing.zip"});
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("zk8tool: missing.zip: No such file or directory\n", missing.err);
}

// Every failure says, in one line, which file (and entry) and what is wrong;
// the reader's code and its name only with --debug.
struct MessageCase
{
    std::vector<std::string> args;
    std::string line;
};

TEST(CommandLine, MessagesNameFileEntryAndReason)
{
    Scratch dir;
    dir.Write("text.txt", std::string(2000, 't'));
    dir.Write("a.alz", "ALZ\x01" + std::string(100, '\0'));
    dir.Write("a.rar", "Rar!\x1a\x07" + std::string(100, '\0'));
    // The leading letters get this file recognised and the rest is nonsense, so it must be
    // reported as damaged, unlike text.txt, which is no archive.
    dir.Write("bad.zk8", "ZK80" + std::string(40, '\xff'));
    dir.Write("pics/page1.png", Noise(3000, 1));
    dir.Write("pics/page2.png", Noise(3000, 2));
    dir.Write("pics/page3.png", Noise(3000, 3));
    dir.Write("pw.txt", "right\n");
    dir.Write("wrong.txt", "wrong\n");
    dir.Write("key.bin", Noise(1024, 7));
    // As long as key.bin but with other bytes, so it is accepted as a key file and fails later, at
    // the entry's CRC-32.
    dir.Write("other.bin", Noise(1024, 8));
    // plain.zip is stored with -0 so that the page's own bytes can be found in it below. d64.zip
    // starts as ordinary deflate, method 8, and is relabelled 9 in both places the ZIP format
    // records it: offset 8 of the local header, which starts the file, and offset 10 of the
    // central directory record, found by its PK 01 02 signature. Changing one alone would leave
    // the two disagreeing.
    ASSERT_EQ(0, dir.Shell("zip -q -P right book.zip pics/page3.png && zip -q -0 plain.zip pics/page1.png && "
                           "python3 -c \"import zipfile\n"
                           "z = zipfile.ZipFile('d64.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                           "z.writestr('pics/page1.png', 'x' * 1000)\n"
                           "z.close()\n"
                           "b = bytearray(open('d64.zip', 'rb').read())\n"
                           "b[8] = 9\n"
                           "b[b.find(b'PK\\x01\\x02') + 10] = 9\n"
                           "open('d64.zip', 'wb').write(b)\""));
    // Packing a folder names its entries relative to it, so the messages below say page3.png
    // without pics/, and entry 2 is the third page.
    ASSERT_EQ(0, dir.Tool({"pack", "locked.zk8", "pics", "--method", "userkey", "--key-file", "key.bin"}).status);
    // A stored entry's data with one bit flipped.
    std::string bytes = dir.Read("plain.zip");
    // Finds 32 bytes from position 100 of the page and flips the lowest bit of the page's byte
    // 103. Sizes and headers stay as they were, so it is left to the CRC-32 to reveal it. The
    // entry must be stored: in compressed data the search would find nothing, and npos + 3 wraps
    // round to byte 2 of the file.
    bytes[bytes.find(dir.Read("pics/page1.png").substr(100, 32)) + 3] ^= 1;
    dir.Write("flipped.zip", bytes);
    dir.Write("notafolder", "x");

    // The --debug cases add -q, which holds back the diagnostics that --debug alone prints, so one
    // exact line can be compared. A wrong user key shows up as a failed CRC-32, which damage
    // causes as well, hence a message that names both. plain.zip has one entry, so index 1 is out
    // of range and matches no name either.
    const MessageCase cases[] = {
        {{"list", "missing.zip"}, "zk8tool: missing.zip: No such file or directory"},
        {{"list", "notafolder/x.zip"}, "zk8tool: notafolder/x.zip: Not a directory"},
        {{"list", "text.txt"}, "zk8tool: text.txt: not an archive"},
        {{"list", "a.alz"}, "zk8tool: a.alz: ALZ archives are not supported"},
        {{"list", "a.rar"}, "zk8tool: a.rar: damaged archive"},
        {{"list", "bad.zk8"}, "zk8tool: bad.zk8: damaged archive"},
        {{"list", "--debug", "-q", "bad.zk8"}, "zk8tool: bad.zk8: damaged archive (error 256 KIV_ERR_DAMAGED_ARCHIVE)"},
        {{"pack", "pics", "text.txt"}, "zk8tool: pics: is a folder; the book needs a file name"},
        {{"pack", "out.zk8", "missing"}, "zk8tool: missing: No such file or directory"},
        {{"cat", "book.zip", "0"}, "zk8tool: book.zip: pics/page3.png: needs a password (--password-file)"},
        {{"cat", "book.zip", "0", "--password-file", "wrong.txt"}, "zk8tool: book.zip: pics/page3.png: wrong password"},
        {{"cat", "book.zip", "0", "--password-file", "wrong.txt", "--debug", "-q"},
         "zk8tool: book.zip: pics/page3.png: wrong password (error 33 KIV_ERR_BAD_PASSWORD)"},
        {{"cat", "locked.zk8", "2"}, "zk8tool: locked.zk8: page3.png: needs the book's user key (--key-file)"},
        {{"cat", "locked.zk8", "2", "--key-file", "other.bin"},
         "zk8tool: locked.zk8: page3.png: wrong key, or damaged: the CRC-32 does not match"},
        // Deflate64, which neither this reader nor libarchive decodes.
        {{"cat", "d64.zip", "0"}, "zk8tool: d64.zip: pics/page1.png: unsupported method: deflate64"},
        {{"cat", "flipped.zip", "0"}, "zk8tool: flipped.zip: pics/page1.png: damaged: the CRC-32 does not match"},
        {{"cat", "plain.zip", "pics/page9.png"}, "zk8tool: plain.zip: pics/page9.png: no such entry"},
        {{"cat", "plain.zip", "1"}, "zk8tool: plain.zip: 1: no such entry"},
        {{"extract", "plain.zip", "notafolder"}, "zk8tool: notafolder: not a folder"},
    };
    for (const MessageCase& c : cases) {
        std::string command;
        for (const std::string& a : c.args)
            command += a + " ";
        const ToolResult r = dir.Tool(c.args);
        EXPECT_EQ(1, r.status) << command;
        EXPECT_EQ(c.line + "\n", r.err) << command;
    }
}

TEST(CommandLine, UnreadableFileGivesTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    Scratch dir;
    dir.Write("locked.zip", std::string(100, 'x'));
    std::filesystem::permissions(dir.Path("locked.zip"), std::filesystem::perms::none);
    const ToolResult r = dir.Tool({"list", "locked.zip"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: locked.zip: Permission denied\n", r.err);
}

// The same failure is run three ways: plain gives the bare line, --debug adds traces and the error
// code, and --debug with --quiet keeps the code but drops the traces. The first and last compare
// the whole of standard error.
TEST(CommandLine, DiagnosticsOnlyWithDebug)
{
    Scratch dir;
    dir.Write("text.txt", std::string(2000, 't'));
    ToolResult r = dir.Tool({"list", "text.txt"});
    EXPECT_EQ("zk8tool: text.txt: not an archive\n", r.err);
    r = dir.Tool({"list", "text.txt", "--debug"});
    EXPECT_NE(std::string::npos, r.err.find("assert at:")) << r.err;
    // The manager's own failures have their code too.
    EXPECT_NE(std::string::npos, r.err.find("zk8tool: text.txt: not an archive (error 257 KIV_ERR_NOT_ARCHIVE)\n"))
        << r.err;
    r = dir.Tool({"list", "text.txt", "--debug", "--quiet"});
    EXPECT_EQ("zk8tool: text.txt: not an archive (error 257 KIV_ERR_NOT_ARCHIVE)\n", r.err);
}

TEST(CommandLine, KeyFileWithWrongCrcIsRefused)
{
    Scratch dir;
    dir.Write("a.txt", "a");
    ASSERT_EQ(0, dir.Tool({"pack", "b.zk8", "a.txt"}).status);
    // 1024 key bytes followed by four that are not their CRC-32. The book was packed without
    // --method userkey, yet a bad key file must stop the command before any of the entry is
    // written.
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
    // For script, -q drops its own messages, -e passes on the line's exit status, which the check
    // below relies on, and -c takes the command. Its log goes to /dev/null, and terminal.txt is
    // overwritten by the next call. The line sits inside double quotes, so it must hold none
    // itself.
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
    // Standard output is still the terminal here and standard error alone is redirected, so it is
    // standard error that must decide whether the bar is drawn.
    OnTerminal(dir, tool + " extract b.zk8 out3 2>err.txt");
    EXPECT_EQ("", dir.Read("err.txt"));
}

} // namespace
