// Finding one's place in a book: the ComicInfo.xml reader, the bookmarks and
// their settings, and the book information text.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "BondZK8Writer.h"
#include "BookInfo.h"
#include "BookInfoDialog.h"
#include "Bookmarks.h"
#include "BookmarksDialog.h"
#include "CanvasWnd.h"
#include "ComicInfo.h"
#include "EntryReader.h"
#include "FindPlace.h"
#include "FitSize.h"
#include "GoToPageDialog.h"
#include "GuiSupport.h"
#include "LensPictures.h"
#include "RemoteArchive.h"
#include "Magnifier.h"
#include "MainFrame.h"
#include "Settings.h"

using gui::FrameHolder;

namespace
{

// Reserves the full length before appending, so the 300000 copies one test asks for do not make
// the string grow step by step. Zero times gives an empty string.
std::string Repeat(const std::string& text, size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each element is there for a reason: an entity in Series, spaces around Number, markup inside a
// CDATA title, a line break in Summary, a Writer inside a comment, and a Colorist that is not
// among the fields read. The Page elements mix a usable DoublePage, spelt "true" or "1", with ones
// to be left out. Other tests store the same text in books and count its eleven fields, so adding
// or removing one changes their numbers too.
const char kFullComicInfo[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "  <Series>Night &amp; Day</Series>\n"
    "  <Number> 7 </Number>\n"
    "  <Title><![CDATA[The <Long> Walk]]></Title>\n"
    "  <Writer>A. Writer</Writer>\n"
    "  <Penciller>B. Pencil</Penciller>\n"
    "  <Publisher>Small Press</Publisher>\n"
    "  <Year>1999</Year>\n"
    "  <Summary>Two lines\nof summary.</Summary>\n"
    "  <PageCount>3</PageCount>\n"
    "  <LanguageISO>ja</LanguageISO>\n"
    "  <Manga>YesAndRightToLeft</Manga>\n"
    "  <!-- <Writer>not this one</Writer> -->\n"
    "  <Colorist>not shown</Colorist>\n"
    "  <Pages>\n"
    "    <Page Image=\"0\" Type=\"FrontCover\"/>\n"
    "    <Page Image=\"2\" DoublePage=\"true\"/>\n"
    "    <Page Image=\"1\" DoublePage=\"1\"/>\n"
    "    <Page Image=\"5\" DoublePage=\"false\"/>\n"
    "    <Page Image=\"-3\" DoublePage=\"true\"/>\n"
    "    <Page DoublePage=\"true\"/>\n"
    "  </Pages>\n"
    "</ComicInfo>\n";

TEST(ComicInfo, ReadsTheFieldsAndTheHints)
{
    ComicInfo info;
    // sizeof counts the terminating zero of the array, so one is taken off and the parser gets the
    // text alone.
    ASSERT_EQ(info.Parse(kFullComicInfo, sizeof kFullComicInfo - 1), ComicInfo::OK);
    // Ties each enumerator to its element name and to the value expected after parsing: " 7 "
    // loses its spaces, "&amp;" becomes "&", the CDATA text keeps its angle brackets, and Summary
    // keeps its line break.
    const struct
    {
        ComicInfo::Field field;
        const char* name;
        const char* value;
    } fields[] = {
        {ComicInfo::SERIES, "Series", "Night & Day"},
        {ComicInfo::NUMBER, "Number", "7"},
        {ComicInfo::TITLE, "Title", "The <Long> Walk"},
        {ComicInfo::WRITER, "Writer", "A. Writer"},
        {ComicInfo::PENCILLER, "Penciller", "B. Pencil"},
        {ComicInfo::PUBLISHER, "Publisher", "Small Press"},
        {ComicInfo::YEAR, "Year", "1999"},
        {ComicInfo::SUMMARY, "Summary", "Two lines\nof summary."},
        {ComicInfo::PAGE_COUNT, "PageCount", "3"},
        {ComicInfo::LANGUAGE, "LanguageISO", "ja"},
        {ComicInfo::MANGA, "Manga", "YesAndRightToLeft"},
    };
    // Writer must come out as "A. Writer", which also shows that the second Writer, inside the
    // comment, did not replace it.
    for (const auto& f : fields) {
        EXPECT_STREQ(ComicInfo::FieldName(f.field), f.name);
        EXPECT_EQ(info.Get(f.field), wxString::FromUTF8(f.value)) << f.name;
    }
    EXPECT_TRUE(info.RightToLeft());
    // The file names image 2 before image 1, yet the list is expected in ascending order. Image 5
    // is left out for its "false", image -3 for being negative, and the last Page for having no
    // Image at all.
    EXPECT_EQ(info.DoublePages(), (std::vector<int>{1, 2}));

    // The hint needs the whole word, in either case: a plain "Yes" marks a manga but does not turn
    // the reading direction.
    struct Case
    {
        const char* manga;
        bool rightToLeft;
    } const mangas[] = {{"YesAndRightToLeft", true}, {"yesandrighttoleft", true}, {"Yes", false},
                        {"No", false},               {"", false}};
    // The object filled above is parsed into again on purpose. Its Series and double pages must be
    // gone after each Parse, or the hints of one book would carry over to the next.
    for (const Case& c : mangas) {
        const std::string text = std::string("<ComicInfo><Manga>") + c.manga + "</Manga></ComicInfo>";
        ASSERT_EQ(info.Parse(text.data(), text.size()), ComicInfo::OK) << c.manga;
        EXPECT_EQ(info.RightToLeft(), c.rightToLeft) << c.manga;
        EXPECT_TRUE(info.Get(ComicInfo::SERIES).empty()) << "a second parse starts afresh";
        EXPECT_TRUE(info.DoublePages().empty());
    }

    const std::string longSummary = "<ComicInfo><Summary>" + std::string(5000, 's') + "</Summary></ComicInfo>";
    ASSERT_EQ(info.Parse(longSummary.data(), longSummary.size()), ComicInfo::OK);
    // Of the 5000 letters the first 4096 are kept and an ellipsis is added, so the value is 4097
    // characters long.
    EXPECT_EQ(info.Get(ComicInfo::SUMMARY), wxString(4096, 's') + wxString::FromUTF8("\u2026"));
}

TEST(ComicInfo, HostileFilesAreRefusedWithTheirCode)
{
    // Expanded, &c; would be ten times &b;, which is ten times &a;, which is ten letters: 1000
    // characters. The expected code is DOCTYPE, so the file is turned down for declaring a
    // document type at all, not for how large the text would grow.
    const std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE ComicInfo [\n"
                               " <!ENTITY a \"aaaaaaaaaa\">\n <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                               " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                               "<ComicInfo><Title>&c;</Title></ComicInfo>";
    const std::string external = "<!DOCTYPE ComicInfo SYSTEM \"file:///etc/passwd\"><ComicInfo/>";
    // The tags balance here, so depth is the one thing wrong with the text.
    const std::string deep = "<ComicInfo>" + Repeat("<a>", 100000) + Repeat("</a>", 100000) + "</ComicInfo>";
    // Comes to 900011 bytes and is expected to fail for its depth, not for its size or its missing
    // end tags: the depth limit has to be met before the end of the text is.
    const std::string unclosed = "<ComicInfo>" + Repeat("<a>", 300000);
    // Fifteen nested elements. Inside the root they reach level 16, which is the last one allowed;
    // with one more element around them they reach 17.
    const std::string depth16 = Repeat("<a>", 15) + Repeat("</a>", 15);
    // The spaces alone already fill kMaxBytes, so the tags around them push the text over the
    // limit.
    const std::string padded = "<ComicInfo><Summary>" + std::string(ComicInfo::kMaxBytes, ' ') + "</Summary></ComicInfo>";
    // The length is given because the text holds zero bytes, and a string built from the bare
    // literal would end at the first of them. It is 2 bytes of byte order mark and 12 characters
    // of 2 bytes each, 26 in all.
    const std::string utf16("\xFF\xFE<\0C\0o\0m\0i\0c\0I\0n\0f\0o\0/\0>\0", 26);
    // The code matters as much as the refusal, since the message for the user is looked up by it.
    // The cases expecting OK guard the other side: 16 levels pass, and markup inside comments,
    // CDATA sections and processing instructions counts neither as a document type nor as depth.
    struct Case
    {
        const char* what;
        std::string text;
        ComicInfo::Status status;
    } const cases[] = {
        {"plain text", "this is no XML", ComicInfo::NOT_XML},
        {"empty", "", ComicInfo::NOT_XML},
        {"entity expansion", laughs, ComicInfo::DOCTYPE},
        {"external document type", external, ComicInfo::DOCTYPE},
        {"undeclared entity", "<ComicInfo><Title>&xxe;</Title></ComicInfo>", ComicInfo::NOT_XML},
        {"nesting 100000 deep", deep, ComicInfo::TOO_DEEP},
        {"never closed", unclosed, ComicInfo::TOO_DEEP},
        {"closed before opened", "</a></a><ComicInfo></ComicInfo>", ComicInfo::NOT_XML},
        {"unterminated tag", "<ComicInfo><Title x=\"", ComicInfo::NOT_XML},
        {"over 1 MB", padded, ComicInfo::TOO_LARGE},
        {"UTF-16", utf16, ComicInfo::NOT_XML},
        {"another root", "<Book><Title>x</Title></Book>", ComicInfo::WRONG_ROOT},
        {"16 levels", "<ComicInfo>" + depth16 + "</ComicInfo>", ComicInfo::OK},
        {"17 levels", "<ComicInfo><b>" + depth16 + "</b></ComicInfo>", ComicInfo::TOO_DEEP},
        {"markup in comments and sections", "<ComicInfo><!-- <!DOCTYPE x> --><Title><![CDATA[<a><b>]]></Title>"
                                            "<?pi <c>?></ComicInfo>",
         ComicInfo::OK},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so that no status or hint is left from the one before.
        ComicInfo info;
        EXPECT_EQ(info.Parse(c.text.data(), c.text.size()), c.status) << c.what;
        EXPECT_EQ(info.GetStatus(), c.status) << c.what;
        // Holds for the accepted cases as well, because none of the texts has a Manga element.
        EXPECT_FALSE(info.RightToLeft()) << c.what;
        // Compares two truths: the sentence is empty exactly when the status is OK, so each
        // refusal used here has something to show the user.
        EXPECT_EQ(ComicInfo::StatusText(c.status).empty(), c.status == ComicInfo::OK) << c.what;
    }
}

TEST(ComicInfo, OnlyATopLevelEntryCounts)
{
    // The number is the position of the entry in the list, or -1 when none counts. Upper and lower
    // case are alike, a path with either kind of slash is refused, and the name has to match as a
    // whole: neither a prefix nor a suffix is allowed.
    struct Case
    {
        std::vector<const wchar_t*> names;
        int found;
    } const cases[] = {
        {{L"001.jpg", L"ComicInfo.xml"}, 1},
        {{L"comicinfo.XML", L"001.jpg"}, 0},
        {{L"book\\ComicInfo.xml", L"001.jpg"}, -1},
        {{L"book/ComicInfo.xml"}, -1},
        {{L"ComicInfo.xml.bak", L"MyComicInfo.xml"}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        CKivFileInfoList list;
        for (const wchar_t* name : c.names) {
            SKivFileInfo* entry = new SKivFileInfo;
            entry->SetFileName(name, 0);
            list.Add(entry);
        }
        // The name list may be empty, and streaming a message must not touch its first element
        // then, so the message only tells that case apart.
        EXPECT_EQ(ComicInfo::FindEntry(&list), c.found) << (c.names.empty() ? "no entries" : "");
    }
    CKivFileInfoList folder;
    SKivFileInfo* entry = new SKivFileInfo;
    entry->SetFileName(L"ComicInfo.xml", 0);
    // The bit is added to the attributes the entry already has. With the right name and this bit
    // FindEntry has to pass it over, since a folder has no text to read.
    entry->attributes |= KIV_ATTR_FOLDER;
    folder.Add(entry);
    EXPECT_EQ(ComicInfo::FindEntry(&folder), -1) << "a folder of that name";
    EXPECT_EQ(ComicInfo::FindEntry(nullptr), -1);
}

// Books written by Python's zipfile: the entry is read through the reader.
TEST(ComicInfo, ReadFromTheBook)
{
    SKIP_WITHOUT_DISPLAY();
    const std::string picture = gui::WritePicture("ci-page.png", 8, 8, *wxRED);
    const std::string xml = gui::WriteBytes("ci.xml", kFullComicInfo);
    // Well-formed XML whose summary alone fills kMaxBytes. Stored in a book it must be refused for
    // its size, the same as when Parse is given such a text directly.
    const std::string big = gui::WriteBytes("ci-big.xml", "<ComicInfo><Summary>" +
                                                              std::string(ComicInfo::kMaxBytes, 'x') +
                                                              "</Summary></ComicInfo>");
    const std::string damaged = gui::WriteBytes("ci-bad.xml", "<ComicInfo><Title>");
    // ABSENT, UNREADABLE and the parser's own codes are told apart here: no top-level entry, an
    // entry that cannot be extracted, and an entry that was extracted but turned down.
    struct Case
    {
        const char* book;
        std::vector<gui::BookEntry> entries;
        // Index of the entry whose stored data is to be damaged, -1 for none. The 1 for ci-crc.cbz
        // is its ComicInfo.xml, so the picture before it stays whole.
        int corrupt;
        ComicInfo::Status status;
    } const cases[] = {
        {"ci-ok.cbz", {{"1.png", picture}, {"ComicInfo.xml", xml}}, -1, ComicInfo::OK},
        {"ci-none.cbz", {{"1.png", picture}, {"sub/ComicInfo.xml", xml}}, -1, ComicInfo::ABSENT},
        {"ci-big.cbz", {{"ComicInfo.xml", big}, {"1.png", picture}}, -1, ComicInfo::TOO_LARGE},
        {"ci-crc.cbz", {{"1.png", picture}, {"ComicInfo.xml", xml}}, 1, ComicInfo::UNREADABLE},
        {"ci-bad.cbz", {{"ComicInfo.xml", damaged}, {"1.png", picture}}, -1, ComicInfo::NOT_XML},
    };
    for (const Case& c : cases) {
        const std::string path = gui::MakeBook(c.book, c.entries, 0, c.corrupt);
        CRemoteArchive archive;
        ASSERT_TRUE(archive.Open(wxString::FromUTF8(path).wc_str())) << c.book;
        ComicInfo info;
        EXPECT_EQ(info.Read(archive.GetExtractor()), c.status) << c.book;
        // The file in the damaged book says YesAndRightToLeft too, so this also checks that a
        // failed read leaves no hint behind.
        EXPECT_EQ(info.RightToLeft(), c.status == ComicInfo::OK) << c.book;
    }
}

// ---- Bookmarks ----

TEST(Bookmarks, NewestFirstWithoutDoublesAndAtMostTheLimit)
{
    // Book and entry together make a bookmark; the page does not. Adding entry 3 of a.zip a second
    // time therefore moves it to the front and updates its page from 3 to 2, leaving a.zip entry
    // 3, a.zip entry 5 and b.zip entry 0, in that order.
    Bookmarks marks;
    marks.Add({"/b/a.zip", 3, 3});
    marks.Add({"/b/b.zip", 0, 0});
    marks.Add({"/b/a.zip", 5, 4});
    marks.Add({"/b/a.zip", 3, 2});
    ASSERT_EQ(marks.Get().size(), 3u);
    EXPECT_EQ(marks.Get()[0].entry, 3);
    EXPECT_EQ(marks.Get()[0].page, 2) << "the page as it was marked last";
    EXPECT_EQ(marks.Get()[1].entry, 5);
    EXPECT_EQ(marks.Get()[2].book, "/b/b.zip");
    // Remove takes a position, counted from 0 at the newest. Taking out position 1 drops entry 5
    // and leaves two bookmarks, so position 2 no longer exists and the second call reports false.
    EXPECT_TRUE(marks.Remove(1));
    EXPECT_FALSE(marks.Remove(2));
    ASSERT_EQ(marks.Get().size(), 2u);
    EXPECT_EQ(marks.Get()[1].book, "/b/b.zip");

    // The entries differ, so each Add makes a new bookmark and pushes the oldest off the end once
    // the list is full. Entries 599 down to 100 remain, which is 500, and the two bookmarks from
    // above are gone.
    for (int i = 0; i < 600; ++i)
        marks.Add({"/b/many.zip", i, i});
    ASSERT_EQ(marks.Get().size(), Bookmarks::kMax);
    EXPECT_EQ(marks.Get().front().entry, 599);
    EXPECT_EQ(marks.Get().back().entry, 100);
}

TEST(Bookmarks, SettingsTextRoundTripsAndRefusesDamage)
{
    // The path is the last part of the text and may hold spaces, so it has to be taken whole after
    // the two numbers. This one also ends in digits that look like another pair of numbers, and
    // has characters a settings file could treat as special.
    const wxString odd = wxString::FromUTF8("/books/a b=c%2F/Ünïcode $HOME #1 12 3.zip");
    for (const SBookmark& mark : {SBookmark{odd, 12, 3}, SBookmark{"/a.zip", 0, 0}}) {
        SBookmark back;
        ASSERT_TRUE(Bookmarks::FromText(Bookmarks::ToText(mark), &back)) << Bookmarks::ToText(mark);
        EXPECT_EQ(back.book, mark.book);
        EXPECT_EQ(back.entry, mark.entry);
        EXPECT_EQ(back.page, mark.page);
    }
    // Refused in turn: missing parts, an empty or relative path, a negative value in either place,
    // a word for a number, a number too large for an int, and a leading or doubled space. The
    // separators have to be exactly one space.
    for (const char* bad : {"", "12", "12 3", "12 3 ", "12 3 relative.zip", "-1 0 /a.zip", "1 -2 /a.zip",
                            "x 1 /a.zip", "99999999999 1 /a.zip", " 1 2 /a.zip", "1  2 /a.zip"}) {
        SBookmark mark;
        EXPECT_FALSE(Bookmarks::FromText(bad, &mark)) << bad;
    }
    // Pages are kept counted from 0 and shown counted from 1, so page 9 reads "page 10". The entry
    // number, 4, does not appear, and neither does the folder.
    EXPECT_EQ(Bookmarks::Label({"/books/Some Book.cbz", 4, 9}), "Some Book.cbz, page 10");
}

// Gives each test a directory of its own, named after the test, so that the settings file of one
// cannot be read by another.
class BookmarkSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        dir = gui::TempDir() + "/bookmarks-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        // The directory is removed first because a settings file left by an earlier run would be
        // loaded as if the test had written it. A failed assertion here keeps the test body from
        // running.
        ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
        path = dir + "/zk8v.conf";
    }
    std::string dir;
    std::string path;
};

TEST_F(BookmarkSettingsTest, SurviveAReloadNewestFirst)
{
    // Quotes, a backslash, an equals sign, a variable name and a space at the very end: each is
    // something that writing or reading a settings file could change, trim or expand. The path
    // must come back as it went in.
    const wxString odd = wxString::FromUTF8("/books/ spaced = \"quoted\" \\ ünï $HOME.zip ");
    {
        // This object is gone at the end of the block, so what the second one reports can come
        // only from the file.
        Settings settings;
        // A settings file that does not exist yet is no problem to report.
        EXPECT_EQ(settings.Load(path), "");
        EXPECT_TRUE(settings.GetBookmarks().Empty());
        Bookmarks marks;
        // The entries 0 to 509 make 510 different bookmarks, and the odd one added last makes 511.
        // The limit of 500 drops the eleven oldest, entries 0 to 10, so the list ends at entry 11.
        // Entry 509 belongs to book 5, since 509 % 7 is 5.
        for (int i = 0; i < 510; ++i)
            marks.Add({wxString::Format("/books/%d.zip", i % 7), i, i + 1});
        marks.Add({odd, 2, 1});
        settings.SetBookmarks(marks);
        // Saving has no call of its own here: setting the bookmarks is what gets them written, and
        // a failure would be picked up at this point.
        EXPECT_EQ(settings.TakeSaveProblem(), "");
    }
    Settings settings;
    EXPECT_EQ(settings.Load(path), "");
    const std::vector<SBookmark>& marks = settings.GetBookmarks().Get();
    ASSERT_EQ(marks.size(), Bookmarks::kMax);
    EXPECT_EQ(marks[0].book, odd);
    EXPECT_EQ(marks[0].entry, 2);
    EXPECT_EQ(marks[0].page, 1);
    EXPECT_EQ(marks[1].entry, 509);
    EXPECT_EQ(marks[1].book, "/books/5.zip");
    EXPECT_EQ(marks.back().entry, 11);
}

TEST_F(BookmarkSettingsTest, DamagedLinesAreSkippedAndTheRestRead)
{
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // Load reads it. Mark2 is damaged and the numbers 4 to 8 are missing; neither may end the
    // reading before Mark9.
    std::ofstream(path) << "[View]\nSortByName=1\nSlideshowSeconds=0.25\n"
                           "[Bookmarks]\nMark1=4 4 /a.zip\nMark2=oops\nMark3=7 1 /b.zip\nMark9=1 1 /c.zip\n";
    Settings settings;
    // Load both reports the damaged line and applies everything else. A non-empty result therefore
    // does not mean that the settings are unusable.
    EXPECT_NE(settings.Load(path), "");
    EXPECT_TRUE(settings.Get(VIEW_SORT_BY_NAME));
    EXPECT_DOUBLE_EQ(settings.GetSlideshowSeconds(), 0.25);
    const std::vector<SBookmark>& marks = settings.GetBookmarks().Get();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].book, "/a.zip");
    EXPECT_EQ(marks[1].book, "/b.zip");
    EXPECT_EQ(marks[2].book, "/c.zip");
}

TEST_F(BookmarkSettingsTest, SlideshowSecondsOutOfRangeKeepTheDefault)
{
    // A null value leaves the line out of the file and gives the default of 5 seconds without a
    // complaint. A value that is zero, negative, not a number, too large or no number at all gives
    // the same 5 seconds but is reported. Spaces around a good value do no harm.
    struct Case
    {
        const char* value;
        double seconds;
        bool problem;
    } const cases[] = {
        {nullptr, 5, false}, {"2", 2, false},   {" 1.5 ", 1.5, false}, {"0", 5, true},
        {"-3", 5, true},     {"nan", 5, true},  {"3601", 5, true},     {"soon", 5, true},
    };
    for (const Case& c : cases) {
        // Opening the file this way empties it first, so no case sees the value of the one before.
        std::ofstream(path) << "[View]\n" << (c.value ? std::string("SlideshowSeconds=") + c.value : "") << "\n";
        Settings settings;
        EXPECT_EQ(settings.Load(path).empty(), !c.problem) << (c.value ? c.value : "none");
        EXPECT_DOUBLE_EQ(settings.GetSlideshowSeconds(), c.seconds) << (c.value ? c.value : "none");
    }
}

// ---- Book information ----

const SBookInfoLine* FindLine(const std::vector<SBookInfoLine>& lines, const wxString& section,
                              const wxString& label)
{
    // Gives the first line that matches both texts. The pointer leads into the caller's vector and
    // is good only as long as that vector is neither changed nor destroyed.
    for (const SBookInfoLine& line : lines) {
        if (line.section == section && line.label == label)
            return &line;
    }
    // A line that is missing is an ordinary answer, not an error: a folder has no file size, for
    // example.
    return nullptr;
}

TEST(BookInfo, SizesReadAsBytesAndTheirUnit)
{
    // Below 1024 the bytes stand alone. Above, the value is divided by 1024 until a unit fits:
    // 1536000 bytes are 1500 KB or 1.46 MB, shown as 1.5 MB. TB is the largest unit, so 3 << 50
    // reads 3072.0 TB instead of moving on to another one.
    const struct
    {
        long long bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1024 bytes (1.0 KB)"},
        {1536000, "1536000 bytes (1.5 MB)"},
        {5LL << 40, "5497558138880 bytes (5.0 TB)"},
        {3LL << 50, "3377699720527872 bytes (3072.0 TB)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookInfo::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(BookInfo, LinesOfEachKindOfBook)
{
    SKIP_WITHOUT_DISPLAY();
    const std::string red = gui::WritePicture("bi-red.png", 8, 8, *wxRED);
    const std::string xml = gui::WriteBytes("bi.xml", kFullComicInfo);
    const std::string bad = gui::WriteBytes("bi-bad.xml", "<!DOCTYPE x><ComicInfo/>");

    // The texts are set in the writer's own BookInfo and have to be there before Write, which puts
    // them into the file together with the entries.
    CBondZK8Writer writer;
    writer.AddFile(L"1.png", red.c_str());
    writer.AddFile(L"2.png", red.c_str());
    writer.AddFile(L"ComicInfo.xml", xml.c_str());
    SBondFileInfo::SetText(writer.BookInfo().title, L"Zk8 Title");
    SBondFileInfo::SetText(writer.BookInfo().isbn, L"978-3-16-148410-0");
    SBondFileInfo::SetText(writer.BookInfo().writer, L"Zk8 Writer");
    SBondFileInfo::SetText(writer.BookInfo().owner, L"Owner Name");
    const std::string zk8 = gui::TempDir() + "/bi.zk8";
    ASSERT_TRUE(writer.Write(zk8.c_str())) << writer.GetErrorText();

    const std::string zip = gui::MakeBook("bi.zip", {{"1.png", red}, {"ComicInfo.xml", bad}});
    const std::string folder = gui::TempDir() + "/bi-folder";
    // The folder may be left from an earlier run: mkdir -p accepts that, and the copy replaces the
    // picture.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && cp '" + red + "' '" + folder + "/1.png'").c_str()), 0);

    // The two lists hold the label and value expected in each section; an empty list means that
    // the section must not appear. The number of entries includes ComicInfo.xml, so the ZK8 book
    // with two pictures has 3.
    struct Case
    {
        std::string path;
        const char* kind;
        int entries;
        std::vector<std::pair<const char*, const char*>> zk8;
        std::vector<std::pair<const char*, const char*>> comic;
    } const cases[] = {
        {zk8, "ZK8", 3,
         {{"Title", "Zk8 Title"}, {"ISBN", "978-3-16-148410-0"}, {"Writer", "Zk8 Writer"}, {"Owner", "Owner Name"}},
         {{"Series", "Night & Day"}, {"Title", "The <Long> Walk"}, {"Manga", "YesAndRightToLeft"},
          {"LanguageISO", "ja"}}},
        // A refused file is one line, the sentence for its code.
        {zip, "ZIP", 2, {}, {{"Ignored", nullptr}}},
        {folder, "folder", 1, {}, {}},
    };
    for (const Case& c : cases) {
        CRemoteArchive archive;
        ASSERT_TRUE(archive.Open(wxString::FromUTF8(c.path).wc_str())) << c.path;
        ComicInfo comic;
        // The result is not checked here. A book without the file and one with a refused file are
        // both among the cases, and the lines made from the object have to tell them apart.
        comic.Read(archive.GetExtractor());
        // The number of pages is passed in and comes back as it was given. One less than the
        // entries makes it differ from their number, so swapping the two would show; for the
        // folder with its single picture that gives 0.
        const std::vector<SBookInfoLine> lines =
            BookInfo::Lines(SBookFacts::Of(archive, wxString::FromUTF8(c.path), c.entries - 1, &comic));
        // Stands in a fixed text for a line that is not there, so that a missing line fails its
        // comparison with a readable message instead of following a null pointer.
        const auto value = [&](const char* section, const char* label) {
            const SBookInfoLine* line = FindLine(lines, section, label);
            return line ? line->value : wxString("(none)");
        };
        EXPECT_EQ(value("Book", "Kind"), Kiv_KindName(archive.GetKind())) << c.path;
        // Both names are lowered first, so the table is independent of how Kiv_KindName writes its
        // capitals.
        EXPECT_EQ(wxString(Kiv_KindName(archive.GetKind())).Lower(), wxString(c.kind).Lower());
        EXPECT_EQ(value("Book", "Path"), wxString::FromUTF8(c.path));
        EXPECT_EQ(value("Book", "Entries"), wxString::Format("%d", c.entries));
        EXPECT_EQ(value("Book", "Pages"), wxString::Format("%d", c.entries - 1));
        EXPECT_EQ(value("Book", "Encryption"), "none");
        if (archive.GetKind() == KIV_KIND_FOLDER) {
            EXPECT_EQ(value("Book", "File size"), "(none)");
        } else {
            // Opened at its end, the file gives its size as the read position. Only the start of
            // the line is compared, because a larger file has its size in a unit after the bytes.
            std::ifstream file(c.path, std::ios::binary | std::ios::ate);
            EXPECT_TRUE(value("Book", "File size").StartsWith(wxString::Format("%lld bytes", (long long)file.tellg())));
        }
        size_t zk8Lines = 0;
        size_t comicLines = 0;
        for (const SBookInfoLine& line : lines) {
            // A comparison adds 0 or 1, which counts the lines of each section in one pass over
            // the list.
            zk8Lines += line.section == "ZK8 book texts";
            comicLines += line.section == "ComicInfo.xml";
        }
        EXPECT_EQ(zk8Lines, c.zk8.size()) << c.path;
        for (const auto& text : c.zk8)
            EXPECT_EQ(value("ZK8 book texts", text.first), text.second) << text.first;
        // No expected fields means no lines. The ZIP book, which has expected fields but no ZK8
        // texts, gets the single line about the refused file. The ZK8 book gets one line for each
        // of the eleven fields in kFullComicInfo, though only four are compared by value.
        EXPECT_EQ(comicLines, c.comic.empty() ? 0u : (c.zk8.empty() ? 1u : 11u)) << c.path;
        // A null value marks the refused file, whose one line carries the sentence for DOCTYPE
        // instead of a field.
        for (const auto& field : c.comic)
            EXPECT_EQ(value("ComicInfo.xml", field.first),
                      field.second ? wxString::FromUTF8(field.second) : ComicInfo::StatusText(ComicInfo::DOCTYPE))
                << field.first;
    }
}

TEST(BookInfo, EncryptedEntriesAreCountedAndTheTextHasASectionEach)
{
    // The facts hold only a pointer to these texts, so they have to outlive the call to Lines.
    // Just the comment is filled in, and the expected text shows that empty ones get no line.
    SBondFileInfo texts;
    SBondFileInfo::SetText(texts.comment, L"a comment");
    SBookFacts facts;
    facts.kind = KIV_KIND_ZK8;
    facts.path = "/books/x.zk8";
    facts.fileSize = 2048;
    facts.entries = 5;
    facts.pages = 4;
    facts.encryptedEntries = 5;
    facts.zk8 = &texts;
    const std::vector<SBookInfoLine> lines = BookInfo::Lines(facts);
    EXPECT_EQ(FindLine(lines, "Book", "Encryption")->value, "5 of 5 entries need a password or a user key");
    // Compared as a whole, so the indentation of two spaces, the order of the lines and the empty
    // line between sections are all fixed here. No ComicInfo section follows, as the facts were
    // given none.
    EXPECT_EQ(BookInfo::Text(lines), "Book\n"
                                     "  Kind: ZK8\n"
                                     "  Path: /books/x.zk8\n"
                                     "  File size: 2048 bytes (2.0 KB)\n"
                                     "  Entries: 5\n"
                                     "  Pages: 4\n"
                                     "  Encryption: 5 of 5 entries need a password or a user key\n"
                                     "\n"
                                     "ZK8 book texts\n"
                                     "  Comment: a comment\n");
}

// ---- The frame's commands ----

const wxColour kPageColours[] = {
    wxColour(255, 0, 0), wxColour(0, 160, 0), wxColour(0, 0, 255), wxColour(240, 220, 0), wxColour(0, 200, 200),
};

// Answers the next modal dialog from inside its own event loop, then ends it
// with the id `answer` gives back.
void AnswerDialog(std::function<int(wxDialog*)> answer, int tries = 200)
{
    // The call is only queued here and runs when an event loop next turns, which is the dialog's
    // own loop once it is open. AnswerDialog must therefore come before the command that opens the
    // dialog. The function is copied into the queued call because its argument is gone by then;
    // what the caller captured by reference has to live until the dialog has ended.
    wxTheApp->CallAfter([answer, tries] {
        for (wxWindow* window : wxTopLevelWindows) {
            // The frame is among the top-level windows too; the cast gives null for it and for
            // anything else that is not a dialog.
            wxDialog* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog && dialog->IsModal()) {
                dialog->EndModal(answer(dialog));
                return;
            }
        }
        // The dialog may not be open yet at this turn of the loop, so the search queues itself
        // again with one try less. With the default that makes 201 looks, after which it gives up
        // quietly, so that a dialog that never opens does not keep it going for ever.
        if (tries > 0)
            AnswerDialog(answer, tries - 1);
    });
}

// The two books are made once for the whole suite, while each test gets a new frame and a settings
// file of its own. The tests drive the frame through key events and menu commands and read the
// result from its status bar, its current page and the colour in the middle of the picture.
class FindPlaceFrameTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without an application object no pictures are made and the book names stay empty.
        if (!gui::App())
            return;
        std::vector<gui::BookEntry> entries;
        // Each page has a colour of its own, so the colour on show tells which page is really
        // drawn, apart from the page number the frame reports.
        for (size_t i = 0; i < 5; ++i) {
            const std::string name = "fp-" + std::to_string(i) + ".png";
            entries.push_back({name, gui::WritePicture(name, 64, 48, kPageColours[i])});
        }
        book = gui::MakeBook("fp-five.cbz", entries);
        // The ampersand in the name is for the bookmark menu, where a single one would mark a
        // shortcut letter.
        other = gui::MakeBook("fp-other & more.cbz", {entries[4], entries[3], entries[2]});
    }

    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        conf = gui::TempDir() + "/fp-" + testing::UnitTest::GetInstance()->current_test_info()->name() + "/zk8v.conf";
        // Bookmarks saved by an earlier run would otherwise be loaded into this one. The directory
        // itself is not created here.
        std::remove(conf.c_str());
        frame.reset(new FrameHolder);
        // Has to exist before a test calls Status(), which goes straight through the pointer to
        // it.
        Frame()->CreateStatusBar();
        Frame()->LoadSettings(conf);
    }
    void TearDown() override { frame.reset(); }

