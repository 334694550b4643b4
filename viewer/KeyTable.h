#pragma once
// The one table of the viewer's commands. Each row is a command: its name,
// its keys and mouse actions, its menu item and its handler. The frame binds
// the handlers and runs keys through it, the menus and the Keys dialog are
// made from it, and a test holds the README and the man page to it.
//
// Adding a command: an id in CommandId, a row in KeyTable.cpp, and its
// handler on the frame.

#include <vector>

#include <wx/string.h>

class MainFrame;
class wxCommandEvent;
class wxMenu;
class wxMenuBar;

// The numbers of the long-standing commands are fixed.
enum CommandId
{
    ID_TEST = 6,
    ID_NEXT_PAGE = 7,
    ID_PREV_PAGE = 8,
    ID_NEXT10_PAGE = 9,
    ID_PREV10_PAGE = 10,
    ID_FIRST_PAGE = 11,
    ID_LAST_PAGE = 12,
    ID_FIT_SIZE = 13,
    ID_REAL_SIZE = 14,
    ID_OPEN_FOLDER = 15,
    ID_FIT_WIDTH = 16,
    ID_FIT_HEIGHT,
    ID_ZOOM_IN,
    ID_ZOOM_OUT,
    ID_ROTATE,
    ID_ROTATE_BACK,
    // The View switches, in the order of ViewSwitch.
    ID_SORT_BY_NAME = 100,
    ID_PICTURES_ONLY,
    ID_REMEMBER_PAGE,
    ID_WHEEL_DOWN_NEXT,
    ID_SMOOTH_SHRINK,
    ID_TWO_PAGES,
    ID_FIRST_PAGE_ALONE,
    ID_RIGHT_TO_LEFT,
    ID_CONTINUOUS,
    ID_COLOUR_MANAGED,
    ID_FULL_SCREEN = 200,
    ID_LEAVE_FULL_SCREEN,
    ID_PASSWORD,
    ID_USER_KEY,
    ID_KEYS,
    ID_SHIFT_SPREADS,
    ID_GO_TO_PAGE = 300,
    ID_ADD_BOOKMARK,
    ID_MANAGE_BOOKMARKS,
    ID_BOOK_INFO,
    ID_SLIDESHOW,
    ID_MAGNIFIER,
    ID_GALLERY = 350,
    // The bookmarks listed in the Bookmarks menu, which are no commands of
    // the table: FindPlace::kMenuBookmarks ids from here.
    ID_BOOKMARK_FIRST = 400,
};

// Pseudo key codes for the mouse.
enum
{
    KEY_WHEEL_UP = -1,
    KEY_WHEEL_DOWN = -2,
    KEY_DROP = -3,
};

// Where and when a key runs its command.
enum KeyFlags : unsigned
{
    // The frame's own key handler runs it; otherwise the frame leaves the key
    // to the menu accelerators.
    KEY_FRAME = 1u << 1,
    // The canvas scrolls with it at real size instead.
    KEY_SCROLLS = 1u << 2,
    // Only in fit mode (at real size the canvas scrolls with it).
    KEY_FIT_ONLY = 1u << 3,
    // Only while the window is full screen.
    KEY_FULL_SCREEN_ONLY = 1u << 4,
    // Follows the reading direction: right to left, it runs the command of
    // the other direction (Left turns forward).
    KEY_READING = 1u << 5,
};

// Modifier masks: only Control counts for the paging keys, as their
// Control form pages by ten; every other key wants its modifiers exactly.
const int KEY_CONTROL_ONLY = 0x0002;
const int KEY_EXACT = 0xFFFF;

// One key or mouse action of a command.
struct SKey
{
    int key;        // the toolkit's key code, or a mouse action above
    int modifiers;  // wxMOD_* that must be down (within mask)
    int mask = KEY_EXACT;
    unsigned flags = 0;
    // What the Keys dialog says for this key when it differs from the
    // command's text; null: the command's.
    const char* what = nullptr;
};

enum MenuName
{
    MENU_NONE,
    MENU_FILE,
    MENU_ACTION,
    MENU_VIEW,
    // Its items are followed by the bookmarks themselves (FindPlace).
    MENU_BOOKMARKS,
    MENU_HELP,
};

enum MenuItemKind
{
    ITEM_PLAIN,
    ITEM_CHECK,
    // The submenu of the recent books; its items are the file history's.
    ITEM_RECENT,
};

struct SMenuItem
{
    MenuName menu = MENU_NONE;
    MenuItemKind kind = ITEM_PLAIN;
    // Empty for a stock item: the toolkit gives its label and key.
    const char* label = "";
    const char* help = "";
    // A separator goes before the item.
    bool separated = false;
};

using CommandHandler = void (MainFrame::*)(wxCommandEvent&);

struct SCommand
{
    int id;
    // Stable and unique, for people and tests ("next-page").
    const char* name;
    // What it does, as the Keys dialog says it.
    const char* what;
    // The first key of a command in a menu is its menu item's accelerator.
    std::vector<SKey> keys;
    SMenuItem item;
    // Runs on the frame for the menu item, the keys and the mouse; null for
    // the submenu of recent books.
    CommandHandler handler;
};

// A key as the frame and the canvas look it up: one key of one command.
struct SKeyBinding
{
    int key;
    int modifiers;
    int mask;
    int command;
    unsigned flags;
    const char* what;
};

// Where a key arrives and the state it meets there.
struct SKeyContext
{
    bool onCanvas;
    bool fitMode;
    bool fullScreen;
    bool rightToLeft;
};

class KeyTable
{
public:
    static const std::vector<SCommand>& Commands();
    static const SCommand* Find(int command);
    // Every key of every command, in table order.
    static const std::vector<SKeyBinding>& Rows();

    // The command a key runs in this context, or 0 when the key is left to
    // the toolkit (scrolling, menu accelerators, nothing).
    static int CommandFor(int key, int modifiers, const SKeyContext& context);
    // The command one wheel event runs with these modifiers down; the
    // setting swaps the meanings of the plain wheel's two directions.
    static int WheelCommand(bool up, bool downTurnsForward, int modifiers = 0);

    // The menu label of `command`: text, a tab and its accelerator from the
    // table, or the text alone when it has none.
    static wxString MenuLabel(const wxString& text, int command);

    // The menu key of `command` as the user reads it ("Ctrl+P"); empty when
    // it has none.
    static wxString MenuKeyName(int command);

    // The key as the Keys dialog names it ("Ctrl+Page Down", "Wheel up").
    static wxString KeyName(const SKeyBinding& row);

    // The menu bar with every command's item; recent: the submenu that lists
    // the recent books.
    static wxMenuBar* MakeMenuBar(wxMenu*& recent);

    // The Keys dialog's lines: every key and mouse action with what it does,
    // keys with the same meaning on one line, in table order.
    struct SHelpLine
    {
        wxString keys;
        wxString what;
    };
    static std::vector<SHelpLine> HelpLines(bool wheelDownNext);

private:
    static const SKeyBinding* WheelRow(bool up, bool downTurnsForward);
    static const SKey* MenuKey(const SCommand& command);
};
