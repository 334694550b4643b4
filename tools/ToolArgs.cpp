/*
 * Turns the command line into SToolArgs in one pass from left to right, then checks what can be
 * judged only once everything is known, such as operand counts and options that belong together.
 * The rows of kCommands decide which options a command takes, so the parser has few rules of its
 * own per command. Usage errors go through Fail, which stores the message for the caller to print.
 * The number parsers at the end are shared with other code, and the usage text has to be kept in
 * step with the table by hand.
 */
#include "ToolArgs.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Shared by the parser, which accepts these names as options of pack, and by the info command,
// which prints the header texts in this order. The declared size of 11 must match the rows: a row
// left unfilled would hold a null name, and comparing a string with it is undefined.
const SToolBookText g_toolBookTexts[11] = {
    {"title", &SBondFileInfo::title},   {"isbn", &SBondFileInfo::isbn},
    {"writer", &SBondFileInfo::writer}, {"publisher", &SBondFileInfo::publisher},
    {"date", &SBondFileInfo::date},     {"genre", &SBondFileInfo::genre},
    {"copy-info", &SBondFileInfo::copyInfo}, {"link", &SBondFileInfo::link},
    {"maker", &SBondFileInfo::maker},   {"comment", &SBondFileInfo::comment},
    {"owner", &SBondFileInfo::owner},
};