    MainFrame* Frame() { return frame->get(); }
    FindPlace& Find() { return Frame()->GetFindPlace(); }
    wxString Status() { return Frame()->GetStatusBar()->GetStatusText(); }
    wxColour Colour()
    {
        // The page on show is judged at its middle, away from edges that scaling could blend.
        const wxImage& fit = Frame()->GetCanvas()->GetFitImage();
        return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
    }
    void Press(int key, int modifiers = wxMOD_NONE)
    {
        // The event is handed to the canvas directly, so neither the keyboard focus nor the event
        // queue plays a part. It is handled before Press returns; a key that opens a modal dialog
        // returns only when that dialog has ended.
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        event.SetShiftDown((modifiers & wxMOD_SHIFT) != 0);
        Frame()->GetCanvas()->GetEventHandler()->ProcessEvent(event);
    }
    void Command(int id)
    {
        // Works like a chosen menu item but needs no menu, so a command can be tried in a frame
        // that has no menu bar.
        wxCommandEvent command(wxEVT_MENU, id);
        Frame()->GetEventHandler()->ProcessEvent(command);
    }

    std::unique_ptr<FrameHolder> frame;
    std::string conf;
    static std::string book, other;
};

std::string FindPlaceFrameTest::book, FindPlaceFrameTest::other;

