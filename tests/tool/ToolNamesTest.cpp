// Names and texts holding control characters are printed escaped in every
// output and error line: an escape sequence cannot drive the terminal and a
// line feed cannot forge a line. Other UTF-8 is printed as it is.

#include "ToolTestSupport.h"
#include "ZipTestKit.h"

namespace {

struct NameCase
{
    const char* label;
    std::string stored;  // the name's bytes in the archive
    std::string printed; // how zk8tool prints it
};

const NameCase kNames[] = {
    {"escape sequences", "esc\x1b]0;title\x07\x1b[2J.png", "esc\\033]0;title\\a\\033[2J.png"},
    {"carriage return", "cr\rover.png", "cr\\rover.png"},
    {"line feed", "lf\n9\t0\tforged.png", "lf\\n9\\t0\\tforged.png"},
    {"tab", "tab\t.png", "tab\\t.png"},
    {"delete", "del\x7f.png", "del\\177.png"},
    {"C1 first and last", "c1\xc2\x80-\xc2\x9f.png", "c1\\302\\200-\\302\\237.png"},
    {"C1 control sequence", "csi\xc2\x9b" "2J.png", "csi\\302\\2332J.png"},
    {"no-break space after C1", "nbsp\xc2\xa0.png", "nbsp\xc2\xa0.png"},
    {"Japanese and umlaut", "Bild-\xc3\xa4-\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8" "05.png",
     "Bild-\xc3\xa4-\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8" "05.png"},
    {"emoji", "\xf0\x9f\x93\x96.png", "\xf0\x9f\x93\x96.png"},
};

// True when `text` holds a byte that would reach the terminal as a control:
// C0 other than the line ends zk8tool writes itself, DEL, or a C1 character.
bool HoldsControl(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// Every line of `text` names the entry it is about, in order.
void ExpectOneLinePerName(const std::string& text, const std::string& what)
{
    EXPECT_FALSE(HoldsControl(text)) << what << ":\n" << text;
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(std::size(kNames), lines.size()) << what << ":\n" << text;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(std::string::npos, lines[i].find(": " + kNames[i].printed + ": "))
            << what << ", " << kNames[i].label << ": " << lines[i];
}

TEST(PrintedNames, ControlCharactersEscapedInEveryLine)
{
    Scratch dir;
    ziptest::ZArchive zip;
    for (const NameCase& c : kNames) {
        ziptest::ZEntry e = ziptest::Stored(c.stored, "page");
        e.crc = 0x12345678; // fails every check, so each entry has its error line
        zip.entries.push_back(e);
    }
    dir.Write("a.zip", zip.Build());

    ToolResult r = dir.Tool({"list", "a.zip"});
    EXPECT_EQ(0, r.status) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(std::size(kNames), lines.size()) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        ASSERT_EQ(7u, fields.size()) << kNames[i].label << ": " << lines[i];
        EXPECT_EQ(std::to_string(i), fields[0]) << kNames[i].label;
        EXPECT_EQ(kNames[i].printed, fields[6]) << kNames[i].label;
    }

    r = dir.Tool({"list", "-l", "a.zip"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(HoldsControl(r.out)) << r.out;
    const std::vector<std::string> table = Lines(r.out);
    ASSERT_EQ(std::size(kNames) + 1, table.size()) << r.out;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        const std::string& line = table[i + 1];
        const std::string& printed = kNames[i].printed;
        ASSERT_GE(line.size(), printed.size()) << line;
        EXPECT_EQ(printed, line.substr(line.size() - printed.size())) << kNames[i].label;
    }

    r = dir.Tool({"test", "a.zip"});
    EXPECT_EQ(1, r.status);
    ExpectOneLinePerName(r.err, "test");

    r = dir.Tool({"extract", "a.zip", "out"});
    EXPECT_EQ(1, r.status);
    ExpectOneLinePerName(r.err, "extract");

    for (size_t i = 0; i < std::size(kNames); ++i) {
        r = dir.Tool({"cat", "a.zip", std::to_string(i)});
        EXPECT_EQ(1, r.status) << kNames[i].label;
        EXPECT_FALSE(HoldsControl(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(": " + kNames[i].printed + ": ")) << r.err;
        // A name typed on the command line is echoed escaped as well.
        r = dir.Tool({"cat", "a.zip", kNames[i].stored + "-missing"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("zk8tool: a.zip: " + kNames[i].printed + "-missing: no such entry\n", r.err);
    }
}

TEST(PrintedNames, PathsOptionsAndBookTextsEscaped)
{
    Scratch dir;
    const std::string path = "\x1b]0;owned\x07\n.zip";
    ToolResult r = dir.Tool({"list", path});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("zk8tool: \\033]0;owned\\a\\n.zip: No such file or directory\n", r.err);

    r = dir.Tool({"list", "--\x1b[2J", "a.zip"});
    EXPECT_EQ(2, r.status);
    EXPECT_FALSE(HoldsControl(r.err)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("--\\033[2J")) << r.err;

    // A backslash is doubled, so that a name's own text never reads as an escape.
    r = dir.Tool({"list", "a\\033.zip"});
    EXPECT_EQ("zk8tool: a\\\\033.zip: No such file or directory\n", r.err);

    dir.Write("pics/p.png", "page");
    ASSERT_EQ(0, dir.Tool({"pack", "--title", "T\x1b[2J\xc2\x9b\xe3\x83\x9a", "b.zk8", "pics"}).status);
    r = dir.Tool({"info", "b.zk8"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\ntitle\tT\\033[2J\\302\\233\xe3\x83\x9a\n")) << r.out;
}

} // namespace
