// The reader's everyday pieces: page order, the key table, the command line,
// the settings file, and the frame with them (switches, remembered pages,
// recent books, passwords and user keys). Real key presses on the real
// program are in e2e_everyday.py.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <lcms2.h>
#include <zlib.h>

#include <wx/menu.h>
#include <wx/statusbr.h>

#include "BondZK8Writer.h"
#include "CanvasWnd.h"
#include "ImageDecode.h"
#include "CommandLine.h"
#include "GuiSupport.h"
#include "ImageResize.h"
#include "KeyTable.h"
#include "MainFrame.h"
#include "MyApp.h"
#include "PageOrder.h"
#include "Settings.h"
#include "SmoothResize.h"

using gui::FrameHolder;

namespace
{

// Every page of the test books has its own colour, so the middle pixel of the canvas tells which
// page is on show.
const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 160, 0);
const wxColour kBlue(0, 0, 255);
const wxColour kYellow(240, 220, 0);

// Reads the whole file byte for byte. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the expected window title. The page counts from one here, unlike GetCurrentPage and
// MovePage, which count from zero.
wxString Title(const char* name, int page, int count)
{
    return wxString::Format("%s (%d/%d) - ZK8 Viewer", name, page, count);
}

// ---- Page order ----

struct ListEntry
{
    const wchar_t* name;
    bool folder;
};

// Adds the entries in the order given, so an index into the vector is also the entry number that
// the tests expect back.
void Fill(CKivFileInfoList& list, const std::vector<ListEntry>& entries)
{
    for (const ListEntry& e : entries) {
        SKivFileInfo* info = new SKivFileInfo;
        info->SetFileName(e.name, 0);
        if (e.folder)
            info->attributes |= KIV_ATTR_FOLDER;
        list.Add(info);
    }
}

// A book as `zip -r` lists it: directory order, a folder entry, a text.
const std::vector<ListEntry> kZipped = {
    {L"pics\\", true},           {L"pics\\page10.png", false}, {L"pics\\page2.png", false},
    {L"pics\\notes.txt", false}, {L"pics\\page1.PNG", false},  {L"pics\\Page3.jpg", false},
};

// Sorting ignores case and compares digits as numbers: the folder, notes, page1, page2, Page3,
// page10, which is 0, 3, 4, 2, 5, 1. Pictures only drops the folder (0) and notes.txt (3) from
// whichever order is in force.
TEST(PageOrder, ViewsOfOneBook)
{
    CKivFileInfoList list;
    Fill(list, kZipped);
    const std::vector<std::wstring> pictures = {L"png", L"jpg"};
    struct Case
    {
        bool sort;
        bool picturesOnly;
        std::vector<int> entries;
    } const cases[] = {
        {false, false, {0, 1, 2, 3, 4, 5}},
        {true, false, {0, 3, 4, 2, 5, 1}},
        {false, true, {1, 2, 4, 5}},
        {true, true, {4, 2, 5, 1}},
    };
    for (const Case& c : cases) {
        // The word `class` makes the name mean the type even where something else called PageOrder
        // is in scope.
        class PageOrder order;
        order.Build(&list, c.sort, c.picturesOnly, pictures);
        ASSERT_EQ(order.GetCount(), static_cast<int>(c.entries.size())) << c.sort << c.picturesOnly;
        for (int page = 0; page < order.GetCount(); ++page) {
            // The two lookups must undo each other for every page of the view.
            EXPECT_EQ(order.EntryOf(page), c.entries[page]) << "page " << page;
            EXPECT_EQ(order.PageOf(c.entries[page]), page);
        }
        // One past the end, a sorted or filtered view answers -1, while the plain archive order
        // just hands the number back.
        EXPECT_EQ(order.EntryOf(order.GetCount()), c.sort || c.picturesOnly ? -1 : order.GetCount());
    }
    class PageOrder filtered;
    filtered.Build(&list, false, true, pictures);
    // An entry that was filtered out has no page, so callers must be ready for -1.
    EXPECT_EQ(filtered.PageOf(3), -1) << "notes.txt is no page";
    EXPECT_EQ(filtered.PageOf(0), -1) << "the folder is no page";
}

// Covers an order that was never built, the plain order and a missing list. In the plain order
// EntryOf does not check the count, but PageOf does: entry 6 of a list of six gives -1.
TEST(PageOrder, DefaultIsEntryNForAnyCount)
{
    class PageOrder order;
    EXPECT_EQ(order.GetCount(), 0);
    // An empty archive still asks the reader for entry 0.
    EXPECT_EQ(order.EntryOf(0), 0);
    CKivFileInfoList list;
    Fill(list, kZipped);
    order.Build(&list, false, false, {});
    EXPECT_EQ(order.GetCount(), 6);
    EXPECT_EQ(order.EntryOf(5), 5);
    EXPECT_EQ(order.PageOf(6), -1);
    // A null list counts as an empty one. With a switch on, even page 0 then has no entry.
    order.Build(nullptr, true, true, {L"png"});
    EXPECT_EQ(order.GetCount(), 0);
    EXPECT_EQ(order.EntryOf(0), -1);
}

