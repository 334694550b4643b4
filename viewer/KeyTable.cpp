/*
 * Keeps the viewer's commands in one table and derives the key and wheel lookups, the menu bar and
 * the help list from it. Flatten turns each command's keys into rows of their own, in table order,
 * and the lookups take the first row that fits. The menus are built from the commands themselves
 * and show only a command's first key. A change to the table therefore reaches the keyboard, the
 * menus and the help together, and the order of its entries matters to all three.
 */
#include "KeyTable.h"

#include <wx/accel.h>
#include <wx/defs.h>
#include <wx/menu.h>

#include "MainFrame.h"

namespace
{

// C and X go in a key's mask, which says which modifiers Matches compares. F goes in its flags and
// lets CommandFor answer for the key away from the canvas too.
const int C = KEY_CONTROL_ONLY;
const int X = KEY_EXACT;
const unsigned F = KEY_FRAME;
// '+' and '=' share a key on many layouts, '+' needing Shift.
const int ZoomMask = wxMOD_CONTROL | wxMOD_ALT | wxMOD_META;

// Rows in the Keys dialog's order; within a menu, in the menu's order.
const std::vector<SCommand> kCommands = {
    {ID_NEXT_PAGE, "next-page", "Next page",
     {{WXK_PAGEDOWN, wxMOD_NONE, C, F},
      {WXK_F10, wxMOD_NONE, C, F},
      {WXK_SPACE, wxMOD_NONE, X, F},
      {WXK_DOWN, wxMOD_NONE, C, F | KEY_SCROLLS, "Next page (at real size: scroll down)"},
      {WXK_RIGHT, wxMOD_NONE, X, F | KEY_FIT_ONLY | KEY_READING,
       "Next page (right to left: previous page; at real size: scroll right)"},
      {KEY_WHEEL_UP, wxMOD_NONE}},
     {MENU_ACTION, ITEM_PLAIN, "Next image", "Move to next image"},
     &MainFrame::OnNextPage},
    {ID_PREV_PAGE, "previous-page", "Previous page",
     {{WXK_PAGEUP, wxMOD_NONE, C, F},
      {WXK_F9, wxMOD_NONE, C, F},
      {WXK_SPACE, wxMOD_SHIFT, X, F},
      {WXK_BACK, wxMOD_NONE, X, F},
      {WXK_UP, wxMOD_NONE, C, F | KEY_SCROLLS, "Previous page (at real size: scroll up)"},
      {WXK_LEFT, wxMOD_NONE, X, F | KEY_FIT_ONLY | KEY_READING,
       "Previous page (right to left: next page; at real size: scroll left)"},
      {KEY_WHEEL_DOWN, wxMOD_NONE}},
     {MENU_ACTION, ITEM_PLAIN, "Previous image", "Move to previous image"},
     &MainFrame::OnPrevPage},
    {ID_NEXT10_PAGE, "next-ten-pages", "Ten pages on",
     {{WXK_PAGEDOWN, wxMOD_CONTROL, C, F}, {WXK_F10, wxMOD_CONTROL, C, F}, {WXK_DOWN, wxMOD_CONTROL, C, F}},
     {MENU_ACTION, ITEM_PLAIN, "Next 10 image", "Move to next 10 image"},
     &MainFrame::OnNext10Page},
    {ID_PREV10_PAGE, "previous-ten-pages", "Ten pages back",
     {{WXK_PAGEUP, wxMOD_CONTROL, C, F}, {WXK_F9, wxMOD_CONTROL, C, F}, {WXK_UP, wxMOD_CONTROL, C, F}},
     {MENU_ACTION, ITEM_PLAIN, "Previous 10 image", "Move to previous 10 image"},
     &MainFrame::OnPrev10Page},
    {ID_FIRST_PAGE, "first-page", "First page", {{WXK_HOME, wxMOD_NONE}},
     {MENU_ACTION, ITEM_PLAIN, "First image", "Move to first image"},
     &MainFrame::OnFirstPage},
    {ID_LAST_PAGE, "last-page", "Last page", {{WXK_END, wxMOD_NONE}},
     {MENU_ACTION, ITEM_PLAIN, "Last image", "Move to last image"},
     &MainFrame::OnLastPage},
    {ID_GO_TO_PAGE, "go-to-page", "Go to a page by its number", {{'G', wxMOD_CONTROL}, {'G', wxMOD_NONE, X, F}},
     {MENU_ACTION, ITEM_PLAIN, "&Go to page...", "Turns to a page by its number", true},
     &MainFrame::OnGoToPage},
    {ID_FIT_SIZE, "fit-window", "Fit the picture to the window", {{'0', wxMOD_NONE}},
     {MENU_VIEW, ITEM_PLAIN, "Fit size", "Stretch or shirink image to fit size"},
     &MainFrame::OnFitSize},
    {ID_REAL_SIZE, "real-size", "Show the picture at its real size", {{'1', wxMOD_NONE}},
     {MENU_VIEW, ITEM_PLAIN, "Original size", "1:1 Real size"},
     &MainFrame::OnRealSize},
    {ID_FIT_WIDTH, "fit-width", "Fit the page's width to the window (it scrolls down)", {{'W', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Fit &width", "The page as wide as the window; Page Down reads down to its end"},
     &MainFrame::OnFitWidth},
    {ID_FIT_HEIGHT, "fit-height", "Fit the page's height to the window (it scrolls across)", {{'H', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Fit &height", "The page as high as the window; Page Down reads across to its end"},
     &MainFrame::OnFitHeight},
    {ID_ZOOM_IN, "zoom-in", "Zoom in by a step of 1.25 (up to 1600 %)",
     {{WXK_NUMPAD_ADD, wxMOD_NONE, X, F},
      {'+', wxMOD_NONE, ZoomMask, F},
      {'=', wxMOD_NONE, ZoomMask, F},
      {KEY_WHEEL_UP, wxMOD_CONTROL, X, 0, "Zoom in at the pointer"}},
     {MENU_VIEW, ITEM_PLAIN, "Zoom &in", "Larger by a step of 1.25, keeping the centre in place", true},
     &MainFrame::OnZoomIn},
    {ID_ZOOM_OUT, "zoom-out", "Zoom out by a step of 1.25 (down to 5 %)",
     {{WXK_NUMPAD_SUBTRACT, wxMOD_NONE, X, F},
      {'-', wxMOD_NONE, X, F},
      {KEY_WHEEL_DOWN, wxMOD_CONTROL, X, 0, "Zoom out at the pointer"}},
     {MENU_VIEW, ITEM_PLAIN, "Zoom &out", "Smaller by a step of 1.25, keeping the centre in place"},
     &MainFrame::OnZoomOut},
    {ID_ROTATE, "rotate", "Turn every page clockwise by 90 degrees", {{'R', wxMOD_NONE}},
     {MENU_VIEW, ITEM_PLAIN, "&Rotate clockwise", "Every page turned a quarter clockwise until changed", true},
     &MainFrame::OnRotate},
    {ID_ROTATE_BACK, "rotate-back", "Turn every page counter-clockwise by 90 degrees", {{'R', wxMOD_SHIFT}},
     {MENU_VIEW, ITEM_PLAIN, "Rotate counter-clockwise", "Every page turned a quarter counter-clockwise until changed"},
     &MainFrame::OnRotateBack},
    {ID_SORT_BY_NAME, "sort-by-name", "Sort pages by name (on or off)", {{'S', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Sort pages by name",
      "Pages in natural order of the entry names instead of the archive's order", true},
     &MainFrame::OnViewSwitch},
    {ID_PICTURES_ONLY, "pictures-only", "Pictures only (on or off)", {{'P', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Pictures only", "Only entries with a picture's extension are pages"},
     &MainFrame::OnViewSwitch},
    {ID_REMEMBER_PAGE, "remember-page", "Remember page (on or off)", {},
     {MENU_VIEW, ITEM_CHECK, "Remember page", "Reopening a book shows the page it was left at"},
     &MainFrame::OnViewSwitch},
    {ID_WHEEL_DOWN_NEXT, "wheel-down-next", "Wheel down turns forward (on or off)", {},
     {MENU_VIEW, ITEM_CHECK, "Wheel down turns forward", "Turning the wheel down shows the next page"},
     &MainFrame::OnViewSwitch},
    {ID_SMOOTH_SHRINK, "smooth-shrink", "Smooth shrinking (on or off)", {{'Q', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Smooth shrinking", "Shrunk pages use a filter over every pixel: no moire on fine patterns"},
     &MainFrame::OnViewSwitch},
    {ID_TWO_PAGES, "two-pages", "Two pages side by side (on or off)", {{'D', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "T&wo pages", "Two pages side by side, fitted together to the window", true},
     &MainFrame::OnViewSwitch},
    {ID_FIRST_PAGE_ALONE, "first-page-alone", "First page alone in two-page mode (on or off)", {},
     {MENU_VIEW, ITEM_CHECK, "First page alone", "In two-page mode the first page, the cover, stands alone"},
     &MainFrame::OnViewSwitch},
    {ID_SHIFT_SPREADS, "shift-spreads", "Move the pairing of two pages by one page, for this book",
     {{'D', wxMOD_SHIFT}},
     {MENU_VIEW, ITEM_PLAIN, "Shift pairing by one page",
      "For a book whose spreads are off by one: pairs each page with its other neighbour"},
     &MainFrame::OnShiftSpreads},
    {ID_RIGHT_TO_LEFT, "right-to-left", "Right to left (on or off)", {{'M', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "&Right to left",
      "Read right to left: the later page on the left, and Left turns forward"},
     &MainFrame::OnViewSwitch},
    {ID_CONTINUOUS, "continuous", "Continuous scroll: the pages stacked top to bottom at the window's width (on or off)",
     {{'C', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "&Continuous scroll",
      "The pages one under the other at the window's width, scrolled with the wheel and the keys"},
     &MainFrame::OnViewSwitch},
    {ID_COLOUR_MANAGED, "colour-management", "Colour management (on or off)", {},
     {MENU_VIEW, ITEM_CHECK, "Colour management",
      "Pages with an embedded colour profile are shown in sRGB colours as their profile says"},
     &MainFrame::OnViewSwitch},
    {ID_FULL_SCREEN, "full-screen", "Full screen (on or off)", {{WXK_F11, wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Full screen", "The picture on the whole screen (Escape leaves)", true},
     &MainFrame::OnFullScreen},
    {ID_LEAVE_FULL_SCREEN, "leave-full-screen", "Leave full screen",
     {{WXK_ESCAPE, wxMOD_NONE, X, F | KEY_FULL_SCREEN_ONLY}},
     {},
     &MainFrame::OnLeaveFullScreen},
    {ID_SLIDESHOW, "slideshow", "Slideshow: the next page every few seconds (start or stop; any key stops it)",
     {{WXK_F5, wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Sl&ideshow", "Turns to the next page every few seconds, up to the last"},
     &MainFrame::OnSlideshow},
    {ID_MAGNIFIER, "magnifier", "Magnifier: a lens at twice the real size follows the pointer (on or off)",
     {{'L', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "&Magnifier", "A lens that follows the pointer shows the page at twice its real size"},
     &MainFrame::OnMagnifier},
    {ID_GALLERY, "page-gallery",
     "Page gallery: every page as a thumbnail (the arrows, Page Up/Down, Home/End and the wheel move; Enter or a "
     "click opens the page; Escape or T closes)",
     {{'T', wxMOD_NONE}},
     {MENU_VIEW, ITEM_CHECK, "Page &gallery", "The book's pages as a grid of thumbnails; Enter opens one"},
     &MainFrame::OnGallery},
    {ID_ADD_BOOKMARK, "add-bookmark", "Bookmark the page on show", {{'D', wxMOD_CONTROL}},
     {MENU_BOOKMARKS, ITEM_PLAIN, "&Add bookmark", "Marks the page on show"},
     &MainFrame::OnAddBookmark},
    {ID_MANAGE_BOOKMARKS, "manage-bookmarks", "List the bookmarks, to remove some", {},
     {MENU_BOOKMARKS, ITEM_PLAIN, "&Manage...", "Lists every bookmark, to remove some"},
     &MainFrame::OnManageBookmarks},
    {wxID_OPEN, "open", "Open a book",
     {{'O', wxMOD_CONTROL}, {KEY_DROP, wxMOD_NONE, X, 0, "Open the dropped book"}},
     {MENU_FILE, ITEM_PLAIN, "&Open File...", "Loads a zk8 file"},
     &MainFrame::OnOpen},
    {ID_OPEN_FOLDER, "open-folder", "Open a folder of pictures as a book", {{'O', wxMOD_CONTROL | wxMOD_SHIFT}},
     {MENU_FILE, ITEM_PLAIN, "Open &Folder...", "Shows the pictures in a folder"},
     &MainFrame::OnOpenFolder},
    {wxID_FILE, "open-recent", "Open a book read lately", {},
     {MENU_FILE, ITEM_RECENT, "Open &Recent", "Opens a book read lately"},
     nullptr},
    {ID_PASSWORD, "password", "Give the book's password", {{'P', wxMOD_CONTROL}},
     {MENU_FILE, ITEM_PLAIN, "&Password...", "Gives the password of the open book"},
     &MainFrame::OnPassword},
    {ID_USER_KEY, "user-key", "Give the book's user key file", {{'K', wxMOD_CONTROL}},
     {MENU_FILE, ITEM_PLAIN, "User &key file...", "Gives the user key file of the open ZK8 book"},
     &MainFrame::OnUserKey},
    {ID_BOOK_INFO, "book-info", "What the open book is and the texts it carries", {{'I', wxMOD_CONTROL}},
     {MENU_FILE, ITEM_PLAIN, "Book &information...",
      "What the open book is: its kind, size, entries and the texts it carries"},
     &MainFrame::OnBookInfo},
    {ID_TEST, "test", "Test message", {{'T', wxMOD_CONTROL}},
     {MENU_FILE, ITEM_PLAIN, "&Test...", "Test"},
     &MainFrame::OnTest},
    {wxID_EXIT, "quit", "Quit", {},
     {MENU_FILE, ITEM_PLAIN},
     &MainFrame::OnQuit},
    {ID_KEYS, "keys", "This list of keys", {{WXK_F1, wxMOD_NONE}},
     {MENU_HELP, ITEM_PLAIN, "Keys", "Lists every key and mouse action"},
     &MainFrame::OnKeys},
    {wxID_ABOUT, "about", "About the viewer", {},
     {MENU_HELP, ITEM_PLAIN},
     &MainFrame::OnAbout},
};

// A command without keys, such as "remember-page", gives no row, so it is absent from the key
// lookups and the help list and is reached through its menu item. A key without a text of its own
// takes the command's.
std::vector<SKeyBinding> Flatten()
{
    std::vector<SKeyBinding> rows;
    for (const SCommand& command : kCommands) {
        for (const SKey& key : command.keys)
            rows.push_back({key.key, key.modifiers, key.mask, command.id, key.flags,
                            key.what ? key.what : command.what});
    }
    return rows;
}

// Modifiers outside the mask are ignored. For '+' with ZoomMask, Shift alone leaves 0 after
// masking, which equals wxMOD_NONE, so Shift and '+' zooms in; with Ctrl held as well the Ctrl bit
// remains and the row does not match. A row's modifiers must lie within its mask, or it can match
// nothing.
bool Matches(const SKeyBinding& row, int key, int modifiers)
{
    return row.key == key && (modifiers & row.mask) == row.modifiers;
}

} // namespace

const std::vector<SCommand>& KeyTable::Commands()
{
    return kCommands;
}

// The pointer leads into the constant table, so it stays valid while the program runs. An id that
// is not in the table gives nullptr, which callers must check.
const SCommand* KeyTable::Find(int command)
{
    for (const SCommand& row : kCommands) {
        if (row.id == command)
            return &row;
    }
    return nullptr;
}

const std::vector<SKeyBinding>& KeyTable::Rows()
{
    // Built at the first call and kept, so pointers to its rows stay valid. The first call must
    // come after kCommands is constructed, so not from another file's static initialiser.
    static const std::vector<SKeyBinding> rows = Flatten();
    return rows;
}

// The first row that matches key and modifiers settles the answer: when its flags do not suit the
// context the result is 0 at once, and later rows are not tried. Two rows with the same key and
// modifiers but different flags would therefore not act as alternatives. 0 means that the table
// has no command for the key here.
int KeyTable::CommandFor(int key, int modifiers, const SKeyContext& context)
{
    for (const SKeyBinding& row : Rows()) {
        // Negative codes are not keyboard keys, so such rows are passed over whatever key comes
        // in.
        if (row.key < 0 || !Matches(row, key, modifiers))
            continue;
        // The frame leaves menu keys to the accelerators; on the canvas GTK
        // never lets some of them through (the scrolled window takes Home and
        // End, the input method plain characters), so it runs them itself.
        if (!context.onCanvas && !(row.flags & KEY_FRAME))
            return 0;
        // Down and Up turn pages on the canvas only in fit mode; otherwise 0 leaves them free for
        // scrolling. Away from the canvas they still turn the page.
        if ((row.flags & KEY_SCROLLS) && context.onCanvas && !context.fitMode)
            return 0;
        // Unlike the test above, this one holds away from the canvas too: Left and Right give no
        // command anywhere outside fit mode.
        if ((row.flags & KEY_FIT_ONLY) && !context.fitMode)
            return 0;
        // Escape gives a command only in full screen.
        if ((row.flags & KEY_FULL_SCREEN_ONLY) && !context.fullScreen)
            return 0;
        // Only rows marked KEY_READING follow the reading direction. Right, listed under
        // ID_NEXT_PAGE, gives ID_PREV_PAGE in a right-to-left book, while Page Down has no such
        // flag and still goes to the next page.
        if ((row.flags & KEY_READING) && context.rightToLeft)
            return row.command == ID_NEXT_PAGE ? ID_PREV_PAGE : row.command == ID_PREV_PAGE ? ID_NEXT_PAGE : row.command;
        return row.command;
    }
    return 0;
}

// The row listed with KEY_WHEEL_UP belongs to "Next page", so it stands for turning forward,
// whichever way the wheel went. With the setting off, wheel up picks it; with the setting on,
// wheel down does (false != true), and wheel up picks the "Previous page" row.
const SKeyBinding* KeyTable::WheelRow(bool up, bool downTurnsForward)
{
    // The setting swaps the meanings of the two wheel rows.
    const int key = up != downTurnsForward ? KEY_WHEEL_UP : KEY_WHEEL_DOWN;
    for (const SKeyBinding& row : Rows()) {
        // The same wheel codes are listed with Ctrl for zooming, so the modifiers must be compared
        // as well.
        if (row.key == key && row.modifiers == wxMOD_NONE)
            return &row;
    }
    return nullptr;
}

// The setting applies to the plain wheel alone. With a modifier held the true direction is looked
// up, so Ctrl and wheel up zooms in whichever way the wheel turns pages. 0 means that no row fits.
int KeyTable::WheelCommand(bool up, bool downTurnsForward, int modifiers)
{
    if (modifiers == wxMOD_NONE) {
        const SKeyBinding* row = WheelRow(up, downTurnsForward);
        return row ? row->command : 0;
    }
    for (const SKeyBinding& row : Rows()) {
        // The row's own key is passed back to Matches, so that call tests only the modifiers.
        if (row.key == (up ? KEY_WHEEL_UP : KEY_WHEEL_DOWN) && Matches(row, row.key, modifiers))
            return row.command;
    }
    return 0;
}

// Only the first key counts, so putting another key in front changes what the menu shows:
// "next-page" shows Page Down, not F10. There is none when the command is in no menu, has no keys,
// or starts with a negative code. The result points into command, which must outlive it.
const SKey* KeyTable::MenuKey(const SCommand& command)
{
    if (command.item.menu == MENU_NONE || command.keys.empty() || command.keys.front().key < 0)
        return nullptr;
    return &command.keys.front();
}

// The toolkit takes what follows the tab as the item's accelerator, so this text makes the key
// work as well as showing it. Without a menu key the text comes back unchanged.
wxString KeyTable::MenuLabel(const wxString& text, int command)
{
    const SCommand* row = Find(command);
    const SKey* key = row ? MenuKey(*row) : nullptr;
    if (!key)
        return text;
    // ToRawString gives the English key names in any locale; KeyName uses ToString, whose names
    // are translated for the reader.
    return text + "\t" + wxAcceleratorEntry(key->modifiers, key->key).ToRawString();
}

// The menu key's name for showing to the user, or an empty string for an unknown command or one
// without a menu key. KeyName takes a table row, so one is put together here for the call.
wxString KeyTable::MenuKeyName(int command)
{
    const SCommand* row = Find(command);
    const SKey* key = row ? MenuKey(*row) : nullptr;
    if (!key)
        return wxString();
    return KeyName({key->key, key->modifiers, key->mask, command, key->flags, row->what});
}

// Wheel and drop codes mean nothing to wxAcceleratorEntry, so they are named here. Ctrl is the
// only modifier named for the wheel; a wheel row with another one would need it added.
wxString KeyTable::KeyName(const SKeyBinding& row)
{
    const wxString control = row.modifiers & wxMOD_CONTROL ? "Ctrl+" : "";
    switch (row.key) {
    case KEY_WHEEL_UP:
        return control + "Wheel up";
    case KEY_WHEEL_DOWN:
        return control + "Wheel down";
    case KEY_DROP:
        return "Drop a file on the window";
    default:
        return wxAcceleratorEntry(row.modifiers, row.key).ToString();
    }
}

// The caller gets the bar and must hand it to a frame or delete it; the bar owns its menus, and
// through them the submenu returned in recent. That submenu is empty, and recent stays null if the
// table has no ITEM_RECENT row.
wxMenuBar* KeyTable::MakeMenuBar(wxMenu*& recent)
{
    struct SMenuTitle
    {
        MenuName menu;
        const char* title;
    } const titles[] = {
        {MENU_FILE, "&File"},
        {MENU_ACTION, "&Action"},
        {MENU_VIEW, "&View"},
        {MENU_BOOKMARKS, "&Bookmarks"},
        {MENU_HELP, "&Help"},
    };
    recent = nullptr;
    wxMenuBar* bar = new wxMenuBar;
    for (const SMenuTitle& title : titles) {
        wxMenu* menu = new wxMenu;
        // The whole table is gone through for each title, so the order of titles sets the order of
        // the menus, and only the order of rows within the same menu matters for its items.
        for (const SCommand& row : kCommands) {
            const SMenuItem& item = row.item;
            if (item.menu != title.menu)
                continue;
            // The separator goes above the item, so the flag belongs on the first row of a new
            // group.
            if (item.separated)
                menu->AppendSeparator();
            // An empty label is left empty for the toolkit to fill in with its stock text, which
            // works only for stock ids such as wxID_EXIT and wxID_ABOUT.
            const wxString label = item.label[0] ? MenuLabel(item.label, row.id) : wxString();
            switch (item.kind) {
            case ITEM_PLAIN:
                menu->Append(row.id, label, item.help);
                break;
            case ITEM_CHECK:
                menu->AppendCheckItem(row.id, label, item.help);
                break;
            case ITEM_RECENT:
                // The row's id is not given to the submenu, and its handler is null: the row only
                // fixes the place and the texts.
                recent = new wxMenu;
                menu->AppendSubMenu(recent, label, item.help);
                break;
            }
        }
        bar->Append(menu, title.title);
    }
    return bar;
}

// Keys with the same text share one line, in the order in which the texts first appear: Page Down,
// F10 and Space are joined under "Next page", while Down, with a text of its own, gets a separate
// line.
std::vector<KeyTable::SHelpLine> KeyTable::HelpLines(bool wheelDownNext)
{
    std::vector<SHelpLine> lines;
    for (const SKeyBinding& row : Rows()) {
        // A plain wheel row takes the text of the row WheelRow picks for its direction. With
        // wheelDownNext on, wheel up is listed under "Previous page" and wheel down under "Next
        // page". Both plain wheel rows must stay in the table, since the result is used without a
        // null check.
        wxString what = row.what;
        // The wheel lines say what the wheel does with the setting as it is.
        if ((row.key == KEY_WHEEL_UP || row.key == KEY_WHEEL_DOWN) && row.modifiers == wxMOD_NONE)
            what = WheelRow(row.key == KEY_WHEEL_UP, wheelDownNext)->what;
        // Lines are compared by text, not by command, so two commands worded alike would share a
        // line.
        auto same = lines.begin();
        while (same != lines.end() && same->what != what)
            ++same;
        if (same == lines.end())
            lines.push_back({KeyName(row), what});
        else
            same->keys += ", " + KeyName(row);
    }
    return lines;
}
