// MyApp::OnInit as main() ran it: start line, main window, menus, status bar,
// and the desktop's open-document request.
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "CanvasWnd.h"
#include "GuiSupport.h"
#include "MainFrame.h"
#include "MyApp.h"

namespace
{

class AppTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        // The frame belongs to the running application and is not created per test, so a test that
        // opens a book or sets a message sink has to undo that.
        frame = gui::App()->GetFrame();
        ASSERT_NE(frame, nullptr);
    }
    MainFrame* frame = nullptr;
};

TEST_F(AppTest, StartLineAndMainWindow)
{
    EXPECT_EQ(gui::StartOutput(), "Start :Program\n");
    EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_EQ(frame->GetSize(), wxSize(800, 600));
    // -1 stands for no page, as no book is open.
    EXPECT_EQ(frame->GetCurrentPage(), -1);

    // The client area leaves out task bars and panels. On one 1920 wide starting at 0, the 800
    // wide window should sit at x = 560; one pixel either way allows for rounding.
    const wxRect screen = wxDisplay(frame).GetClientArea();
    const wxRect rect = frame->GetRect();
    EXPECT_NEAR(rect.x, screen.x + (screen.width - rect.width) / 2, 1);
    EXPECT_NEAR(rect.y, screen.y + (screen.height - rect.height) / 2, 1);

    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetFieldsCount(), 1);
    EXPECT_EQ(status->GetId(), 0);
}

// The window icon comes in every size the desktop asks for, made from the
// program's SVG at build time.
TEST_F(AppTest, WindowIconInEverySize)
{
    const wxIconBundle& icons = frame->GetIcons();
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Gives an invalid icon when the exact size is absent, instead of a scaled or nearby one.
        const wxIcon icon = icons.GetIconOfExactSize(wxSize(side, side));
        EXPECT_TRUE(icon.IsOk()) << side;
    }
}

TEST_F(AppTest, MenusInOrderWithAcceleratorsAndHelp)
{
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Must stop the test on failure, because the menus are fetched by index below.
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    const char* titles[] = {"&File", "&Action", "&View", "&Bookmarks", "&Help"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);

    struct Item
    {
        // Index into the menu bar. No row uses 3, so for Bookmarks only the title is checked.
        size_t menu;
        int id;
        const char* label; // null: the toolkit's stock label
        int flags;
        int key;           // 0: no accelerator
        const char* help;
    } const items[] = {
        {0, wxID_OPEN, "&Open File...", wxACCEL_CTRL, 'O', "Loads a zk8 file"},
        {0, ID_OPEN_FOLDER, "Open &Folder...", wxACCEL_CTRL | wxACCEL_SHIFT, 'O', "Shows the pictures in a folder"},
        {0, ID_TEST, "&Test...", wxACCEL_CTRL, 'T', "Test"},
        {0, wxID_EXIT, nullptr, 0, 0, nullptr},
        {1, ID_NEXT_PAGE, "Next image", wxACCEL_NORMAL, WXK_PAGEDOWN, "Move to next image"},
        {1, ID_PREV_PAGE, "Previous image", wxACCEL_NORMAL, WXK_PAGEUP, "Move to previous image"},
        {1, ID_NEXT10_PAGE, "Next 10 image", wxACCEL_CTRL, WXK_PAGEDOWN, "Move to next 10 image"},
        {1, ID_PREV10_PAGE, "Previous 10 image", wxACCEL_CTRL, WXK_PAGEUP, "Move to previous 10 image"},
        {1, ID_FIRST_PAGE, "First image", wxACCEL_NORMAL, WXK_HOME, "Move to first image"},
        {1, ID_LAST_PAGE, "Last image", wxACCEL_NORMAL, WXK_END, "Move to last image"},
        {2, ID_FIT_SIZE, "Fit size", wxACCEL_NORMAL, '0', "Stretch or shirink image to fit size"},
        {2, ID_REAL_SIZE, "Original size", wxACCEL_NORMAL, '1', "1:1 Real size"},
        {4, wxID_ABOUT, nullptr, 0, 0, nullptr},
    };
    // One search position per menu. It only moves forward, so an item standing before its
    // predecessor in the table is never found and the search runs to the end of the menu.
    size_t position[5] = {0, 0, 0, 0, 0};
    for (const Item& want : items) {
        wxMenu* menu = bar->GetMenu(want.menu);
        // Items added since may stand between these; the order holds.
        while (position[want.menu] < menu->GetMenuItemCount() &&
               menu->FindItemByPosition(position[want.menu])->GetId() != want.id)
            ++position[want.menu];
        // Reaching the count means the item is absent or out of order; stopping here also keeps
        // the lookup below in range.
        ASSERT_LT(position[want.menu], menu->GetMenuItemCount());
        // The increment steps past the match, so the search for the next row starts behind it.
        wxMenuItem* item = menu->FindItemByPosition(position[want.menu]++);
        ASSERT_EQ(item->GetId(), want.id);
        EXPECT_FALSE(item->IsCheckable());
        // Stock labels depend on the toolkit and its language, so only their presence is checked;
        // help and accelerator are skipped.
        if (!want.label) {
            EXPECT_FALSE(item->GetItemLabelText().empty()) << "stock label for " << want.id;
            continue;
        }
        wxString shown(want.label);
        // GetItemLabelText leaves out the mnemonic marks, so they are removed from the expected
        // text too.
        shown.Replace("&", "");
        EXPECT_EQ(item->GetItemLabelText(), shown);
        EXPECT_EQ(item->GetHelp(), want.help);
        // GetAccel returns a new object that the caller must delete, or null if the item has no
        // accelerator.
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        ASSERT_NE(accel, nullptr) << want.label;
        EXPECT_EQ(accel->GetFlags(), want.flags) << want.label;
        EXPECT_EQ(accel->GetKeyCode(), want.key) << want.label;
    }
}

TEST_F(AppTest, OpenDocumentRequestOpensLikeTheDialog)
{
    std::vector<wxString> messages;
    // The lambda holds a reference to the local vector, so the sink has to be cleared before this
    // test returns.
    frame->SetMessageSink([&](const wxString& text, const wxString&) { messages.push_back(text); });
    const std::string red = gui::WritePicture("app.png", 60, 40, wxColour(255, 0, 0));
    const std::string book = gui::MakeBook("app.zip", {{"p.png", red}, {"q.png", red}});

    gui::App()->MacOpenFile(book);
    EXPECT_EQ(frame->GetTitle(), "app.zip (1/2) - ZK8 Viewer");
    // Leaves the first page, so that the title after the second request proves the book was opened
    // afresh at page 1.
    ASSERT_TRUE(frame->MovePage(1));

    gui::App()->MacOpenFile(book);
    EXPECT_EQ(frame->GetTitle(), "app.zip (1/2) - ZK8 Viewer");

    // A failed request also closes the book that was open, which the bare title shows.
    gui::App()->MacOpenFile(gui::TempDir() + "/absent.zip");
    EXPECT_EQ(frame->GetTitle(), "ZK8 Viewer");
    // One message over all three requests: the two that worked reported nothing.
    ASSERT_EQ(messages.size(), 1u);
    frame->SetMessageSink(nullptr);
    // Returns the shared frame to its state without a book for the tests that follow.
    frame->CloseFile();
}

} // namespace