// What counts is the text after the last dot of the last path part, in either case and with either
// separator. Hence "png" has no extension, the dot in "dir.png\file" belongs to the folder, and
// "x.png.txt" is a text.
TEST(PageOrder, PictureExtensions)
{
    const std::vector<std::wstring> known = {L"png", L"jxr"};
    struct Case
    {
        const wchar_t* name;
        bool picture;
    } const cases[] = {
        {L"a.png", true},    {L"A.PNG", true},         {L"dir\\b.JxR", true}, {L"notes.txt", false},
        {L"png", false},     {L"dir.png\\file", false}, {L"x.png.txt", false}, {L"dir/c.png", true},
        {L"trailing.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageOrder::HasPictureExtension(c.name, known), c.picture) << c.name;

    // The cases above need no display. The list of extensions that follows is checked only where
    // there is one.
    SKIP_WITHOUT_DISPLAY();
    const std::vector<std::wstring> decoded = PictureExtensions();
    for (const wchar_t* extension : {L"png", L"jpg", L"jpeg", L"gif", L"bmp", L"tif", L"tiff", L"pcx", L"pnm",
                                     L"tga", L"xpm", L"ico", L"cur", L"ani", L"jxr", L"wdp", L"hdp"})
        EXPECT_NE(std::find(decoded.begin(), decoded.end(), extension), decoded.end()) << extension;
    EXPECT_EQ(std::find(decoded.begin(), decoded.end(), L"txt"), decoded.end());
}

// ---- Key table ----

TEST(KeyTable, WhatEachKeyRunsWhere)
{
    // The same key can run different commands, or none, depending on where it is pressed and how
    // the page is shown. Command 0 means that the table leaves the key alone: Right on the canvas
    // turns the page in fit mode and gives 0 at real size.
    struct Case
    {
        int key;
        int modifiers;
        bool onCanvas;
        bool fit;
        bool fullScreen;
        int command;
    } const cases[] = {
        {WXK_SPACE, wxMOD_NONE, true, true, false, ID_NEXT_PAGE},
        {WXK_SPACE, wxMOD_SHIFT, true, true, false, ID_PREV_PAGE},
        {WXK_SPACE, wxMOD_CONTROL, true, true, false, 0},
        {WXK_BACK, wxMOD_NONE, false, false, false, ID_PREV_PAGE},
        {WXK_RIGHT, wxMOD_NONE, true, true, false, ID_NEXT_PAGE},
        {WXK_RIGHT, wxMOD_NONE, true, false, false, 0},
        {WXK_LEFT, wxMOD_NONE, false, true, false, ID_PREV_PAGE},
        {WXK_LEFT, wxMOD_NONE, false, false, false, 0},
        {WXK_DOWN, wxMOD_NONE, false, false, false, ID_NEXT_PAGE},
        {WXK_DOWN, wxMOD_NONE, true, false, false, 0},
        {WXK_DOWN, wxMOD_CONTROL | wxMOD_SHIFT, true, true, false, ID_NEXT10_PAGE},
        {WXK_PAGEUP, wxMOD_SHIFT, false, true, false, ID_PREV_PAGE},
        {'S', wxMOD_NONE, true, true, false, ID_SORT_BY_NAME},
        {'S', wxMOD_NONE, false, true, false, 0},
        {'P', wxMOD_NONE, true, false, false, ID_PICTURES_ONLY},
        {'P', wxMOD_CONTROL, true, false, false, ID_PASSWORD},
        {'K', wxMOD_CONTROL, true, true, false, ID_USER_KEY},
        {WXK_F11, wxMOD_NONE, true, true, false, ID_FULL_SCREEN},
        {WXK_ESCAPE, wxMOD_NONE, true, true, true, ID_LEAVE_FULL_SCREEN},
        {WXK_ESCAPE, wxMOD_NONE, false, true, true, ID_LEAVE_FULL_SCREEN},
        {WXK_ESCAPE, wxMOD_NONE, true, true, false, 0},
        {WXK_F1, wxMOD_NONE, true, true, false, ID_KEYS},
        {WXK_HOME, wxMOD_NONE, true, false, false, ID_FIRST_PAGE},
        {WXK_HOME, wxMOD_NONE, false, true, false, 0},
        {'A', wxMOD_NONE, true, true, false, 0},
    };
    for (const Case& c : cases) {
        // The fourth member of the context is false in all of these cases.
        const SKeyContext context = {c.onCanvas, c.fit, c.fullScreen, false};
        EXPECT_EQ(KeyTable::CommandFor(c.key, c.modifiers, context), c.command)
            << "key " << c.key << " modifiers " << c.modifiers << " canvas " << c.onCanvas << " fit " << c.fit;
    }
    // The first argument says whether the wheel turned up. By default up goes forward and down
    // goes back; the second argument swaps the two.
    EXPECT_EQ(KeyTable::WheelCommand(true, false), ID_NEXT_PAGE);
    EXPECT_EQ(KeyTable::WheelCommand(false, false), ID_PREV_PAGE);
    EXPECT_EQ(KeyTable::WheelCommand(true, true), ID_PREV_PAGE);
    EXPECT_EQ(KeyTable::WheelCommand(false, true), ID_NEXT_PAGE);
}

// A binding added to the table must appear in the help exactly once, whichever way the wheel is
// set. Each help line can name several keys, so the lines are split at the commas before
// comparing.
TEST(KeyTable, HelpListsEveryRowOnce)
{
    for (bool wheelDownNext : {false, true}) {
        const std::vector<KeyTable::SHelpLine> lines = KeyTable::HelpLines(wheelDownNext);
        for (const SKeyBinding& row : KeyTable::Rows()) {
            // A comparison adds 1 when it holds, so the sum catches both a missing name and a
            // repeated one.
            int found = 0;
            for (const KeyTable::SHelpLine& line : lines) {
                wxArrayString keys = wxSplit(line.keys, ',');
                for (wxString& key : keys)
                    found += key.Trim(false) == KeyTable::KeyName(row);
            }
            EXPECT_EQ(found, 1) << KeyTable::KeyName(row);
        }
        for (const KeyTable::SHelpLine& line : lines) {
            // The plain wheel's line; Ctrl+Wheel down zooms.
            wxArrayString keys = wxSplit(line.keys, ',');
            for (wxString& key : keys)
                key.Trim(false);
            // Index compares whole names, so an entry such as "Ctrl+Wheel down" does not match.
            // The wheel must share its line with Page Down when it turns forward and with Page Up
            // when it turns back.
            if (keys.Index("Wheel down") != wxNOT_FOUND) {
                EXPECT_EQ(line.what, wheelDownNext ? "Next page" : "Previous page");
                EXPECT_TRUE(line.keys.Contains("Page " + wxString(wheelDownNext ? "Down" : "Up")));
            }
        }
    }
    // A command with a key gets a tab and the key's name after its label, the form in which
    // wxWidgets reads a menu shortcut. A command without one keeps the bare label.
    EXPECT_EQ(KeyTable::MenuLabel("Password...", ID_PASSWORD), "Password...\tCtrl+P");
    EXPECT_EQ(KeyTable::MenuLabel("Remember page", ID_REMEMBER_PAGE), "Remember page");
    EXPECT_EQ(KeyTable::MenuKeyName(ID_USER_KEY), "Ctrl+K");
}

// ---- Command line ----

TEST(CommandLine, HelpVersionUsageErrors)
{
    struct Case
    {
        // Without the program's name, which the loop puts in front.
        std::vector<const char*> args;
        bool run;
        int exitCode;
        const char* book;
        const char* outHas;
        const char* errHas;
    } const cases[] = {
        {{}, true, 0, "", "", ""},
        {{"book.zip"}, true, 0, "book.zip", "", ""},
        {{"--", "-odd.zip"}, true, 0, "-odd.zip", "", ""},
        {{"--help"}, false, 0, "", "Usage: ", ""},
        {{"-h"}, false, 0, "", "Usage: ", ""},
        {{"--version"}, false, 0, "", "zk8v 0.", ""},
        {{"--bogus"}, false, 2, "", "", "Usage: "},
        {{"-x", "book.zip"}, false, 2, "", "", "Usage: "},
        {{"a.zip", "b.zip"}, false, 2, "", "", "Usage: "},
    };
    for (const Case& c : cases) {
        wxArrayString args;
        args.push_back("zk8v");
        for (const char* arg : c.args)
            args.push_back(arg);
        // Temporary files stand in for the two output streams, so the test can read back what was
        // printed.
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        const SCommandLine line = ParseCommandLine(args, out, err);
        std::string outText(4096, '\0'), errText(4096, '\0');
        // The position is at the end after writing, and C requires a repositioning between writing
        // to a stream and reading from it.
        std::rewind(out);
        std::rewind(err);
        // Reads at most 4096 bytes and cuts the string to what really came. A longer text would be
        // compared by its start only.
        outText.resize(std::fread(&outText[0], 1, outText.size(), out));
        errText.resize(std::fread(&errText[0], 1, errText.size(), err));
        std::fclose(out);
        std::fclose(err);
        const std::string what = wxJoin(args, ' ').ToStdString();
        EXPECT_EQ(line.run, c.run) << what;
        EXPECT_EQ(line.exitCode, c.exitCode) << what;
        EXPECT_EQ(line.book, c.book) << what;
        // An empty expectation is strict: nothing at all may have been printed to that stream.
        if (*c.outHas) {
            EXPECT_NE(outText.find(c.outHas), std::string::npos) << what << ": " << outText;
        } else {
            EXPECT_EQ(outText, "") << what;
        }
        if (*c.errHas) {
            EXPECT_NE(errText.find(c.errHas), std::string::npos) << what << ": " << errText;
        } else {
            EXPECT_EQ(errText, "") << what;
        }
    }
}

// ---- Settings file ----

class SettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = gui::TempDir() + "/settings-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run left, since the directory's name is the same every time.
        ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/zk8v'").c_str()), 0);
        path = dir + "/zk8v/zk8v.conf";
    }
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the bytes are in the file before the next line loads it.
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    std::string dir;
    std::string path;
};