TEST_F(FindPlaceFrameTest, GoToPageTypedOrClampedToTheNearestPage)
{
    // No answer is queued for this key press, so a dialog opening here would leave the test
    // waiting in its loop.
    Press('G');
    EXPECT_NE(Status(), "") << "no book: said so, no dialog";
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    // The text typed counts pages from 1, the expected page from 0. In the book of five, "99" ends
    // at the last page, 4, and "0" and "-7" at the first; all three are told to the user. "three"
    // is no number, so the page stays where it was, which is told as well. The cases build on each
    // other: each starts from the page the one before ended at.
    struct Case
    {
        int key;
        int modifiers;
        const char* typed; // null: Escape
        int page;
        bool told;
    } const cases[] = {
        {'G', wxMOD_NONE, "4", 3, false},       {'G', wxMOD_CONTROL, " 2 ", 1, false},
        {'G', wxMOD_NONE, "99", 4, true},       {'G', wxMOD_NONE, nullptr, 4, false},
        {'G', wxMOD_CONTROL, "0", 0, true},     {'G', wxMOD_NONE, "-7", 0, true},
        {'G', wxMOD_NONE, "3", 2, false},       {'G', wxMOD_NONE, "three", 2, true},
    };
    for (const Case& c : cases) {
        // Filled in by the answer while Press is still running, so it is complete when it is
        // compared. Left empty, it shows that the dialog never came.
        wxString shown;
        AnswerDialog([&](wxDialog* dialog) {
            GoToPageDialog* goTo = dynamic_cast<GoToPageDialog*>(dialog);
            if (!goTo)
                return int(wxID_CANCEL);
            // Read before a new text is set, since this is the number the dialog itself put there.
            shown = goTo->GetField()->GetValue();
            if (!c.typed)
                return int(wxID_CANCEL);
            goTo->GetField()->SetValue(c.typed);
            return int(wxID_OK);
        });
        const int before = Frame()->GetCurrentPage();
        // Emptied before the key, so that any text found afterwards comes from this case.
        Frame()->SetStatusText("");
        Press(c.key, c.modifiers);
        EXPECT_EQ(shown, wxString::Format("%d", before + 1)) << "the dialog starts at the page on show";
        EXPECT_EQ(Frame()->GetCurrentPage(), c.page) << (c.typed ? c.typed : "Escape");
        EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kPageColours[c.page]);
        EXPECT_EQ(Status() != "", c.told) << (c.typed ? c.typed : "Escape");
    }
    // The message stays when the page arrives after it, until the next turn.
    ASSERT_TRUE(Find().GoToPage(500));
    // Lets the page turned to arrive. Showing it must not wipe out the message, whereas the page
    // turn after it has to.
    gui::Pump(50);
    EXPECT_NE(Status(), "");
    Press(WXK_PAGEUP);
    EXPECT_EQ(Status(), "");
}