namespace {

// The rows below are filled by position, so the order of the fields matters. The last field has a
// default, which lets the rows that do not need it stop one value earlier.
struct SCommand
{
    const char* name;
    // Operands are counted without the command word itself, so 1 for "extract" means that the
    // archive alone is enough.
    int minOperands;
    int maxOperands; // -1: any number
    bool secrets;    // --password-file and --key-file
    // Opens --method, --key-file and the book texts, and turns on the checks at the end of
    // Tool_ParseArgs.
    bool pack;
    // Opens --fit, --real, -o, --smooth and --colour-managed, and makes some of them mandatory at
    // the end of parsing.
    bool render;
    bool list;
    bool size = false; // -s, --size
};

// Read a row as name, fewest and most operands, then the option groups. "render" takes exactly two
// operands plus the secrets and render groups; "pack" takes two or more and the pack group.
const SCommand kCommands[] = {
    {"kind", 1, 1, false, false, false, false},  {"list", 1, 1, false, false, false, true},
    {"info", 1, 1, false, false, false, false},  {"cat", 2, 2, true, false, false, false},
    {"test", 1, 1, true, false, false, false},   {"extract", 1, -1, true, false, false, false},
    {"pack", 2, -1, false, true, false, false},  {"render", 2, 2, true, false, true, false},
    {"thumbnail", 2, 3, false, false, false, false, true},
};

// The whole name must match in the same case, so "List" is unknown. The pointer leads into the
// constant table and stays valid for the whole run.
const SCommand* FindCommand(const std::string& name)
{
    for (const SCommand& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Expects the name without its dashes, as Tool_ParseArgs cuts it.
bool IsBookText(const std::string& name)
{
    for (const SToolBookText& t : g_toolBookTexts)
        if (name == t.option)
            return true;
    return false;
}

// Whether `name` is a value option that `command` takes.
bool TakesValue(const SCommand& command, const std::string& name)
{
    if (name == "password-file")
        return command.secrets;
    // Reading commands need the key to recover entries and pack needs it to make them, so two
    // groups accept it.
    if (name == "key-file")
        return command.secrets || command.pack;
    if (name == "method" || IsBookText(name))
        return command.pack;
    if (name == "fit" || name == "o")
        return command.render;
    if (name == "size")
        return command.size;
    // An option that exists for another command and one that does not exist at all both end in
    // false, and the user sees the same message.
    return false;
}

// .zip and .cbz, in any case.
bool HasZipExtension(const std::string& path)
{
    // Searching for the dot and the slash together keeps a dot in a folder name from counting: in
    // "a.zip/book" the last hit is the slash, so there is no extension. "out.ZIP" is cut to "ZIP"
    // and lowered to "zip".
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "zip" || ext == "cbz";
}

// Returns false so that a check can store its message and leave in one statement.
bool Fail(std::string& error, const std::string& message)
{
    error = message;
    return false;
}

} // namespace

// The first word that is not an option is the command and the later ones are operands. The result
// is not cleared first, so the caller passes a fresh one and ignores its contents on failure.
bool Tool_ParseArgs(int argc, char** argv, SToolArgs& args, std::string& error)
{
    const SCommand* command = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty word count as operands, and after "--" so does everything else,
        // which lets a file name begin with a dash.
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!isOption) {
            if (!command) {
                command = FindCommand(arg);
                if (!command)
                    return Fail(error, "unknown command '" + arg + "'");
                args.command = arg;
            } else {
                args.operands.push_back(arg);
            }
            continue;
        }
        if (arg == "--") {
            if (!command)
                return Fail(error, "a command must come first");
            optionsEnded = true;
            continue;
        }
        // The flags from here to --version stand ahead of the test for a command, so they may also
        // come before it.
        if (arg == "-q" || arg == "--quiet") {
            args.quiet = true;
            continue;
        }
        if (arg == "--debug") {
            args.debug = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            args.help = true;
            continue;
        }
        if (arg == "--version") {
            args.version = true;
            continue;
        }
        // What follows reads the command's row, so the command has to be known by now.
        if (!command)
            return Fail(error, "option '" + arg + "' before the command");
        // A flag that the command does not take falls through to the code for options with values
        // and is refused there: "list --real" ends in "does not take option", "cat -l" in "unknown
        // option".
        if (arg == "--real" && command->render) {
            args.real = true;
            continue;
        }
        if (arg == "--smooth" && (command->render || command->size)) {
            args.smooth = true;
            continue;
        }
        if (arg == "--colour-managed" && command->render) {
            args.colourManaged = true;
            continue;
        }
        if (arg == "-l" && command->list) {
            args.longList = true;
            continue;
        }
        std::string name;
        std::string value;
        bool inlineValue = false;
        if (arg == "-o") {
            name = "o";
        } else if (arg == "-s") {
            name = "size";
        } else if (arg.compare(0, 2, "--") == 0) {
            // The first "=" splits the word, so "--title=A=B" gives the name "title" and the value
            // "A=B". "--title=" gives an empty value and still counts as given.
            const size_t eq = arg.find('=');
            name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
        } else {
            return Fail(error, "unknown option '" + arg + "'");
        }
        // Tested before a value is fetched, so that a refused option is named itself and the next
        // word is not consumed.
        if (!TakesValue(*command, name))
            return Fail(error, "'" + args.command + "' does not take option '" + arg + "'");
        if (!inlineValue) {
            if (i + 1 >= argc)
                return Fail(error, "option '" + arg + "' needs a value");
            // The next word is taken whatever it looks like, so "--title -x" sets the title to
            // "-x".
            value = argv[++i];
        }
        // Short and long spellings share one name, so "-s 100 --size=200" is refused as well.
        if (args.values.count(name))
            return Fail(error, "option '" + arg + "' given twice");
        args.values[name] = value;
    }
    // Help and version need neither a command nor operands. The caller has to act on these flags
    // before it touches the operands, whose number has not been checked in this case.
    if (args.help || args.version)
        return true;
    if (!command)
        return Fail(error, "no command given");
    const int n = static_cast<int>(args.operands.size());
    if (n < command->minOperands || (command->maxOperands >= 0 && n > command->maxOperands))
        return Fail(error, "wrong number of operands for '" + args.command + "'");
    if (command->render) {
        // The two sides are equal when both options are given and when neither is, so one
        // comparison refuses both cases. The form of the --fit value is not checked here.
        if (args.real == args.Has("fit"))
            return Fail(error, "'render' needs exactly one of --fit WxH and --real");
        if (!args.Has("o"))
            return Fail(error, "'render' needs -o OUT.png");
    }
    if (command->pack) {
        // Operand 0 is the output file. It exists at this point because the count check above
        // demands two operands for pack.
        if (HasZipExtension(args.operands[0]))
            return Fail(error, "'pack' makes ZK8 books only, not ZIP archives: '" + args.operands[0] + "'");
        if (args.Has("method")) {
            const std::string& m = args.Get("method");
            if (m != "none" && m != "uuid" && m != "counter" && m != "userkey")
                return Fail(error, "--method must be none, uuid, counter or userkey");
        }
        // Leaving out --method counts as not using a user key. The comparison then refuses both
        // directions: "--method userkey" without a key file, and a key file with, say, "--method
        // uuid".
        const bool userKey = args.Has("method") && args.Get("method") == "userkey";
        if (userKey != args.Has("key-file"))
            return Fail(error, "--method userkey and --key-file go together");
    }
    return true;
}