// A missing file is the normal first start and no problem. Loading alone creates nothing; the
// first change does, together with the folder if that is gone too.
TEST_F(SettingsTest, DefaultsWithoutAFileAndNothingWrittenUntilAChange)
{
    Settings settings;
    EXPECT_EQ(settings.Load(path), "");
    // Every switch off but First page alone.
    for (int i = 0; i < VIEW_SWITCH_COUNT; ++i)
        EXPECT_EQ(settings.Get(static_cast<ViewSwitch>(i)), i == VIEW_FIRST_PAGE_ALONE) << i;
    EXPECT_TRUE(settings.GetRecent().empty());
    // -1 means that no page is remembered, since 0 is a real page.
    EXPECT_EQ(settings.GetPage("/a.zip"), -1);
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    ASSERT_EQ(std::system(("rm -rf '" + dir + "/zk8v'").c_str()), 0);
    // Set saves straight away: the file is read back below without any separate call to save.
    settings.Set(VIEW_PICTURES_ONLY, true);
    EXPECT_EQ(settings.TakeSaveProblem(), "") << "the folder is made";
    EXPECT_NE(ReadText(path).find("PicturesOnly=1"), std::string::npos);
}

// Writes through one Settings object and reads through another, so what comes back can only have
// come from the file.
TEST_F(SettingsTest, EverythingSurvivesAReload)
{
    // Full of characters that a settings file could trip over: a space, an equals sign, a percent
    // sign that looks like an escape, a dollar sign, a hash and letters outside ASCII.
    const wxString odd = wxString::FromUTF8("/books/a b=c%2F/Ünïcode $HOME #1.zip");
    {
        Settings settings;
        settings.Load(path);
        settings.Set(VIEW_SORT_BY_NAME, true);
        settings.Set(VIEW_WHEEL_DOWN_NEXT, true);
        settings.Set(VIEW_REMEMBER_PAGE, true);
        // Turned on and off again, so the last value has to win over the one saved before it.
        settings.Set(VIEW_WHEEL_DOWN_NEXT, false);
        settings.Set(VIEW_COLOUR_MANAGED, true);
        std::vector<wxString> books;
        // Twelve books are handed over, and kRecentCount of them are expected back, from the front
        // of the list.
        for (int i = 0; i < 12; ++i)
            books.push_back(wxString::Format("/books/%d.zip", i));
        books[1] = odd;
        settings.SetRecent(books);
        settings.SetPage(odd, 17);
        settings.SetPage("/books/0.zip", 3);
        // A second page for the same book replaces the first, so 4 is read back and not 3.
        settings.SetPage("/books/0.zip", 4);
        EXPECT_EQ(settings.TakeSaveProblem(), "");
    }
    Settings settings;
    EXPECT_EQ(settings.Load(path), "");
    EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME));
    EXPECT_FALSE(settings.Get(VIEW_PICTURES_ONLY));
    EXPECT_TRUE(settings.Get(VIEW_REMEMBER_PAGE));
    EXPECT_FALSE(settings.Get(VIEW_WHEEL_DOWN_NEXT));
    EXPECT_TRUE(settings.Get(VIEW_COLOUR_MANAGED));
    ASSERT_EQ(settings.GetRecent().size(), Settings::kRecentCount);
    EXPECT_EQ(settings.GetRecent()[0], "/books/0.zip");
    EXPECT_EQ(settings.GetRecent()[1], odd);
    EXPECT_EQ(settings.GetPage(odd), 17);
    EXPECT_EQ(settings.GetPage("/books/0.zip"), 4);
    EXPECT_EQ(settings.GetPage("/books/1.zip"), -1);
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("[Recent]\nFile1=/books/0.zip\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SortByName=1"), std::string::npos) << text;
    EXPECT_NE(text.find("ColourManaged=1"), std::string::npos) << text;

    // Forgetting is saved at once as well: a fresh object finds no page, while the switches in the
    // same file are untouched.
    settings.ForgetPages();
    Settings again;
    again.Load(path);
    EXPECT_EQ(again.GetPage(odd), -1);
    EXPECT_TRUE(again.Get(VIEW_SORT_BY_NAME));
}

// One bad line must not cost the user the others. Spaces around the equals sign are accepted, but
// 7 and "yes" are not values for a switch, and -4 is not a page, so those three fall back to their
// defaults. Load still reports a problem.
TEST_F(SettingsTest, DamagedFileGivesDefaultsForWhatItCannotReadAndKeepsTheRest)
{
    const std::string damaged = "garbage without an equals sign\n"
                                "[View]\n"
                                "SortByName = 1\n"
                                "PicturesOnly=7\n"
                                "=no name\n"
                                "WheelDownNext=yes\n"
                                "RememberPage=1\n"
                                "[Pages]\n"
                                "%2Fa.zip=-4\n"
                                "%2Fb.zip=12\n"
                                "[Other]\n"
                                "kept=by us\n";
    Write(damaged);
    Settings settings;
    EXPECT_NE(settings.Load(path), "");
    EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME));
    EXPECT_FALSE(settings.Get(VIEW_PICTURES_ONLY));
    EXPECT_FALSE(settings.Get(VIEW_WHEEL_DOWN_NEXT));
    EXPECT_TRUE(settings.Get(VIEW_REMEMBER_PAGE));
    EXPECT_EQ(settings.GetPage("/a.zip"), -1);
    EXPECT_EQ(settings.GetPage("/b.zip"), 12);

    // A change rewrites the file but keeps the lines that were not understood, even in a group the
    // program does not know. Only WheelDownNext gets a new value.
    settings.Set(VIEW_WHEEL_DOWN_NEXT, true);
    const std::string text = ReadText(path);
    for (const char* line : {"garbage without an equals sign", "PicturesOnly=7", "=no name", "%2Fa.zip=-4",
                             "kept=by us", "WheelDownNext=1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// Whole numbers from 0 to 4 are taken. 5, -1 and a word are each reported and leave the count at
// 0, which is also the value when the group is missing.
TEST_F(SettingsTest, DecoderCountIsReadFromTheFile)
{
    struct Case
    {
        const char* text; // the [Decoding] group, or empty for none
        int decoders;
        bool problem;
    } const cases[] = {
        {"", 0, false},
        {"[Decoding]\nDecoders=2\n", 2, false},
        {"[Decoding]\nDecoders = 4 \n", 4, false},
        {"[Decoding]\nDecoders=0\n", 0, false},
        {"[Decoding]\nDecoders=5\n", 0, true},
        {"[Decoding]\nDecoders=-1\n", 0, true},
        {"[Decoding]\nDecoders=two\n", 0, true},
    };
    for (const Case& c : cases) {
        // A good switch goes in front of each case, to show that a bad decoder count does not
        // spoil the rest of the file.
        Write(std::string("[View]\nSortByName=1\n") + c.text);
        Settings settings;
        EXPECT_EQ(settings.Load(path).empty(), !c.problem) << c.text;
        EXPECT_EQ(settings.GetDecoders(), c.decoders) << c.text;
        EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME)) << c.text;
    }
}