TEST_F(FindPlaceFrameTest, BookmarksSurviveARestartAndAMissingBookKeepsItsOwn)
{
    // A copy of its own that can be deleted later without taking away the book other tests use.
    const std::string moved = gui::TempDir() + "/fp-moved.cbz";
    ASSERT_EQ(std::system(("cp '" + other + "' '" + moved + "'").c_str()), 0);
    EXPECT_FALSE(Find().AddBookmark()) << "no book";
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    // Pages count from 0 here, so this is the page the menu later calls page 4.
    ASSERT_TRUE(Frame()->MovePage(3));
    Press('D', wxMOD_CONTROL);
    ASSERT_TRUE(Frame()->OpenArhiveFile(moved));
    ASSERT_TRUE(Frame()->MovePage(1));
    Press('D', wxMOD_CONTROL);
    ASSERT_TRUE(Frame()->OpenArhiveFile(other));
    Press('D', wxMOD_CONTROL);
    // The first frame has to be gone before the second one loads the same settings file, as it
    // would be after a restart.
    frame.reset();

    frame.reset(new FrameHolder);
    Frame()->CreateStatusBar();
    wxMenuBar* bar = new wxMenuBar;
    wxMenu* menu = new wxMenu;
    menu->Append(ID_ADD_BOOKMARK, "Add bookmark");
    bar->Append(menu, "Bookmarks");
    Frame()->SetMenuBar(bar);
    // The menu is handed over before the settings are loaded, and the bookmarks read from the file
    // then have to appear in it.
    Find().UseMenu(menu);
    Frame()->LoadSettings(conf);
    // A reference to the frame's own list, not a copy. It is looked at again after the bookmark
    // has been removed, and shows two then.
    const std::vector<SBookmark>& marks = Frame()->GetSettings().GetBookmarks().Get();
    ASSERT_EQ(marks.size(), 3u);
    // Newest first, the reverse of the order they were added in. The doubled ampersand is how a
    // menu label writes a plain one.
    const char* labels[] = {"fp-other && more.cbz, page 1", "fp-moved.cbz, page 2", "fp-five.cbz, page 4"};
    // Add bookmark, a separator, the bookmarks.
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(menu->FindItemByPosition(i + 2)->GetItemLabel(), labels[i]);

    // The command ids run on from ID_BOOKMARK_FIRST in the order of the list, so + 2 is the oldest
    // bookmark, page 3 of the five-page book.
    Command(ID_BOOKMARK_FIRST + 2);
    EXPECT_EQ(Frame()->GetDisplayName(), "fp-five.cbz");
    EXPECT_EQ(Frame()->GetCurrentPage(), 3);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kPageColours[3]);

    // The book of the second bookmark disappears behind the program's back. Choosing it names the
    // file in the status bar and opens no message box, and nothing else may change: not the open
    // book, and not the list, as the file may come back.
    std::remove(moved.c_str());
    Command(ID_BOOKMARK_FIRST + 1);
    EXPECT_NE(Status().Find("fp-moved.cbz"), wxNOT_FOUND);
    EXPECT_EQ(Frame()->GetDisplayName(), "fp-five.cbz") << "the open book stays";
    EXPECT_EQ(Frame()->GetSettings().GetBookmarks().Get().size(), 3u) << "the bookmark is kept";
    EXPECT_TRUE(frame->messages.empty());

    // Manage: the middle one removed.
    AnswerDialog([](wxDialog* dialog) {
        BookmarksDialog* manage = dynamic_cast<BookmarksDialog*>(dialog);
        // Rows are in the order of the bookmarks, so row 1 is the missing book. If the list is not
        // as expected, nothing is removed and the dialog is still closed, which leaves the failure
        // to the checks below.
        if (manage && manage->GetList()->GetItemCount() == 3) {
            manage->GetList()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            manage->RemoveSelected();
        }
        return int(wxID_CLOSE);
    });
    Command(ID_MANAGE_BOOKMARKS);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].book, wxString::FromUTF8(book));
    // Add bookmark, the separator and the two bookmarks left: the menu follows the list without
    // being rebuilt by the test.
    EXPECT_EQ(menu->GetMenuItemCount(), 4u);
    // Read by a separate object, so the removal is known to have reached the file and not just the
    // frame's copy.
    Settings again;
    again.Load(conf);
    EXPECT_EQ(again.GetBookmarks().Get().size(), 2u);
}

