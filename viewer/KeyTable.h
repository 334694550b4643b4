#pragma once
// The one table of the viewer's keys and mouse actions: the frame and the
// canvas look keys up in it to run their commands, the menus take their
// accelerators from it, and the Keys dialog lists it.

#include <vector>

#include <wx/string.h>

// Pseudo key codes for the mouse rows.
enum
{
    KEY_WHEEL_UP = -1,
    KEY_WHEEL_DOWN = -2,
    KEY_DROP = -3,
};

// What a row needs besides its key.
enum KeyFlags : unsigned
{
    // The key is the menu item's accelerator (shown in its label).
    KEY_MENU = 1u << 0,
    // The frame's own key handler runs it; otherwise the frame leaves the key
    // to the menu accelerators.
    KEY_FRAME = 1u << 1,
    // The canvas scrolls with it at real size instead.
    KEY_SCROLLS = 1u << 2,
    // Only in fit mode (at real size the canvas scrolls with it).
    KEY_FIT_ONLY = 1u << 3,
    // Only while the window is full screen.
    KEY_FULL_SCREEN_ONLY = 1u << 4,
    // The accelerator the toolkit gives a stock menu item.
    KEY_STOCK = 1u << 5,
};

// Modifier masks: only Control counts for the paging keys, as their
// Control form pages by ten; every other key wants its modifiers exactly.
const int KEY_CONTROL_ONLY = 0x0002;
const int KEY_EXACT = 0xFFFF;

struct SKeyBinding
{
    int key;        // the toolkit's key code, or a mouse row above
    int modifiers;  // wxMOD_* that must be down (within mask)
    int mask;
    int command;    // the menu command it runs
    unsigned flags;
    const char* what;
};

// Where a key arrives and the state it meets there.
struct SKeyContext
{
    bool onCanvas;
    bool fitMode;
    bool fullScreen;
};

class KeyTable
{
public:
    static const std::vector<SKeyBinding>& Rows();

    // The command a key runs in this context, or 0 when the key is left to
    // the toolkit (scrolling, menu accelerators, nothing).
    static int CommandFor(int key, int modifiers, const SKeyContext& context);
    // The command one wheel event runs.
    static int WheelCommand(bool up, bool downTurnsForward);

    // The menu label of `command`: text, a tab and its accelerator from the
    // table, or the text alone when it has none.
    static wxString MenuLabel(const wxString& text, int command);

    // The menu key of `command` as the user reads it ("Ctrl+P"); empty when
    // it has none.
    static wxString MenuKeyName(int command);

    // The key as the Keys dialog names it ("Ctrl+Page Down", "Wheel up").
    static wxString KeyName(const SKeyBinding& row);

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
};