// UTF-16 and UTF-32 text of `utf8` (ASCII and the Basic Multilingual Plane
// only), most significant byte first when `big`.
std::string Wide(const std::string& utf8, int unit, bool big)
{
    std::string out;
    // One wide character makes one unit, without surrogate pairs, which is why the text has to
    // stay within the Basic Multilingual Plane.
    for (wchar_t c : std::wstring(wxString::FromUTF8(utf8).wc_str())) {
        const unsigned v = static_cast<unsigned>(c);
        for (int k = 0; k < unit; ++k) {
            // Picks which byte comes next. For two-byte units the shifts are 8 then 0 when `big`,
            // and 0 then 8 otherwise, so 'A' (0x41) becomes 00 41 or 41 00.
            const int shift = 8 * (big ? unit - 1 - k : k);
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
        }
    }
    return out;
}

// Each round loads a file in one encoding, changes a switch to force a save, and then checks both
// the bytes written and what a second load makes of them.
TEST_F(SettingsTest, AnyEncodingIsReadAndWrittenBackAsUtf8)
{
    // The literal is split before "code" because c is a hexadecimal digit and would otherwise be
    // read as part of the escape in front of it.
    const std::string book = "/books/\xc3\x9cn\xc3\xaf" "code \xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8.zip";
    const std::string text = "[View]\nSortByName=1\n[Recent]\nFile1=" + book + "\n";
    const std::string latinBook = "/books/\xc3\x9cn\xc3\xaf.zip";
    struct Case
    {
        const char* label;
        // Marks and text that contain zero bytes are built with an explicit length, since a plain
        // C string would end at the first zero.
        std::string bytes;
        std::string book; // as UTF-8
    } const cases[] = {
        {"UTF-8", text, book},
        {"UTF-8 with its mark", "\xef\xbb\xbf" + text, book},
        {"UTF-16LE with its mark", std::string("\xff\xfe", 2) + Wide(text, 2, false), book},
        {"UTF-16BE with its mark", std::string("\xfe\xff", 2) + Wide(text, 2, true), book},
        {"UTF-32LE with its mark", std::string("\xff\xfe\0\0", 4) + Wide(text, 4, false), book},
        {"Latin-1", "[View]\nSortByName=1\n[Recent]\nFile1=/books/\xdcn\xef.zip\n", latinBook},
    };
    for (const Case& c : cases) {
        Write(c.bytes);
        {
            Settings settings;
            EXPECT_EQ(settings.Load(path), "") << c.label;
            EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME)) << c.label;
            ASSERT_EQ(settings.GetRecent().size(), 1u) << c.label;
            EXPECT_EQ(settings.GetRecent()[0], wxString::FromUTF8(c.book)) << c.label;
            settings.Set(VIEW_PICTURES_ONLY, true);
            EXPECT_EQ(settings.TakeSaveProblem(), "") << c.label;
        }
        const std::string written = ReadText(path);
        EXPECT_NE(written.find("File1=" + c.book + "\n"), std::string::npos) << c.label << ":\n" << written;
        // A zero byte would mean that two-byte or four-byte units were still in the file.
        EXPECT_EQ(written.find('\0'), std::string::npos) << c.label;
        EXPECT_NE(written.compare(0, 3, "\xef\xbb\xbf"), 0) << c.label << ": no mark";

        // The next start reads everything.
        Settings next;
        EXPECT_EQ(next.Load(path), "") << c.label;
        EXPECT_TRUE(next.Get(VIEW_SORT_BY_NAME)) << c.label;
        EXPECT_TRUE(next.Get(VIEW_PICTURES_ONLY)) << c.label;
        ASSERT_EQ(next.GetRecent().size(), 1u) << c.label;
        EXPECT_EQ(next.GetRecent()[0], wxString::FromUTF8(c.book)) << c.label;
    }
}

// Saving over a file that could not be read would destroy contents the program never saw. Changes
// therefore stay in memory for this run, and the file keeps its old text.
TEST_F(SettingsTest, UnreadableFileIsNeverWritten)
{
    Write("[View]\nSortByName=1\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // File permissions do not stop the super user, so the case cannot be set up for that account.
    if (access(path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "the super user reads any file";
    Settings settings;
    EXPECT_NE(settings.Load(path), "");
    EXPECT_FALSE(settings.Get(VIEW_SORT_BY_NAME));
    settings.Set(VIEW_PICTURES_ONLY, true);
    EXPECT_TRUE(settings.Get(VIEW_PICTURES_ONLY));
    // Load has already reported the trouble, so the change must not bring it up a second time.
    EXPECT_EQ(settings.TakeSaveProblem(), "") << "said once, at load";
    // The test has to read the file itself, so it gives the permission back.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadText(path), "[View]\nSortByName=1\n");
}

// Unlike an unreadable file, this one loads without complaint, and the trouble starts with the
// first save. The new values still hold in memory.
TEST_F(SettingsTest, ReadOnlyFileIsReadButLeftAlone)
{
    const std::string original = "[View]\nSortByName=1\n";
    Write(original);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    {
        Settings settings;
        EXPECT_EQ(settings.Load(path), "");
        EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME));
        settings.Set(VIEW_SORT_BY_NAME, false);
        settings.SetRecent({"/x.zip"});
        EXPECT_FALSE(settings.Get(VIEW_SORT_BY_NAME));
        // Two changes failed to save, yet there is one message to collect: TakeSaveProblem hands
        // it over and clears it, so the next call returns an empty text.
        EXPECT_NE(settings.TakeSaveProblem(), "");
        EXPECT_EQ(settings.TakeSaveProblem(), "") << "once";
    }
    EXPECT_EQ(ReadText(path), original);
    chmod(path.c_str(), 0600);
}

TEST_F(SettingsTest, FolderInTheWayFailsQuietly)
{
    // A folder where the file should be, and a file where the folder should be.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    Settings settings;
    EXPECT_NE(settings.Load(path), "");
    settings.Set(VIEW_SORT_BY_NAME, true);
    EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME));
    EXPECT_EQ(settings.TakeSaveProblem(), "") << "said once, at load";
    struct stat info;
    // The failed save must not have removed or replaced the folder.
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // The parent of this path is a plain file. Load sees only that there is no settings file,
    // which is no problem, so the trouble first shows when a change is saved.
    const std::string blocked = dir + "/file/zk8v.conf";
    std::ofstream(dir + "/file") << "x";
    Settings other;
    EXPECT_EQ(other.Load(blocked), "");
    other.Set(VIEW_SORT_BY_NAME, true);
    EXPECT_NE(other.TakeSaveProblem(), "");
}