TEST_F(FindPlaceFrameTest, BookInformationOfAZK8BookWithComicInfo)
{
    const std::string red = gui::WritePicture("fp-info.png", 16, 16, kPageColours[0]);
    const std::string xml = gui::WriteBytes("fp-info.xml", kFullComicInfo);
    CBondZK8Writer writer;
    writer.AddFile(L"1.png", red.c_str());
    writer.AddFile(L"ComicInfo.xml", xml.c_str());
    SBondFileInfo::SetText(writer.BookInfo().title, L"Zk8 Title");
    SBondFileInfo::SetText(writer.BookInfo().publisher, L"Zk8 House");
    const std::string zk8 = gui::TempDir() + "/fp-info.zk8";
    ASSERT_TRUE(writer.Write(zk8.c_str())) << writer.GetErrorText();
    ASSERT_TRUE(Frame()->OpenArhiveFile(zk8));
    // The book is open before its ComicInfo.xml has been read. Without this wait the dialog could
    // be asked for its text while those lines are still to come.
    ASSERT_TRUE(gui::WaitFor([&] { return !Find().IsComicInfoDue(); }));
    wxString text;
    AnswerDialog([&](wxDialog* dialog) {
        if (BookInfoDialog* info = dynamic_cast<BookInfoDialog*>(dialog))
            text = info->GetText()->GetValue();
        return int(wxID_OK);
    });
    Press('I', wxMOD_CONTROL);
    // Looked for one by one within the text, so their order and the lines between them do not
    // matter. Both sources have a Title, and each keeps its own section. The page count is 2 with
    // a single picture, because ComicInfo.xml is counted too.
    for (const char* line : {"Kind: ZK8", "Entries: 2", "Pages: 2", "Encryption: none", "Title: Zk8 Title",
                             "Publisher: Zk8 House", "Series: Night & Day", "Manga: YesAndRightToLeft",
                             "Summary: Two lines\nof summary."}) {
        EXPECT_NE(text.Find(wxString::FromUTF8(line)), wxNOT_FOUND) << line << " in\n" << text;
    }
    EXPECT_NE(text.Find("Path: " + wxString::FromUTF8(zk8)), wxNOT_FOUND) << text;
    EXPECT_TRUE(Find().GetComicInfo().RightToLeft());

    // A hostile ComicInfo.xml: the book opens and the status bar says why
    // the file is ignored.
    const std::string hostile = gui::WriteBytes("fp-hostile.xml", "<ComicInfo>" + Repeat("<a>", 40) + "</ComicInfo>");
    const std::string zip = gui::MakeBook("fp-hostile.cbz", {{"1.png", red}, {"ComicInfo.xml", hostile}});
    ASSERT_TRUE(Frame()->OpenArhiveFile(zip));
    ASSERT_TRUE(gui::WaitFor([&] { return !Find().IsComicInfoDue(); }));
    EXPECT_EQ(Find().GetComicInfo().GetStatus(), ComicInfo::TOO_DEEP);
    EXPECT_EQ(Status(), ComicInfo::StatusText(ComicInfo::TOO_DEEP));
    EXPECT_PRED_FORMAT2(gui::ColourNear, Colour(), kPageColours[0]);
    // The message was set while the picture could still be on its way. Waiting until nothing is
    // outstanding shows that the picture's arrival did not clear it.
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled(); }));
    EXPECT_EQ(Status(), ComicInfo::StatusText(ComicInfo::TOO_DEEP)) << "kept when the page came";
}

