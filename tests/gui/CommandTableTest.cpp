// The command table: its rows are sound, the menus are made from it, and the
// README's keys table and the man page list the keys it binds.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "GuiSupport.h"
#include "KeyTable.h"
#include "MainFrame.h"

namespace
{

// Reads a document by its path from the top of the source tree, two levels above the directory
// compiled in. A file that cannot be opened gives an empty string, which the caller has to check
// for.
std::string ReadDoc(const char* relative)
{
    std::ifstream in(std::string(GUI_TEST_SOURCE_DIR) + "/../../" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Trims both ends and lowers the case, so that the table and the documents compare equal despite
// spacing and capitals. The text comes by value because Trim changes it in place.
wxString Folded(wxString text)
{
    return text.Trim().Trim(false).Lower();
}

// Every key and mouse action of the table by its Keys dialog name.
std::set<wxString> TableKeys()
{
    // Being a set, it holds a name once even if several rows fold to it.
    std::set<wxString> keys;
    for (const SKeyBinding& row : KeyTable::Rows())
        keys.insert(Folded(KeyTable::KeyName(row)));
    return keys;
}

// The first column of the README's keys table, split at ',' and '/'.
std::set<wxString> ReadmeKeys(const std::string& readme)
{
    std::set<wxString> keys;
    std::istringstream lines(readme);
    std::string line;
    bool inTable = false;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the start of the line, so this is a test for a
        // prefix. Rows count only after this heading has been seen.
        if (line.rfind("| Key or mouse |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        // The first line that is not a table row ends the table, so later tables in the README are
        // not read.
        if (line.empty() || line[0] != '|')
            break;
        if (line.rfind("|---", 0) == 0)
            continue;
        // Takes the text between the first two bars. A row starting "| A / B, C |" gives the keys
        // a, b and c.
        const wxString cell = wxString::FromUTF8(line).AfterFirst('|').BeforeFirst('|');
        wxString flat = cell;
        flat.Replace("/", ",");
        for (const wxString& key : wxSplit(flat, ','))
            keys.insert(Folded(key));
    }
    return keys;
}

// The arguments of a roff request line: quotes group words, "\ " is a
// space, "\-" a hyphen, "\&" nothing.
std::vector<std::string> RoffArgs(const std::string& args)
{
    std::vector<std::string> out;
    std::string word;
    bool quoted = false;
    // Tells an empty quoted word from no word at all: `"" x` gives two arguments, while several
    // spaces in a row add none.
    bool any = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (c == '\\' && i + 1 < args.size()) {
            // The escaped character is consumed whatever it is, but only a space or a hyphen
            // reaches the word. A backslash at the very end of the line has no partner and is kept
            // as an ordinary character.
            const char next = args[++i];
            if (next == ' ' || next == '-')
                word += next;
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        out.push_back(word);
    return out;
}

// The bold words of the man page's keys section.
std::set<wxString> ManKeys(const std::string& page)
{
    std::set<wxString> keys;
    std::istringstream lines(page);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        // Each section heading switches reading on or off, so the keys section ends at the next
        // heading.
        if (line.rfind(".SH", 0) == 0) {
            inSection = line.find("KEYS AND MOUSE") != std::string::npos;
            continue;
        }
        if (!inSection)
            continue;
        // The request keeps its trailing space, so ".B " and ".BR " cannot be confused. On a line
        // without a space, npos + 1 wraps to 0: the request is empty and matches neither branch.
        const std::string request = line.substr(0, line.find(' ') + 1);
        const std::vector<std::string> args = RoffArgs(line.substr(request.size()));
        if (request == ".B ") {
            // The arguments of one .B request form one bold phrase, so they are joined into a
            // single key name.
            std::string all;
            for (const std::string& arg : args)
                all += (all.empty() ? "" : " ") + arg;
            keys.insert(Folded(wxString::FromUTF8(all)));
        } else if (request == ".BR ") {
            // .BR sets its arguments in turn bold and roman, so the bold ones have even indexes:
            // in `.BR Home , End` these are Home and End.
            for (size_t i = 0; i < args.size(); i += 2)
                keys.insert(Folded(wxString::FromUTF8(args[i])));
        }
    }
    return keys;
}

TEST(CommandTable, RowsAreSound)
{
    std::set<int> ids;
    std::set<std::string> names;
    for (const SCommand& command : KeyTable::Commands()) {
        // insert reports false in `second` when the value was there already, which catches a
        // double id or name.
        EXPECT_TRUE(ids.insert(command.id).second) << command.name;
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        EXPECT_TRUE(command.what && command.what[0]) << command.name;
        // Only the recent books' submenu runs nothing of its own.
        EXPECT_EQ(command.handler == nullptr, command.item.kind == ITEM_RECENT) << command.name;
        if (command.item.menu == MENU_NONE) {
            EXPECT_FALSE(command.keys.empty()) << command.name << " can never run";
        }
    }
    // A key runs one command: a second row for it would never be reached.
    const std::vector<SKeyBinding>& rows = KeyTable::Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = i + 1; j < rows.size(); ++j) {
            // Each row's modifiers must satisfy the other row's mask. One direction is not enough:
            // a row that ignores Ctrl accepts the modifiers of a Ctrl row, but the Ctrl row does
            // not accept the plain one, so the two are not doubles.
            const bool same = rows[i].key == rows[j].key &&
                              (rows[i].modifiers & rows[j].mask) == rows[j].modifiers &&
                              (rows[j].modifiers & rows[i].mask) == rows[i].modifiers;
            EXPECT_FALSE(same) << KeyTable::KeyName(rows[i]) << " is bound twice";
        }
    }
}

// Builds a menu bar of its own, apart from any frame, and looks up each command that belongs in a
// menu by its id.
TEST(CommandTable, MenusComeFromTheTable)
{
    wxMenu* recent = nullptr;
    std::unique_ptr<wxMenuBar> bar(KeyTable::MakeMenuBar(recent));
    ASSERT_NE(recent, nullptr);
    for (const SCommand& command : KeyTable::Commands()) {
        if (command.item.menu == MENU_NONE || command.item.kind == ITEM_RECENT)
            continue;
        wxMenuItem* item = bar->FindItem(command.id);
        ASSERT_NE(item, nullptr) << command.name;
        EXPECT_EQ(item->IsCheckable(), command.item.kind == ITEM_CHECK) << command.name;
        // The menu constants, counted from MENU_FILE, serve as positions on the bar, so their
        // order has to match the order of the menus.
        EXPECT_EQ(bar->GetMenu(size_t(command.item.menu - MENU_FILE)), item->GetMenu()) << command.name;
        // The menu shows a command's first key, so the order of a command's keys matters. Commands
        // with an empty label or a negative first key code are left out of this check.
        if (command.item.label[0] && !command.keys.empty() && command.keys.front().key >= 0) {
            // GetAccel returns a new object that the caller has to delete.
            std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            ASSERT_NE(accel, nullptr) << command.name;
            EXPECT_EQ(accel->GetKeyCode(), command.keys.front().key) << command.name;
        }
    }
}

TEST(CommandTable, ReadmeAndManPageListEveryKey)
{
    const std::set<wxString> table = TableKeys();
    const std::string readme = ReadDoc("README.md");
    const std::string man = ReadDoc("data/zk8v.1.in");
    // Stops at once when a document could not be read, instead of reporting every key as missing.
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(man.empty());
    const std::set<wxString> readmeKeys = ReadmeKeys(readme);
    const std::set<wxString> manKeys = ManKeys(man);
    for (const wxString& key : table) {
        EXPECT_EQ(readmeKeys.count(key), 1u) << key << " is missing from the README";
        EXPECT_EQ(manKeys.count(key), 1u) << key << " is missing from the man page";
    }
    for (const wxString& key : readmeKeys)
        EXPECT_EQ(table.count(key), 1u) << "the README names " << key << ", which the table does not bind";
    // The man page also names menu items in bold.
    std::set<wxString> labels;
    for (const SCommand& command : KeyTable::Commands()) {
        wxString label = wxString::FromUTF8(command.item.label);
        // The ampersand marks a menu letter and does not appear in the man page.
        label.Replace("&", "");
        labels.insert(Folded(label));
    }
    for (const wxString& key : manKeys)
        EXPECT_TRUE(table.count(key) || labels.count(key))
            << "the man page names " << key << ", which the table does not bind";
}

} // namespace