// An absolute XDG_CONFIG_HOME is used as it is. A relative one is ignored, and the path falls back
// to .config in the home directory.
TEST(SettingsPath, FollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the text that getenv pointed to. Afterwards `saved`
    // serves only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(Settings::DefaultPath(), "/cfg/zk8v/zk8v.conf");
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(Settings::DefaultPath(), wxString::FromUTF8(home + "/.config/zk8v/zk8v.conf"));
    // Later tests in this process read the same environment, so the variable goes back to its
    // value, or to being unset.
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// ---- The frame ----

class EverydayFrameTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the application nothing is written and the paths stay empty. SetUp then skips
        // the tests before they use them.
        if (!gui::App())
            return;
        const std::string red = gui::WritePicture("e-red.png", 400, 300, kRed);
        const std::string green = gui::WritePicture("e-green.png", 300, 400, kGreen);
        const std::string blue = gui::WritePicture("e-blue.png", 500, 250, kBlue);
        // Decoded by content: the name only has to look like a picture's.
        const std::string yellow = gui::WritePicture("e-yellow.png", 200, 200, kYellow);
        const std::string text = gui::WriteBytes("e-notes.txt", "notes\n");
        const std::string none = gui::WriteBytes("e-empty", "");
        // The entries follow the order of kZipped, so the page numbers worked out for the
        // PageOrder tests hold here too: 0 is the folder, 1 page10, 2 page2, 3 the notes, 4 page1
        // and 5 Page3.
        zipped = gui::MakeBook("zipped.zip", {{"pics/", none},
                                              {"pics/page10.png", red},
                                              {"pics/page2.png", green},
                                              {"pics/notes.txt", text},
                                              {"pics/page1.PNG", blue},
                                              {"pics/Page3.jpg", yellow}});
        textOnly = gui::MakeBook("text-only.zip", {{"a.txt", text}, {"b.txt", text}});
        // Encrypted by Info-ZIP: the password "s3cret".
        const std::string work = gui::TempDir() + "/enc";
        encrypted = gui::TempDir() + "/encrypted.zip";
        const std::string make = "mkdir -p '" + work + "' && cp '" + red + "' '" + work + "/1.png' && cp '" + blue +
                                 "' '" + work + "/2.png' && cd '" + work + "' && zip -q -P s3cret '" + encrypted +
                                 "' 1.png 2.png";
        // When the zip program is missing or fails, the path is emptied and the password test
        // skips itself.
        if (std::system(make.c_str()) != 0)
            encrypted.clear();

        // A ZK8 book scrambled with a user key, and that key's files.
        SBondEncrUserKey key;
        // A fixed pattern that repeats on every run; the cast keeps the low eight bits, so byte 20
        // is 265 - 256 = 9.
        for (size_t i = 0; i < sizeof key.key; ++i)
            key.key[i] = static_cast<unsigned char>(i * 13 + 5);
        // The check sum covers the key bytes, so it has to come after they are filled in and
        // before the writer gets the key.
        key.CalcCRC32();
        CBondZK8Writer writer;
        writer.AddFile(L"1.png", red.c_str());
        writer.AddFile(L"2.png", green.c_str());
        writer.SetMethod(BOND_ENCR_USER_KEY, &key);
        keyed = gui::TempDir() + "/keyed.zk8";
        EXPECT_TRUE(writer.Write(keyed.c_str())) << writer.GetErrorText();
        // Just the 1024 key bytes, without a check sum, which is a form the reader accepts.
        keyFile = gui::WriteBytes("user.key", std::string(reinterpret_cast<const char*>(key.key), 1024));
        // This file holds the whole structure, and one bit of the first byte after the key is
        // flipped, so the check sum no longer agrees with the key.
        std::string badCrc(reinterpret_cast<const char*>(&key), sizeof key);
        badCrc[1024] ^= 1;
        badCrcKeyFile = gui::WriteBytes("bad-crc.key", badCrc);
        shortKeyFile = gui::WriteBytes("short.key", std::string(1000, 'k'));
        SBondEncrUserKey other = key;
        // A proper key of the right length that differs in one byte. The file itself is accepted,
        // but the book's pages cannot be read with it.
        other.key[0] ^= 0xFF;
        wrongKeyFile = gui::WriteBytes("wrong.key", std::string(reinterpret_cast<const char*>(other.key), 1024));
    }

    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        frame.reset(new FrameHolder);
        (*frame)->CreateStatusBar();
    }
    // The frame goes after every test. A skipped test never made one, and resetting an empty
    // pointer does nothing.
    void TearDown() override { frame.reset(); }

    // Asks the holder each time, because a test may replace the frame halfway. A pointer kept from
    // before would then dangle.
    MainFrame* Frame() { return frame->get(); }
    wxString Status() { return Frame()->GetStatusBar()->GetStatusText(); }
    wxColour Colour()
    {
        // Samples the fitted copy, so it tells the page only while the canvas is in fit mode.
        const wxImage& fit = Frame()->GetCanvas()->GetFitImage();
        return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
    }
    // Sends a made-up key event to the canvas. ProcessEvent handles it before returning, so the
    // title and the entry can be checked on the next line.
    void Press(int key, int modifiers = wxMOD_NONE)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(event);
    }

    std::unique_ptr<FrameHolder> frame;
    // Paths of the shared files, filled in once by SetUpTestSuite.
    static std::string zipped, textOnly, encrypted, keyed, keyFile, badCrcKeyFile, shortKeyFile, wrongKeyFile;
};

std::string EverydayFrameTest::zipped, EverydayFrameTest::textOnly, EverydayFrameTest::encrypted,
    EverydayFrameTest::keyed, EverydayFrameTest::keyFile, EverydayFrameTest::badCrcKeyFile,
    EverydayFrameTest::shortKeyFile, EverydayFrameTest::wrongKeyFile;

// With no switch on, every entry is a page, even the folder and the text file. Page 1 is the
// folder entry, and Space leads to entry 1, the red page10.png.
TEST_F(EverydayFrameTest, FreshSettingsKeepTheArchiveOrder)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 1, 6));
    Press(WXK_SPACE);
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 2, 6));
    EXPECT_EQ(Frame()->GetCurrentEntry(), 1);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kRed);
}

// A switch changes the numbering but not what the reader sees. Entry 2 is third in the archive,
// fourth when sorted (0, 3, 4, 2, 5, 1) and second among the sorted pictures (4, 2, 5, 1).
TEST_F(EverydayFrameTest, SwitchesKeepTheEntryOnShow)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    ASSERT_TRUE(Frame()->MovePage(2)); // page2.png
    Press('S');
    EXPECT_TRUE(Frame()->GetSettings().Get(VIEW_SORT_BY_NAME));
    EXPECT_EQ(Frame()->GetCurrentEntry(), 2);
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 4, 6));
    Press('P');
    EXPECT_EQ(Frame()->GetCurrentEntry(), 2);
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 2, 4));
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kGreen);
    // Sorted pictures: page1, page2, Page3, page10.
    const struct
    {
        // The steps run in sequence, each from the page the last one reached: 2, 3, 4, 3, 2, 1 and
        // then 4.
        int key;
        int modifiers;
        int page;
        wxColour colour;
    } steps[] = {
        {WXK_SPACE, wxMOD_NONE, 3, kYellow},   {WXK_RIGHT, wxMOD_NONE, 4, kRed},
        {WXK_BACK, wxMOD_NONE, 3, kYellow},    {WXK_LEFT, wxMOD_NONE, 2, kGreen},
        {WXK_SPACE, wxMOD_SHIFT, 1, kBlue},    {WXK_END, wxMOD_NONE, 4, kRed},
    };
    for (const auto& step : steps) {
        Press(step.key, step.modifiers);
        EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", step.page, 4)) << "key " << step.key;
        EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), step.colour) << "key " << step.key;
    }
    // Sorting off: page10.png is entry 1, page 1 of the pictures.
    Press('S');
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 1, 4));
    // With every entry a page again, entry 1 is page 2 of 6.
    Press('P');
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 2, 6));
    EXPECT_EQ(Frame()->GetCurrentEntry(), 1);

    // On notes.txt, pictures only moves to the first page.
    ASSERT_TRUE(Frame()->MovePage(3));
    Press('P');
    // Entry 3 has no page in this view, so there is nothing to stay on, and the first picture in
    // archive order takes its place.
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 1, 4));
    EXPECT_EQ(Frame()->GetCurrentEntry(), 1);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kRed);
}