// The book's reader hangs on its ComicInfo.xml: the book opens, the window
// goes on handling its events and pages turn; the file, read at last or
// failed, applies from then on.
TEST_F(FindPlaceFrameTest, ComicInfoIsReadWithoutHoldingUpTheWindow)
{
    // The smallest file with an effect one can see: read, it turns the frame right to left; not
    // read, it leaves the order alone.
    const std::string xml =
        gui::WriteBytes("fp-manga.xml", "<ComicInfo><Manga>YesAndRightToLeft</Manga></ComicInfo>");
    std::vector<gui::BookEntry> entries;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "fp-manga-" + std::to_string(i) + ".png";
        entries.push_back({name, gui::WritePicture(name, 64, 48, kPageColours[i])});
    }
    entries.push_back({"ComicInfo.xml", xml});
    const std::string manga = gui::MakeBook("fp-manga.cbz", entries);
    // The pages too are read on the reading thread.
    ASSERT_TRUE(Frame()->StartDecoders());
    EntryReader& reader = Frame()->GetEntryReader();
    // Long enough for the window to handle an event however loaded the
    // machine is.
    reader.SetProbe(EReaderOrder::ProbeHang, 8000);
    // The reader has been told to hang before the book opens, so the read of ComicInfo.xml meets
    // it. Opening must return all the same, with that read still due and the frame therefore not
    // settled.
    ASSERT_TRUE(Frame()->OpenArhiveFile(manga));
    EXPECT_TRUE(Find().IsComicInfoDue());
    EXPECT_FALSE(Frame()->IsSettled());
    // Makes sure the hang has begun. Checked any earlier, a window that goes on working would
    // prove nothing.
    ASSERT_TRUE(gui::WaitFor([&reader] { return reader.IsReading(); }));
    // Set by a call queued on the frame, which runs only if the window's event loop still turns
    // while the reader is stuck.
    bool handled = false;
    Frame()->CallAfter([&handled] { handled = true; });
    ASSERT_TRUE(gui::WaitFor([&handled] { return handled; }));
    ASSERT_TRUE(Frame()->MovePage(1));
    // The read is still hanging after the page turn, so the turn cannot have waited for it to end.
    EXPECT_TRUE(reader.IsReading());
    EXPECT_TRUE(Find().IsComicInfoDue());
    // The reads after the one hanging go as always.
    reader.SetProbe(EReaderOrder::Extract, 0);
    // The reader's time limit fails the read: the book reads as it would
    // without the file, at the page turned to.
    ASSERT_TRUE(gui::WaitFor([&] { return !Find().IsComicInfoDue(); }, 20000));
    // The failed read counts as an answer: it is no longer due, gives no hint, and does not move
    // the reader back from the page turned to in the meantime.
    EXPECT_EQ(Find().GetComicInfo().GetStatus(), ComicInfo::UNREADABLE);
    EXPECT_FALSE(Frame()->IsRightToLeft());
    EXPECT_EQ(Frame()->GetCurrentPage(), 1);
    // The page reads queued behind the failed one have to finish before the book is opened again,
    // so that the second opening starts from rest.
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled(); }, 20000));
    // Read: its hint applies.
    ASSERT_TRUE(Frame()->OpenArhiveFile(manga));
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled(); }, 20000));
    EXPECT_EQ(Find().GetComicInfo().GetStatus(), ComicInfo::OK);
    // The same book in the same frame, with the reader working: the order now changes, and the
    // status bar tells the user why.
    EXPECT_TRUE(Frame()->IsRightToLeft());
    EXPECT_NE(Status().Find("right to left"), wxNOT_FOUND) << Status();
}

TEST_F(FindPlaceFrameTest, SlideshowTurnsAtItsPaceAndStopsAtTheEndOrOnAKey)
{
    // SetUp names this directory without creating it, and an output stream does not create one
    // either.
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + conf + "')\"").c_str()), 0);
    std::ofstream(conf) << "[View]\nSlideshowSeconds=0.2\n";
    // SetUp loaded the settings before the file was there, so they have to be loaded again to take
    // the value up. 0.2 seconds become an interval of 200 milliseconds.
    Frame()->LoadSettings(conf);
    EXPECT_EQ(Find().SlideshowInterval(), 200);
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    ASSERT_TRUE(Frame()->MovePage(2));
    // Taken before the key, so the time measured includes the whole first interval.
    const wxLongLong start = wxGetLocalTimeMillis();
    Press(WXK_F5);
    EXPECT_TRUE(Find().IsSlideshowOn());
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->GetCurrentPage() == 3; }, 3000));
    const wxLongLong third = wxGetLocalTimeMillis();
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->GetCurrentPage() == 4; }, 3000));
    const wxLongLong fourth = wxGetLocalTimeMillis();
    // Not sooner than the interval asks, counted from the start: when the
    // third page was seen here is late by however long this thread waited.
    EXPECT_GE((third - start).ToLong(), 190);
    // Two intervals of 200 milliseconds with 10 to spare for the clocks; the check before it
    // allows the same for one. There is no upper bound, since a loaded machine may be late.
    EXPECT_GE((fourth - start).ToLong(), 390);
    // Reaching the last page does not end the slideshow at once; it is given time to find that no
    // page follows, and then says so in the status bar.
    ASSERT_TRUE(gui::WaitFor([&] { return !Find().IsSlideshowOn(); }, 3000)) << "stops at the last page";
    EXPECT_EQ(Frame()->GetCurrentPage(), 4);
    EXPECT_NE(Status(), "");

    ASSERT_TRUE(Frame()->MovePage(0));
    Command(ID_SLIDESHOW);
    ASSERT_TRUE(Find().IsSlideshowOn());
    Press('A');
    EXPECT_FALSE(Find().IsSlideshowOn());
    // More than two intervals, so a timer still running would have turned the page by now.
    gui::Pump(450);
    EXPECT_EQ(Frame()->GetCurrentPage(), 0) << "the key stopped it and did nothing else";
    Press(WXK_F5);
    ASSERT_TRUE(Find().IsSlideshowOn());
    // Page Down would normally turn the page. While the slideshow runs it is used up by stopping
    // it, so the page stays at 0.
    Press(WXK_PAGEDOWN);
    EXPECT_FALSE(Find().IsSlideshowOn());
    EXPECT_EQ(Frame()->GetCurrentPage(), 0);
}

