// The frame opening books of the kinds read through libarchive and folders
// of pictures, as the command line, the dialogs and a drop hand them over:
// the first page shows, paging moves on to the next picture.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/arrstr.h>
#include <wx/filedlg.h>

#include "ArchiveTestKit.h"
#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "KivPictureKinds.h"
#include "MainFrame.h"

namespace {

// Three colours that differ strongly from one another, so a tolerant comparison still tells one
// page from the next.
const wxColour kRed(255, 0, 0);
const wxColour kGreen(0, 255, 0);
const wxColour kBlue(0, 0, 255);

// Takes the pixel at the middle of the fitted picture. The test pages are written in a single
// colour, so one pixel away from the scaled edges tells which page is on show.
wxColour Shown(MainFrame* frame)
{
    const wxImage& fit = frame->GetCanvas()->GetFitImage();
    return gui::PixelAt(fit, fit.GetWidth() / 2, fit.GetHeight() / 2);
}

// The command sits in its own parentheses so that the change of folder guards all of it and the
// redirection silences all of it, even when it is a chain such as "cd pages && 7z ...". Only exit
// status 0 counts as success.
bool RunInTemp(const std::string& command)
{
    return std::system(("cd '" + gui::TempDir() + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Asks the shell, whose "command -v" finds builtins as well as programs on the path. That is how
// the folder case, with "true" as its tool, passes this check without needing an archiver.
bool Has(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct KindCase
{
    // Goes into the test name, with spaces turned into underscores, so two rows must not share a
    // label.
    const char* label;
    const char* tool;
    const char* command; // run in the test folder; the pages are in pages/
    // Relative to the test folder. It is also the display name the frame must report, so it has to
    // be a bare name without a folder part.
    const char* book;
};

// The pages a.png (red), b.bmp (green), c.png (blue), in this order.
const KindCase kCases[] = {
    {"cb7", "7z", "cd pages && 7z a -bd ../book.cb7 a.png b.bmp c.png", "book.cb7"},
    {"solid cb7 LZMA2", "7z", "cd pages && 7z a -bd -m0=LZMA2 -ms=on ../solid.cb7 a.png b.bmp c.png", "solid.cb7"},
    {"cbt", "bsdtar", "bsdtar -cf book.cbt -C pages a.png b.bmp c.png", "book.cbt"},
    {"tar xz", "bsdtar", "bsdtar -cJf book.tar.xz -C pages a.png b.bmp c.png", "book.tar.xz"},
    {"lzh", "lha", "cd pages && lha aq ../book.lzh a.png b.bmp c.png", "book.lzh"},
    {"cab", "gcab", "cd pages && gcab -c -z ../book.cab a.png b.bmp c.png", "book.cab"},
    {"iso", "genisoimage", "genisoimage -quiet -R -J -o book.iso pages", "book.iso"},
    {"cbz bzip2", "7z", "cd pages && 7z a -bd -tzip -mm=BZip2 ../bz.cbz a.png b.bmp c.png", "bz.cbz"},
    {"folder", "true", "true", "pages"},
};

// The pages are written once for the whole suite, and each case then packs them into a book of its
// own kind.
class FrameKinds : public testing::TestWithParam<KindCase>
{
protected:
    static void SetUpTestSuite()
    {
        // This runs before SetUp can skip a test, so it has to look for the display itself and
        // leave the pages unwritten when there is none.
        if (!gui::App())
            return;
        std::filesystem::create_directories(gui::TempDir() + "/pages");
        gui::WritePicture("pages/a.png", 300, 200, kRed);
        gui::WritePicture("pages/b.bmp", 200, 300, kGreen, wxBITMAP_TYPE_BMP);
        gui::WritePicture("pages/c.png", 320, 200, kBlue);
    }
    void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
};

// The same checks run for each row of kCases: build the book, open it, then page forward to the
// end and one step back.
TEST_P(FrameKinds, OpensAndPages)
{
    const KindCase& c = GetParam();
    // A missing archiver skips the case; an archiver that is present but fails is an error, caught
    // by the assertion on RunInTemp.
    if (!Has(c.tool))
        GTEST_SKIP() << c.tool << " is not installed (scripts/setup installs it)";
    ASSERT_TRUE(RunInTemp(c.command)) << c.command;
    // The command changed folder only in its own shell, so the test process needs the full path.
    const wxString path = wxString::FromUTF8(gui::TempDir() + "/" + c.book);

    gui::FrameHolder frame;
    // On failure the text of the first message box the frame raised is printed, which carries the
    // reason.
    ASSERT_TRUE(frame->OpenArhiveFile(path)) << (frame.messages.empty() ? "" : frame.messages[0].first);
    EXPECT_EQ(frame->GetPageCount(), 3);
    EXPECT_EQ(frame->GetDisplayName(), wxString::FromUTF8(c.book));
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kRed);
    // The handlers are called directly, without event routing, so an empty event will do.
    wxCommandEvent blank;
    frame->OnNextPage(blank);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kGreen);
    frame->OnNextPage(blank);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kBlue);
    frame->OnPrevPage(blank);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kGreen);
    // Checked last, so it covers the paging as well as the opening.
    EXPECT_TRUE(frame.messages.empty());
}

// GoogleTest accepts only letters, digits and underscores in these names. The label "solid cb7
// LZMA2" becomes solid_cb7_LZMA2.
INSTANTIATE_TEST_SUITE_P(Kinds, FrameKinds, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p)
        name += (*p == ' ') ? '_' : *p;
    return name;
});