// A book with nothing to show still opens. Its title reads 1/0, the status bar says something, and
// turning the page fails. Switching the filter off brings both entries back without opening the
// book again.
TEST_F(EverydayFrameTest, BookWithoutPicturesHasNoPages)
{
    Frame()->SetViewSwitch(VIEW_PICTURES_ONLY, true);
    ASSERT_TRUE(Frame()->OpenArhiveFile(textOnly));
    EXPECT_EQ(Frame()->GetPageCount(), 0);
    EXPECT_EQ(Frame()->GetTitle(), Title("text-only.zip", 1, 0));
    EXPECT_NE(Status(), "");
    EXPECT_FALSE(Frame()->MovePage(1));
    Frame()->SetViewSwitch(VIEW_PICTURES_ONLY, false);
    EXPECT_EQ(Frame()->GetTitle(), Title("text-only.zip", 1, 2));
}

TEST_F(EverydayFrameTest, WheelDownTurnsForwardWhenAsked)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    ASSERT_TRUE(Frame()->MovePage(2));
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    // One notch towards the reader: a negative rotation is down, and 120 is the size of a notch.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(Frame()->GetCurrentPage(), 1);
    Frame()->SetViewSwitch(VIEW_WHEEL_DOWN_NEXT, true);
    Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(Frame()->GetCurrentPage(), 2);
    // Two notches up in one event still turn a single page, from 2 back to 1.
    wheel.m_wheelRotation = 240;
    Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_EQ(Frame()->GetCurrentPage(), 1);
}

// Q makes the page on show again with the smooth filter, and again bilinear.
TEST_F(EverydayFrameTest, SmoothShrinkingRemakesThePageOnShow)
{
    // The third argument leaves the pixels unset, since the loop writes every one of them. Black
    // and white alternate from pixel to pixel, so the result depends on how the filter mixes
    // neighbours.
    wxImage board(640, 480, false);
    for (int y = 0; y < board.GetHeight(); ++y)
        for (int x = 0; x < board.GetWidth(); ++x) {
            const unsigned char v = (x + y) % 2 ? 255 : 0;
            board.SetRGB(x, y, v, v, v);
        }
    const std::string png = gui::TempDir() + "/e-board.png";
    ASSERT_TRUE(board.SaveFile(png, wxBITMAP_TYPE_PNG));
    const std::string book = gui::MakeBook("board.zip", {{"board.png", png}});
    // Half the picture's size each way, so that the page is really shrunk; the setting is about
    // shrinking.
    ASSERT_TRUE(frame->SetCanvasClientSize(320, 240));
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    const wxSize size = Frame()->GetCanvas()->GetFitImage().GetSize();
    ASSERT_LT(size.x, 640);
    wxImage smooth;
    wxImage bilinear;
    // The expected pictures come from the two resizing functions directly, at the size the canvas
    // chose.
    ASSERT_TRUE(ResizeSmooth(board, smooth, size.x, size.y));
    ASSERT_TRUE(Resize(board, bilinear, size.x, size.y));
    // Polls, because the new copy need not be ready when the key press returns. Validity and size
    // are compared before the bytes, which keeps memcmp within both buffers.
    auto shows = [this](const wxImage& want) {
        return gui::WaitFor([this, &want] {
            const wxImage& fit = Frame()->GetCanvas()->GetFitImage();
            return fit.IsOk() && fit.GetSize() == want.GetSize() &&
                   memcmp(fit.GetData(), want.GetData(), size_t(want.GetWidth()) * want.GetHeight() * 3) == 0;
        });
    };
    EXPECT_TRUE(shows(bilinear));
    Press('Q');
    EXPECT_TRUE(Frame()->GetSettings().Get(VIEW_SMOOTH_SHRINK));
    EXPECT_TRUE(shows(smooth));
    Press('Q');
    EXPECT_FALSE(Frame()->GetSettings().Get(VIEW_SMOOTH_SHRINK));
    EXPECT_TRUE(shows(bilinear));
}