// Accepts digits alone, with no sign or space. Leading zeros are fine, so "007" is 7. On failure
// the result is left as it was, and callers must not read it.
bool Tool_ParseIndex(const std::string& text, int& index)
{
    // INT_MAX has ten digits, so longer texts are refused outright. Ten digits reach at most
    // 9999999999, which fits in a long long, so the sum cannot overflow before it is compared with
    // INT_MAX.
    if (text.empty() || text.size() > 10)
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX)
        return false;
    index = static_cast<int>(value);
    return true;
}

// "800X600" gives 800 and 600. The split is at the first x, so "800x600x2" fails on its second
// part, "600x2". The width may already have been written when the result is false.
bool Tool_ParseSize(const std::string& text, int& width, int& height)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    return Tool_ParseIndex(text.substr(0, x), width) && Tool_ParseIndex(text.substr(x + 1), height) && width > 0 &&
           height > 0;
}

// The caller chooses the stream, so the same text can serve a request for help and a usage error.
void Tool_PrintUsage(FILE* out)
{
    // This is plain text and not a format, so a percent sign would need no doubling. The doubled
    // backslashes print as one, which shows the user "\t" and "\n" as typed characters.
    std::fputs("Usage: zk8tool COMMAND [OPTION]... OPERAND...\n"
               "Lists, checks, extracts and makes ZK8 books and ZIP archives.\n"
               "\n"
               "Commands:\n"
               "  kind FILE                      the archive kind: \"<code>\\t<name>\"\n"
               "  list ARCHIVE                   one line per entry: index, size, CRC-32, method,\n"
               "                                 encrypted, attributes, name (tab-separated)\n"
               "  list -l ARCHIVE                a table: size, packed size, method, date, name\n"
               "  info ARCHIVE                   kind, entry count, total size, encryption;\n"
               "                                 for ZK8 also version, scrambling and book texts\n"
               "  cat ARCHIVE ENTRY              the entry's bytes to standard output\n"
               "  test ARCHIVE                   extracts every entry and checks it\n"
               "  extract ARCHIVE [DIR [ENTRY]...]\n"
               "                                 all or the given entries into DIR (default: .)\n"
               "  pack OUT.zk8 PATH...           makes a ZK8 book of files and folders\n"
               "                                 (never a ZIP: OUT may not end in .zip or .cbz)\n"
               "  render ARCHIVE ENTRY (--fit WxH | --real) [--smooth] [--colour-managed]\n"
               "         -o OUT.png\n"
               "                                 decodes a picture entry and writes it as PNG\n"
               "  thumbnail [-s S] [--smooth] ARCHIVE OUT.png [ENTRY]\n"
               "                                 the first picture (natural name order) or the\n"
               "                                 given entry, fitted within S x S, as PNG\n"
               "\n"
               "An ENTRY is its index in the list (from 0) or its name, with / or \\.\n"
               "Names and paths are printed with control characters escaped (\\n, \\033, \\302\\233)\n"
               "and a backslash doubled.\n"
               "\n"
               "Options:\n"
               "  --password-file F   password for encrypted ZIP entries (first line of F);\n"
               "                      without it, asked for when standard input is a terminal\n"
               "  --key-file F        ZK8 user key (1024 bytes, or 1028 with its CRC-32)\n"
               "  --method M          pack: none, uuid, counter or userkey (default none);\n"
               "                      userkey is obfuscation against casual reading, not\n"
               "                      encryption: it repeats a 1 KiB key over every entry,\n"
               "                      so one page known in plain form gives the key back\n"
               "  --title T, --isbn T, --writer T, --publisher T, --date T, --genre T,\n"
               "  --copy-info T, --link T, --maker T, --comment T, --owner T\n"
               "                      pack: the book's information\n"
               "  --fit WxH           render: the copy fitted to a W x H window\n"
               "  --real              render: the picture at its real size\n"
               "  -o OUT.png          render: the output file\n"
               "  -s, --size S        thumbnail: the largest width and height (default 256)\n"
               "  --smooth            render, thumbnail: shrink with the smooth filter (every\n"
               "                      pixel counts, no moire) instead of the bilinear one\n"
               "  --colour-managed    render: a picture carrying an ICC profile is converted\n"
               "                      from it to sRGB before it is fitted\n"
               "  -q, --quiet         no diagnostic lines and no progress bar\n"
               "      --debug         diagnostic lines, and error codes in error lines\n"
               "  -h, --help          this help\n"
               "      --version       the version\n"
               "\n"
               "Exit status: 0 success, 1 failure, 2 usage error.\n",
               out);
}