// The archive is put together in memory by the test kit, so this case does not depend on an
// installed packer.
TEST(FrameKindsRar, CraftedCbrShowsItsPages)
{
    SKIP_WITHOUT_DISPLAY();
    const std::string red = gui::WritePicture("rar-red.png", 200, 100, kRed);
    const std::string blue = gui::WritePicture("rar-blue.png", 100, 200, kBlue);
    // Binary mode keeps the picture bytes exactly as they are on disk.
    auto read = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string book =
        gui::WriteBytes("book.cbr", archivetest::Rar5({{"1.png", read(red)}, {"2.png", read(blue)}}));
    gui::FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(wxString::FromUTF8(book)));
    EXPECT_EQ(frame->GetPageCount(), 2);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kRed);
    wxCommandEvent blank;
    frame->OnNextPage(blank);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kBlue);
}

TEST(FrameKindsDrop, DroppedFolderOpens)
{
    SKIP_WITHOUT_DISPLAY();
    std::filesystem::create_directories(gui::TempDir() + "/dropped");
    // Compared as plain text, page10 sorts before page2 because '1' is less than '2', and the blue
    // page would come first. Seeing green first therefore proves that the numbers are compared as
    // numbers.
    gui::WritePicture("dropped/page10.png", 100, 100, kBlue);
    gui::WritePicture("dropped/page2.png", 100, 100, kGreen);
    gui::FrameHolder frame;
    wxArrayString names;
    names.Add(wxString::FromUTF8(gui::TempDir() + "/dropped"));
    EXPECT_TRUE(frame->OnDropFiles(0, 0, names));
    EXPECT_EQ(frame->GetPageCount(), 2);
    // Natural order: page2 before page10.
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kGreen);
}

// A picture chosen in the Open dialog, dropped or named on the command line
// opens the folder it is in, at that picture; the others are its pages.
TEST(FrameKindsPicture, PictureOpensItsFolderAtIt)
{
    SKIP_WITHOUT_DISPLAY();
    std::filesystem::create_directories(gui::TempDir() + "/lone");
    gui::WritePicture("lone/a.png", 100, 100, kRed);
    gui::WritePicture("lone/b.bmp", 100, 100, kGreen, wxBITMAP_TYPE_BMP);
    gui::WritePicture("lone/c.png", 100, 100, kBlue);
    gui::FrameHolder frame;
    ASSERT_TRUE(frame->OpenArhiveFile(wxString::FromUTF8(gui::TempDir() + "/lone/b.bmp")));
    EXPECT_EQ(frame->GetPageCount(), 3);
    // Pages count from 0, so b.bmp, second after a.png, is page 1. Opening at the start of the
    // folder would give 0 and red.
    EXPECT_EQ(frame->GetCurrentPage(), 1);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kGreen);
    wxCommandEvent blank;
    frame->OnNextPage(blank);
    EXPECT_PRED_FORMAT2(gui::ColourNear, Shown(frame.get()), kBlue);
}

// The Open dialog offers every picture kind of the library's table, in its
// own filter and beside the books.
TEST(FrameKindsPicture, OpenDialogOffersEveryPictureKind)
{
    wxArrayString descriptions;
    wxArrayString filters;
    // The parser returns the number of filters. The code below relies on their order: 0 holds
    // books and pictures together, 1 the books, 2 the pictures.
    ASSERT_EQ(wxParseCommonDialogsFilter(MainFrame::OpenDialogWildcard(), descriptions, filters), 3);
    for (const wxString& filter : {filters[0], filters[2]}) {
        const wxArrayString patterns = wxSplit(filter, wxT(';'));
        size_t count = 0;
        const SPictureExtension* rows = Kiv_PictureExtensions(count);
        for (size_t i = 0; i < count; ++i) {
            // A table row "png" demands both *.png and *.PNG in the filter, so that names in
            // capitals are matched where case matters.
            const wxString pattern = wxT("*.") + wxString(rows[i].extension);
            EXPECT_NE(patterns.Index(pattern), wxNOT_FOUND) << pattern;
            EXPECT_NE(patterns.Index(pattern.Upper()), wxNOT_FOUND) << pattern;
        }
    }
    EXPECT_NE(wxSplit(filters[0], wxT(';')).Index(wxT("*.zk8")), wxNOT_FOUND);
    // The books filter must stay free of picture patterns; *.png stands for them here.
    EXPECT_EQ(wxSplit(filters[1], wxT(';')).Index(wxT("*.png")), wxNOT_FOUND);
}

} // namespace