// View > Colour management makes the page on show again from its Adobe RGB
// profile, fitted and at real size, and plain again when it is turned off;
// a page whose profile lies about its size shows as decoded, and the status
// bar says why.
TEST_F(EverydayFrameTest, ColourManagementRemakesThePageOnShow)
{
    // Three different gradients give many mixed colours to convert. The largest values are 238,
    // 200 and 208, so none overflows a byte.
    wxImage source(120, 90, false);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            source.SetRGB(x, y, (unsigned char)(x * 2), (unsigned char)(200 - y), (unsigned char)(x + y));
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // One curve of gamma 563/256, about 2.2, serves all three channels, so it is freed once, after
    // the profile is closed.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &adobe, curves);
    const std::string icc = gui::TempDir() + "/e-adobe.icc";
    ASSERT_TRUE(cmsSaveProfileToFile(profile, icc.c_str()));
    cmsCloseProfile(profile);
    cmsFreeToneCurve(gamma);
    // The same profile claiming more bytes than it has.
    std::string lying;
    {
        std::ifstream in(icc, std::ios::binary);
        lying.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An ICC profile starts with a header of 128 bytes, so there must be more than that for the
    // profile to hold anything.
    ASSERT_GT(lying.size(), 128u);
    // The first four bytes of a profile are its size, highest byte first. Adding one to the second
    // byte claims 65536 bytes more than there are.
    lying[1] = char(lying[1] + 1);
    const std::string plain = gui::TempDir() + "/e-plain.png";
    const std::string page = gui::TempDir() + "/e-adobe.png";
    const std::string damaged = gui::TempDir() + "/e-lying.png";
    ASSERT_TRUE(source.SaveFile(plain, wxBITMAP_TYPE_PNG));
    ASSERT_EQ(std::system(("convert '" + plain + "' -profile '" + icc + "' '" + page + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert '" + plain + "' -profile '" + icc + "' '" + damaged + "'").c_str()), 0);
    // ImageMagick would not embed a profile it cannot read: the lie goes into
    // the file's chunk afterwards, its check sum made again.
    {
        std::ifstream in(damaged, std::ios::binary);
        // The extra parentheses keep the compiler from reading this line as the declaration of a
        // function.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = bytes.find("iCCP");
        ASSERT_NE(at, std::string::npos);
        // A PNG chunk is its length, its type, its data and a check sum, so the length is the four
        // bytes before the name, highest first. The casts stop bytes above 127 from turning
        // negative.
        const size_t length = size_t((unsigned char)bytes[at - 4]) << 24 | size_t((unsigned char)bytes[at - 3]) << 16 |
                              size_t((unsigned char)bytes[at - 2]) << 8 | (unsigned char)bytes[at - 1];
        // The chunk's data begins with a profile name that ends at a zero byte. The name is kept
        // and only what follows it is replaced.
        const size_t name = bytes.find('\0', at + 4);
        // compress needs room for the worst case and then sets `size` to the bytes it really used,
        // to which the buffer is cut afterwards.
        uLongf size = compressBound(uLong(lying.size()));
        std::string z(size, '\0');
        compress(reinterpret_cast<Bytef*>(&z[0]), &size, reinterpret_cast<const Bytef*>(lying.data()), uLong(lying.size()));
        z.resize(size);
        // The two zero bytes are the end of the name and the compression method, 0 for deflate.
        std::string data = bytes.substr(at + 4, name - at - 4) + std::string(2, '\0') + z;
        std::string chunk = "iCCP" + data;
        // The check sum covers the type and the data but not the length, so the type has to be in
        // front before it is taken.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
        std::string out = bytes.substr(0, at - 4);
        // Writes the number highest byte first, with shifts of 24, 16, 8 and 0. The check sum
        // below goes out the same way.
        for (int i = 3; i >= 0; --i)
            out += char(uint32_t(data.size()) >> (8 * i));
        out += chunk;
        for (int i = 3; i >= 0; --i)
            out += char(uint32_t(crc) >> (8 * i));
        // Goes on after the old chunk: four bytes of type, its old data and four bytes of check
        // sum.
        out += bytes.substr(at + 4 + length + 4);
        std::ofstream(damaged, std::ios::binary) << out;
    }
    const std::string book = gui::MakeBook("colours.zip", {{"1.png", page}, {"2.png", damaged}});
    // Decodes a file directly, with or without colour management, to get the picture the canvas is
    // expected to show. The decoder's message is not passed on; callers check the image.
    auto decoded = [](const std::string& path, bool managed) {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        wxImage image;
        std::string message;
        DecodeInThisProcess(image, bytes.data(), int(bytes.size()), message, EPictureKind::None, managed);
        return image;
    };
    const wxImage unmanaged = decoded(page, false);
    const wxImage managed = decoded(page, true);
    ASSERT_TRUE(unmanaged.IsOk());
    ASSERT_TRUE(managed.IsOk());
    // If both ways gave the same pixels, the comparisons below could not tell whether the switch
    // had done anything.
    ASSERT_NE(memcmp(unmanaged.GetData(), managed.GetData(), 120 * 90 * 3), 0);
    ASSERT_TRUE(frame->SetCanvasClientSize(100, 100));
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    const wxSize size = Frame()->GetCanvas()->GetFitImage().GetSize();
    ASSERT_TRUE(size.x > 0 && size.y > 0);
    // Shrinks with the plain filter, which is the one in force here since smooth shrinking is off
    // by default.
    auto fitted = [&size](wxImage picture) {
        wxImage fit;
        Resize(picture, fit, size.x, size.y);
        return fit;
    };
    auto same = [](const wxImage& a, const wxImage& b) {
        return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
               memcmp(a.GetData(), b.GetData(), size_t(a.GetWidth()) * a.GetHeight() * 3) == 0;
    };
    // Compares either the fitted copy or the full picture, and waits for it because the page may
    // be decoded again in the meantime.
    auto shows = [this, &same](const wxImage& want, bool fit) {
        return gui::WaitFor([this, &want, fit, &same] {
            return same(fit ? Frame()->GetCanvas()->GetFitImage() : Frame()->GetCanvas()->GetImage(), want);
        });
    };
    // Each call toggles the setting by sending the menu command that a click would send.
    auto menu = [this] {
        wxCommandEvent choose(wxEVT_MENU, ID_COLOUR_MANAGED);
        Frame()->GetEventHandler()->ProcessEvent(choose);
    };
    EXPECT_TRUE(shows(fitted(unmanaged), true));
    menu();
    EXPECT_TRUE(Frame()->GetSettings().Get(VIEW_COLOUR_MANAGED));
    EXPECT_TRUE(shows(fitted(managed), true));
    // Moves to real size while management is on, so the full picture must be the managed one, and
    // turning management off has to replace it too.
    Press('1');
    EXPECT_TRUE(shows(managed, false));
    menu();
    EXPECT_FALSE(Frame()->GetSettings().Get(VIEW_COLOUR_MANAGED));
    EXPECT_TRUE(shows(unmanaged, false));
    Press('0');
    // On again before the next page, since the damaged profile only matters when profiles are
    // used.
    menu();
    Press(WXK_SPACE);
    EXPECT_TRUE(shows(fitted(decoded(damaged, false)), true));
    EXPECT_TRUE(gui::WaitFor([this] { return !Status().empty(); }));
}

// Ends one frame and starts another on the same settings file, so the page can only come back
// through that file. The path is the test's own, away from the settings of other tests.
TEST_F(EverydayFrameTest, RememberedPageComesBackAfterARestart)
{
    const std::string conf = gui::TempDir() + "/remember/zk8v/zk8v.conf";
    Frame()->LoadSettings(conf);
    Frame()->SetViewSwitch(VIEW_REMEMBER_PAGE, true);
    Frame()->SetViewSwitch(VIEW_SORT_BY_NAME, true);
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    // In the sorted order 0, 3, 4, 2, 5, 1 index 4 is entry 5, which the title shows as page 5.
    ASSERT_TRUE(Frame()->MovePage(4)); // Page3.jpg, entry 5
    ASSERT_EQ(Frame()->GetCurrentEntry(), 5);
    frame.reset(); // the frame goes as at the end of the program

    frame.reset(new FrameHolder);
    Frame()->LoadSettings(conf);
    EXPECT_TRUE(Frame()->GetSettings().Get(VIEW_SORT_BY_NAME));
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    EXPECT_EQ(Frame()->GetCurrentEntry(), 5);
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 5, 6));
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kYellow);
    // The same entry also when the view changed since.
    Frame()->SetViewSwitch(VIEW_SORT_BY_NAME, false);
    Frame()->CloseFile();
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    // Entry 5 is page 6 in archive order. Had the page number been remembered instead, the book
    // would have opened on page 5.
    EXPECT_EQ(Frame()->GetTitle(), Title("zipped.zip", 6, 6));

    // Turned off, pages are forgotten.
    Frame()->SetViewSwitch(VIEW_REMEMBER_PAGE, false);
    Frame()->CloseFile();
    // Turning the switch off clears the pages stored before, not just those to come.
    EXPECT_EQ(ReadText(conf).find("[Pages]"), std::string::npos) << ReadText(conf);
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    EXPECT_EQ(Frame()->GetCurrentPage(), 0);
}

// A copy of a book is opened, deleted and then chosen from the recent list.
TEST_F(EverydayFrameTest, RecentBooksAndAMissingOne)
{
    const std::string conf = gui::TempDir() + "/recent/zk8v/zk8v.conf";
    Frame()->LoadSettings(conf);
    const std::string gone = gui::TempDir() + "/gone.zip";
    ASSERT_EQ(std::system(("cp '" + zipped + "' '" + gone + "'").c_str()), 0);
    ASSERT_TRUE(Frame()->OpenArhiveFile(gone));
    ASSERT_TRUE(Frame()->OpenArhiveFile(textOnly));
    ASSERT_EQ(Frame()->GetRecent().GetCount(), 2u);
    // The newest book comes first, so the deleted one is second, at index 1 and as File2 in the
    // settings file.
    EXPECT_EQ(Frame()->GetRecent().GetHistoryFile(0), textOnly);
    EXPECT_EQ(Frame()->GetRecent().GetHistoryFile(1), gone);
    EXPECT_NE(ReadText(conf).find("File2=" + gone), std::string::npos);

    // The second item of the recent list. The file is removed before the event is sent, so the
    // list still offers it.
    wxCommandEvent choose(wxEVT_MENU, wxID_FILE2);
    std::remove(gone.c_str());
    Frame()->GetEventHandler()->ProcessEvent(choose);
    // The missing book is named in the status bar and dropped from both the list and the file,
    // without adding to the messages the holder collects.
    EXPECT_NE(Status().Find("gone.zip"), wxNOT_FOUND);
    EXPECT_EQ(Frame()->GetRecent().GetCount(), 1u);
    EXPECT_EQ(ReadText(conf).find("gone.zip"), std::string::npos);
    EXPECT_EQ(Frame()->GetTitle(), Title("text-only.zip", 1, 2)) << "the open book stays";
    EXPECT_TRUE(frame->messages.empty());
}

TEST_F(EverydayFrameTest, PasswordFromTheStatusBarHint)
{
    if (encrypted.empty())
        GTEST_SKIP() << "Info-ZIP zip is missing";
    // Colour() reads the fitted copy, so the canvas has to be in fit mode.
    Frame()->GetCanvas()->SetFit2Window(1);
    // Opening succeeds although the page cannot be read yet. The status bar then names the need
    // and the key that meets it.
    ASSERT_TRUE(Frame()->OpenArhiveFile(encrypted));
    EXPECT_NE(Status().Find("needs a password"), wxNOT_FOUND) << Status();
    EXPECT_NE(Status().Find("Ctrl+P"), wxNOT_FOUND) << Status();

    // The result only says that a password was taken for the open book. Whether it is right shows
    // when the page is read again, so a wrong one returns true as well.
    ASSERT_TRUE(Frame()->ApplyPassword("wrong"));
    EXPECT_NE(Status().Find("password is wrong"), wxNOT_FOUND) << Status();
    ASSERT_TRUE(Frame()->ApplyPassword("s3cret"));
    EXPECT_EQ(Status(), "");
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kRed);
    Press(WXK_SPACE);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kBlue);

    // Gone with the book.
    Frame()->CloseFile();
    ASSERT_TRUE(Frame()->OpenArhiveFile(encrypted));
    // Closing the book drops its password, so opening it again asks anew.
    EXPECT_NE(Status().Find("needs a password"), wxNOT_FOUND) << Status();
    Frame()->CloseFile();
    // With no book open there is nothing to apply a password to.
    EXPECT_FALSE(Frame()->ApplyPassword("s3cret"));
}