TEST(Magnifier, LensIsThePictureAroundThePointAtTwiceItsSize)
{
    // 4 x 3, every pixel its own colour.
    wxImage picture(4, 3);
    // Red grows by 40 with each column and green by 60 with each row, so a colour found in the
    // lens tells exactly which pixel it came from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            picture.SetRGB(x, y, 10 + x * 40, 10 + y * 60, 7);
    const wxColour background(1, 2, 3);
    const wxImage lens = Magnifier::MakeLens(picture, wxPoint(1, 2), background);
    ASSERT_EQ(lens.GetSize(), wxSize(Magnifier::kSize, Magnifier::kSize));
    // The centre of the lens shows pixel (1, 2); each pixel covers 2 x 2.
    const int c = Magnifier::kSize / 2;
    // An offset from the centre is halved, rounding down, and added to (1, 2). So c + 4, c - 4
    // shows pixel (3, 0), which is 130, 10, 7. c + 6 would be column 4, c - 3 column -1 and c + 2
    // downwards row 3; all lie outside the 4 x 3 picture and show the background.
    const struct
    {
        int x, y;
        wxColour colour;
    } points[] = {
        {c, c, wxColour(50, 130, 7)},          {c + 1, c + 1, wxColour(50, 130, 7)},
        {c + 2, c, wxColour(90, 130, 7)},      {c - 1, c, wxColour(10, 130, 7)},
        {c + 4, c - 4, wxColour(130, 10, 7)},  {c + 6, c, background},
        {c, c + 2, background},                {c - 3, c, background},
        {0, 0, background},                    {c - 2, c - 4, wxColour(10, 10, 7)},
    };
    for (const auto& p : points)
        EXPECT_EQ(gui::PixelAt(lens, p.x, p.y), p.colour) << p.x << ", " << p.y;
}

// A picture larger than the window, striped one pixel wide on its left half:
// the fitted copy blurs the stripes, the lens shows them two pixels wide.
TEST_F(FindPlaceFrameTest, MagnifierShowsTheFullPictureUnderThePointer)
{
    // On the left half even columns are white and odd ones black; the right half is plain green. A
    // lens made from the fitted copy would show grey on the left.
    wxImage striped(1200, 900);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x) {
            const bool white = x < 600 && x % 2 == 0;
            striped.SetRGB(x, y, white ? 255 : 0, white ? 255 : (x < 600 ? 0 : 160), white ? 255 : 0);
        }
    const std::string path = gui::TempDir() + "/fp-striped.png";
    ASSERT_TRUE(striped.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
    const std::string striping = gui::MakeBook("fp-striped.cbz", {{"1.png", path}});
    // Exactly a third of the picture in both directions, so a point in the fitted picture times
    // three is the pixel under it, without rounding.
    ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
    ASSERT_TRUE(Frame()->OpenArhiveFile(striping));
    Press('L');
    Magnifier* magnifier = Find().GetMagnifier();
    ASSERT_NE(magnifier, nullptr);
    wxPoint origin;
    ASSERT_TRUE(Frame()->GetCanvas()->GetFitOrigin(&origin));
    // Over the stripes: picture x 300 (white), 301 (black). The lens stands
    // there at once and is filled when the decoder's picture comes.
    magnifier->Track(origin + wxPoint(100, 150));
    ASSERT_TRUE(magnifier->IsShown());
    ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); }));
    const wxImage& lens = magnifier->GetLens();
    const int c = Magnifier::kSize / 2;
    const wxColour white(255, 255, 255), black(0, 0, 0), green(0, 160, 0);
    // Offsets 0 and 1 show column 300, white, offsets 2 and 3 column 301, black, and so on in
    // pairs.
    for (int dx = 0; dx < 8; ++dx)
        EXPECT_EQ(gui::PixelAt(lens, c + dx, c), (dx / 2) % 2 == 0 ? white : black) << dx;
    // Over the green half.
    magnifier->Track(origin + wxPoint(300, 100));
    // No wait this time: the full picture is already held, so moving within it fills the lens
    // before Track returns. 300 times three is column 900, in the green half.
    EXPECT_EQ(gui::PixelAt(magnifier->GetLens(), c, c), green);
    // The position is the lens's upper left corner, half its size away from the pointer in both
    // directions.
    EXPECT_EQ(magnifier->GetPosition(), origin + wxPoint(300, 100) - wxPoint(c, c));
    // Off the picture: hidden.
    magnifier->Track(wxPoint(origin.x + 410, -5));
    EXPECT_FALSE(magnifier->IsShown());
    // The same key turns it off. GetMagnifier gives null from here on, so the pointer kept above
    // must not be used any more.
    Press('L');
    EXPECT_EQ(Find().GetMagnifier(), nullptr);
}

// The pages of quadrants the magnifier looks over.
const wxSize kQuadrantPage(200, 300);

// Where on the canvas a point of the page on show is, as fractions of it.
wxPoint CanvasPointOf(CanvasWnd* canvas, int part, double fx, double fy)
{
    // The rectangles are divided by the content scale before use, which turns the pixels of the
    // picture into the units mouse positions have. With a scale of 2, a page at 0 and 400 wide has
    // its first quarter at 50. The scroll position is then taken off, so that a zoomed page gives
    // the point where it now stands.
    wxRect rects[2];
    EXPECT_TRUE(canvas->GetPageRects(&rects[0], &rects[1]));
    const wxRect& rect = rects[part];
    const double scale = canvas->GetContentScaleFactor();
    return canvas->CalcScrolledPosition(
        wxPoint(int((rect.x + fx * rect.width) / scale), int((rect.y + fy * rect.height) / scale)));
}

// Two pages, fit width, zoom, rotation and real size: the lens shows the
// page under the pointer, from the right page of a spread, turned as the
// view is. Continuous scroll refuses it and says so.
TEST_F(FindPlaceFrameTest, MagnifierShowsThePageUnderThePointerInEveryMode)
{
    const wxColour red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
    const wxColour cyan(0, 255, 255), magenta(255, 0, 255), white(255, 255, 255), black(0, 0, 0);
    // In the order top left, top right, bottom left, bottom right. The two pages of the spread
    // share no colour, so one sample tells both the page and the quadrant.
    const wxColour earlier[4] = {red, green, blue, yellow};
    const wxColour later[4] = {cyan, magenta, white, black};
    const std::string pages =
        gui::MakeBook("fp-quadrants.cbz", {{"1.png", gui::WriteQuadrants("fp-q0.png", later, kQuadrantPage)},
                                           {"2.png", gui::WriteQuadrants("fp-q1.png", earlier, kQuadrantPage)},
                                           {"3.png", gui::WriteQuadrants("fp-q2.png", later, kQuadrantPage)}});
    ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
    ASSERT_TRUE(Frame()->OpenArhiveFile(pages));
    CanvasWnd* canvas = Frame()->GetCanvas();
    // Pictures for a new mode are made once the canvas is on screen.
    ASSERT_TRUE(gui::WaitFor([canvas] { return canvas->IsPainted(); }));
    // Two pages at a time, then one turn. The first page stands alone, so the spread is made of
    // pages 2 and 3, as the title has to confirm before the cases below make sense.
    Press('D');
    Press(WXK_PAGEDOWN);
    ASSERT_EQ(Frame()->GetTitle(), "fp-quadrants.cbz (2-3/3) - ZK8 Viewer");
    Press('L');
    Magnifier* magnifier = Find().GetMagnifier();
    ASSERT_NE(magnifier, nullptr);
    // The keys add up: each case runs in the mode the earlier ones left. From 'R' on the pages are
    // turned clockwise, so the top left of the view shows what was bottom left, blue on the
    // earlier page, and the top right shows the former top left, cyan on the later one. At the
    // bottom left is the former bottom right, black.
    struct Case
    {
        const char* what;
        int key;         // pressed first; 0: none
        bool onLater;    // the pointer over the later page
        double fx, fy;   // where, in that page's part of the view
        wxColour colour; // in the middle of the lens
    } const cases[] = {
        {"two pages, the earlier one", 0, false, 0.25, 0.25, red},
        {"two pages, the later one", 0, true, 0.75, 0.25, magenta},
        {"fit width", 'W', true, 0.25, 0.3, cyan},
        {"zoomed", '+', false, 0.75, 0.4, green},
        {"turned clockwise", 'R', false, 0.25, 0.25, blue},
        {"turned, the later page", 0, true, 0.75, 0.25, cyan},
        {"turned, real size", '1', true, 0.25, 0.75, black},
        {"turned, right to left", 'M', false, 0.75, 0.75, green},
    };
    const int c = Magnifier::kSize / 2;
    for (const Case& k : cases) {
        if (k.key)
            Press(k.key);
        // Lets the view take up the new mode before the page rectangles are asked for; the ones
        // from before the key would put the pointer in the wrong place.
        gui::Pump();
        magnifier->Track(CanvasPointOf(canvas, k.onLater ? 1 : 0, k.fx, k.fy));
        ASSERT_TRUE(magnifier->IsShown()) << k.what;
        ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); })) << k.what;
        EXPECT_PRED_FORMAT2(gui::ColourNear, gui::PixelAt(magnifier->GetLens(), c, c), k.colour) << k.what;
    }
    Press('R', wxMOD_SHIFT);
    Press('L');
    EXPECT_EQ(Find().GetMagnifier(), nullptr);
    Press('C');
    // In continuous scroll the key makes no magnifier and leaves a message in its place.
    Press('L');
    EXPECT_EQ(Find().GetMagnifier(), nullptr);
    EXPECT_NE(Status(), "");
    Press('C');
}