TEST_F(EverydayFrameTest, UserKeyFiles)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(keyed));
    EXPECT_NE(Status().Find("needs the book's user key"), wxNOT_FOUND) << Status();
    EXPECT_NE(Status().Find("Ctrl+K"), wxNOT_FOUND) << Status();

    // Too short, a check sum that disagrees, and no such file: each is refused, and the status bar
    // names the file. The book stays open for the next attempt.
    for (const std::string& bad : {shortKeyFile, badCrcKeyFile, gui::TempDir() + "/no.key"}) {
        EXPECT_FALSE(Frame()->ApplyUserKeyFile(bad)) << bad;
        EXPECT_NE(Status().Find(bad), wxNOT_FOUND) << Status();
    }
    // The file passes as a key, so the call succeeds, and the mismatch is told only when the page
    // is read with it.
    ASSERT_TRUE(Frame()->ApplyUserKeyFile(wrongKeyFile));
    EXPECT_NE(Status().Find("does not fit"), wxNOT_FOUND) << Status();
    ASSERT_TRUE(Frame()->ApplyUserKeyFile(keyFile));
    EXPECT_EQ(Status(), "");
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kRed);
    Press(WXK_SPACE);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kGreen);

    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    EXPECT_FALSE(Frame()->ApplyUserKeyFile(keyFile)) << "a ZIP book takes no user key";
}

// Escape does nothing in a normal window and leaves full screen once F11 has entered it.
TEST_F(EverydayFrameTest, FullScreenAndBack)
{
    ASSERT_TRUE(Frame()->OpenArhiveFile(zipped));
    Press(WXK_ESCAPE);
    EXPECT_FALSE(Frame()->IsFullScreen());
    Press(WXK_F11);
    EXPECT_TRUE(Frame()->IsFullScreen());
    Press(WXK_ESCAPE);
    EXPECT_FALSE(Frame()->IsFullScreen());
}

// ---- The application's frame ----

TEST(EverydayApp, AddedMenuItems)
{
    SKIP_WITHOUT_DISPLAY();
    wxMenuBar* bar = gui::App()->GetFrame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    struct Item
    {
        int id;
        const char* label;
        bool check;
        int flags;
        // 0 stands for a command without a shortcut, whose flags are then not looked at.
        int key;
    } const items[] = {
        {ID_PASSWORD, "Password...", false, wxACCEL_CTRL, 'P'},
        {ID_USER_KEY, "User key file...", false, wxACCEL_CTRL, 'K'},
        {ID_SORT_BY_NAME, "Sort pages by name", true, wxACCEL_NORMAL, 'S'},
        {ID_PICTURES_ONLY, "Pictures only", true, wxACCEL_NORMAL, 'P'},
        {ID_REMEMBER_PAGE, "Remember page", true, 0, 0},
        {ID_WHEEL_DOWN_NEXT, "Wheel down turns forward", true, 0, 0},
        {ID_SMOOTH_SHRINK, "Smooth shrinking", true, wxACCEL_NORMAL, 'Q'},
        {ID_FULL_SCREEN, "Full screen", true, wxACCEL_NORMAL, WXK_F11},
        {ID_KEYS, "Keys", false, wxACCEL_NORMAL, WXK_F1},
    };
    for (const Item& want : items) {
        wxMenuItem* item = bar->FindItem(want.id);
        ASSERT_NE(item, nullptr) << want.label;
        EXPECT_EQ(item->GetItemLabelText(), want.label);
        EXPECT_EQ(item->IsCheckable(), want.check) << want.label;
        if (want.check) {
            // First page alone is on by default, so it could not be in this table with the other
            // switches.
            EXPECT_FALSE(item->IsChecked()) << want.label << ": off in a fresh configuration";
        }
        // GetAccel makes a new object for the caller to delete, or returns null when the item has
        // no shortcut.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (!want.key) {
            EXPECT_EQ(accel, nullptr) << want.label;
            continue;
        }
        ASSERT_NE(accel, nullptr) << want.label;
        EXPECT_EQ(accel->GetFlags(), want.flags) << want.label;
        EXPECT_EQ(accel->GetKeyCode(), want.key) << want.label;
    }
    EXPECT_NE(bar->FindMenuItem("File", "Open Recent"), wxNOT_FOUND);
}

// Loading settings has to update the check marks and the recent list of a menu bar that exists
// already. A switch with the bad value 2 stays off and is mentioned in the status bar.
TEST(EverydayApp, MenusShowTheSettingsRead)
{
    SKIP_WITHOUT_DISPLAY();
    MainFrame* frame = gui::App()->GetFrame();
    const std::string conf = gui::TempDir() + "/app/zk8v/zk8v.conf";
    ASSERT_EQ(std::system(("mkdir -p '" + gui::TempDir() + "/app/zk8v'").c_str()), 0);
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // loaded on the next line.
    std::ofstream(conf) << "[View]\nPicturesOnly=1\nWheelDownNext=2\n[Recent]\nFile1=/nowhere/a.zip\n";
    frame->LoadSettings(conf);
    wxMenuBar* bar = frame->GetMenuBar();
    EXPECT_TRUE(bar->IsChecked(ID_PICTURES_ONLY));
    EXPECT_FALSE(bar->IsChecked(ID_WHEEL_DOWN_NEXT));
    EXPECT_NE(frame->GetStatusBar()->GetStatusText(), "") << "the bad value is told";
    EXPECT_EQ(frame->GetRecent().GetCount(), 1u);

    // Back to the run's own fresh configuration.
    frame->LoadSettings(Settings::DefaultPath());
    EXPECT_FALSE(bar->IsChecked(ID_PICTURES_ONLY));
    // The frame belongs to the application and outlives this test, so the message is cleared along
    // with the settings.
    frame->SetStatusText("");
}

} // namespace