// A page larger than the window may hold stays with its decoder: the lens
// is made of the pieces it lies over, cut by that decoder, and the window
// holds those pieces only.
TEST_F(FindPlaceFrameTest, MagnifierOverAHugePageHoldsOnlyPiecesOfIt)
{
    const wxColour red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), yellow(255, 255, 0);
    const wxColour quadrants[4] = {red, green, blue, yellow};
    const wxSize size(4200, 4200);
    // Guards the test itself: 4200 x 4200 is 17640000 pixels, and if the limit were raised above
    // that, the page would be held whole and no pieces would be used.
    ASSERT_GT(int64_t(size.x) * size.y, kMaxViewCopyPixels);
    const std::string huge =
        gui::MakeBook("fp-huge.cbz", {{"1.png", gui::WriteQuadrants("fp-huge.png", quadrants, size)}});
    // The page is refitted through the decoders when the window resizes.
    ASSERT_TRUE(Frame()->StartDecoders());
    ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
    ASSERT_TRUE(Frame()->OpenArhiveFile(huge));
    CanvasWnd* canvas = Frame()->GetCanvas();
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled() && canvas->IsPainted(); }, 20000));
    Press('L');
    Magnifier* magnifier = Find().GetMagnifier();
    ASSERT_NE(magnifier, nullptr);
    // A reference to the pictures the frame holds, so their size can be followed through the whole
    // test, to the end when the lens is closed.
    const LensPictures& pictures = Find().GetLensPictures();
    // Three bytes for each pixel of a full square piece. Pieces at the border may be smaller, so
    // the checks use it as an upper bound.
    const size_t pieceBytes = size_t(LensPictures::kPieceSide) * LensPictures::kPieceSide * 3;
    const int last = Magnifier::kSize - 1;
    // Over the middle the lens lies over four pieces, one in each quadrant.
    magnifier->Track(CanvasPointOf(canvas, 0, 0.5, 0.5));
    ASSERT_TRUE(magnifier->IsShown());
    ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); }, 20000));
    const wxImage& lens = magnifier->GetLens();
    // The four corners of the lens come from four different quadrants, so the pieces must have
    // been joined in the right places.
    EXPECT_EQ(gui::PixelAt(lens, 0, 0), red);
    EXPECT_EQ(gui::PixelAt(lens, last, 0), green);
    EXPECT_EQ(gui::PixelAt(lens, 0, last), blue);
    EXPECT_EQ(gui::PixelAt(lens, last, last), yellow);
    EXPECT_GT(pictures.GetBytes(), 0u);
    EXPECT_LE(pictures.GetBytes(), 4 * pieceBytes);
    // Across the page, the pieces kept stay within their number, and they
    // come from the entry read once.
    const unsigned reads = Frame()->GetEntryReader().GetReadCount();
    // Ten stops along the diagonal from 0.05 to 0.95. None lies on the middle itself, where the
    // colour would be open: up to 0.45 it is red, from 0.55 yellow.
    for (double f = 0.05; f < 1; f += 0.1) {
        magnifier->Track(CanvasPointOf(canvas, 0, f, f));
        ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); }, 20000)) << f;
        const int c = Magnifier::kSize / 2;
        EXPECT_EQ(gui::PixelAt(magnifier->GetLens(), c, c), f < 0.5 ? red : yellow) << f;
    }
    EXPECT_LE(pictures.GetBytes(), LensPictures::kMaxPieces * pieceBytes);
    // All the new pieces were cut without going back to the book: the count is the same as before
    // the first stop.
    EXPECT_EQ(Frame()->GetEntryReader().GetReadCount(), reads);
    // Refitted to another area, the page keeps its pieces: the lens needs
    // no new ones where it was.
    const unsigned serial = canvas->GetPictureSerial();
    ASSERT_TRUE(frame->SetCanvasClientSize(500, 400));
    // The serial has to change as well, because the frame could still look settled in the moment
    // before the resize is taken up.
    ASSERT_TRUE(gui::WaitFor([&] { return canvas->GetPictureSerial() != serial && Frame()->IsSettled(); }, 20000));
    magnifier->Track(CanvasPointOf(canvas, 0, 0.95, 0.95));
    // Checked straight after Track, with no turn of the event loop between. The pieces under 0.95
    // were fetched at the last stop above and must still be there after the refit.
    EXPECT_FALSE(magnifier->IsWaiting());
    EXPECT_EQ(gui::PixelAt(magnifier->GetLens(), Magnifier::kSize / 2, Magnifier::kSize / 2), yellow);
    Press('L');
    // Turning the magnifier off lets go of every piece, so the memory is held only while the lens
    // is in use.
    EXPECT_EQ(pictures.GetBytes(), 0u);
}

// The book's reader hangs: the lens stands over the page at once, empty, and
// the window goes on handling its events while the picture's entry is read.
TEST_F(FindPlaceFrameTest, MagnifierNeverWaitsForAHangingReader)
{
    ASSERT_TRUE(frame->SetCanvasClientSize(400, 300));
    ASSERT_TRUE(Frame()->OpenArhiveFile(book));
    // The page itself must have come before the reader is made to hang, so that the read for the
    // lens is the one that gets stuck.
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled(); }));
    EntryReader& reader = Frame()->GetEntryReader();
    // Long enough for the window to handle an event however loaded the
    // machine is.
    reader.SetProbe(EReaderOrder::ProbeHang, 8000);
    Press('L');
    Magnifier* magnifier = Find().GetMagnifier();
    ASSERT_NE(magnifier, nullptr);
    magnifier->Track(CanvasPointOf(Frame()->GetCanvas(), 0, 0.5, 0.5));
    // Shown and waiting at the same time: Track returned although the picture for the lens is not
    // there yet.
    EXPECT_TRUE(magnifier->IsShown());
    EXPECT_TRUE(magnifier->IsWaiting());
    ASSERT_TRUE(gui::WaitFor([&reader] { return reader.IsReading(); }));
    // The queued call runs only when the event loop does. Still reading and still waiting
    // afterwards, the lens has held nothing up.
    bool handled = false;
    Frame()->CallAfter([&handled] { handled = true; });
    ASSERT_TRUE(gui::WaitFor([&handled] { return handled; }));
    EXPECT_TRUE(reader.IsReading());
    EXPECT_TRUE(magnifier->IsWaiting());
    // The read fails at the reader's time limit: no picture, no lens.
    ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); }, 20000));
    // A read that fails ends the waiting as a finished one does, but with nothing to show the lens
    // is hidden instead of staying empty over the page.
    EXPECT_FALSE(magnifier->IsShown());
    reader.SetProbe(EReaderOrder::Extract, 0);
    // The next page's picture comes as always.
    Press(WXK_PAGEDOWN);
    // After the turn the lens needs another entry, and the one failed read must not keep it from
    // getting that. The colour in its middle, that of page 1, shows that it did.
    ASSERT_TRUE(gui::WaitFor([&] { return Frame()->IsSettled(); }, 20000));
    gui::Pump();
    magnifier->Track(CanvasPointOf(Frame()->GetCanvas(), 0, 0.5, 0.5));
    ASSERT_TRUE(gui::WaitFor([magnifier] { return !magnifier->IsWaiting(); }));
    ASSERT_TRUE(magnifier->IsShown());
    EXPECT_EQ(gui::PixelAt(magnifier->GetLens(), Magnifier::kSize / 2, Magnifier::kSize / 2), kPageColours[1]);
    Press('L');
}

} // namespace
