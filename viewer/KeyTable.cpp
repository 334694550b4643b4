#include "KeyTable.h"

#include <wx/accel.h>
#include <wx/defs.h>

#include "MainFrame.h"

namespace
{

const int C = KEY_CONTROL_ONLY;
const int X = KEY_EXACT;

// Order matters only for the Keys dialog: lines follow the first row of
// their meaning.
const std::vector<SKeyBinding> kRows = {
    {WXK_PAGEDOWN, wxMOD_NONE, C, ID_NEXT_PAGE, KEY_MENU | KEY_FRAME, "Next page"},
    {WXK_F10, wxMOD_NONE, C, ID_NEXT_PAGE, KEY_FRAME, "Next page"},
    {WXK_SPACE, wxMOD_NONE, X, ID_NEXT_PAGE, KEY_FRAME, "Next page"},
    {WXK_DOWN, wxMOD_NONE, C, ID_NEXT_PAGE, KEY_FRAME | KEY_SCROLLS, "Next page (at real size: scroll down)"},
    {WXK_RIGHT, wxMOD_NONE, X, ID_NEXT_PAGE, KEY_FRAME | KEY_FIT_ONLY, "Next page (at real size: scroll right)"},
    {KEY_WHEEL_UP, wxMOD_NONE, X, ID_NEXT_PAGE, 0, "Next page"},
    {WXK_PAGEUP, wxMOD_NONE, C, ID_PREV_PAGE, KEY_MENU | KEY_FRAME, "Previous page"},
    {WXK_F9, wxMOD_NONE, C, ID_PREV_PAGE, KEY_FRAME, "Previous page"},
    {WXK_SPACE, wxMOD_SHIFT, X, ID_PREV_PAGE, KEY_FRAME, "Previous page"},
    {WXK_BACK, wxMOD_NONE, X, ID_PREV_PAGE, KEY_FRAME, "Previous page"},
    {WXK_UP, wxMOD_NONE, C, ID_PREV_PAGE, KEY_FRAME | KEY_SCROLLS, "Previous page (at real size: scroll up)"},
    {WXK_LEFT, wxMOD_NONE, X, ID_PREV_PAGE, KEY_FRAME | KEY_FIT_ONLY, "Previous page (at real size: scroll left)"},
    {KEY_WHEEL_DOWN, wxMOD_NONE, X, ID_PREV_PAGE, 0, "Previous page"},
    {WXK_PAGEDOWN, wxMOD_CONTROL, C, ID_NEXT10_PAGE, KEY_MENU | KEY_FRAME, "Ten pages on"},
    {WXK_F10, wxMOD_CONTROL, C, ID_NEXT10_PAGE, KEY_FRAME, "Ten pages on"},
    {WXK_DOWN, wxMOD_CONTROL, C, ID_NEXT10_PAGE, KEY_FRAME, "Ten pages on"},
    {WXK_PAGEUP, wxMOD_CONTROL, C, ID_PREV10_PAGE, KEY_MENU | KEY_FRAME, "Ten pages back"},
    {WXK_F9, wxMOD_CONTROL, C, ID_PREV10_PAGE, KEY_FRAME, "Ten pages back"},
    {WXK_UP, wxMOD_CONTROL, C, ID_PREV10_PAGE, KEY_FRAME, "Ten pages back"},
    {WXK_HOME, wxMOD_NONE, X, ID_FIRST_PAGE, KEY_MENU, "First page"},
    {WXK_END, wxMOD_NONE, X, ID_LAST_PAGE, KEY_MENU, "Last page"},
    {'0', wxMOD_NONE, X, ID_FIT_SIZE, KEY_MENU, "Fit the picture to the window"},
    {'1', wxMOD_NONE, X, ID_REAL_SIZE, KEY_MENU, "Show the picture at its real size"},
    {'S', wxMOD_NONE, X, ID_SORT_BY_NAME, KEY_MENU, "Sort pages by name (on or off)"},
    {'P', wxMOD_NONE, X, ID_PICTURES_ONLY, KEY_MENU, "Pictures only (on or off)"},
    {WXK_F11, wxMOD_NONE, X, ID_FULL_SCREEN, KEY_MENU, "Full screen (on or off)"},
    {WXK_ESCAPE, wxMOD_NONE, X, ID_LEAVE_FULL_SCREEN, KEY_FRAME | KEY_FULL_SCREEN_ONLY, "Leave full screen"},
    {'O', wxMOD_CONTROL, X, wxID_OPEN, KEY_MENU, "Open a book"},
    {'O', wxMOD_CONTROL | wxMOD_SHIFT, X, ID_OPEN_FOLDER, KEY_MENU, "Open a folder of pictures as a book"},
    {KEY_DROP, wxMOD_NONE, X, wxID_OPEN, 0, "Open the dropped book"},
    {'P', wxMOD_CONTROL, X, ID_PASSWORD, KEY_MENU, "Give the book's password"},
    {'K', wxMOD_CONTROL, X, ID_USER_KEY, KEY_MENU, "Give the book's user key file"},
    {'T', wxMOD_CONTROL, X, ID_TEST, KEY_MENU, "Test message"},
    {WXK_F1, wxMOD_NONE, X, ID_KEYS, KEY_MENU, "This list of keys"},
};

bool Matches(const SKeyBinding& row, int key, int modifiers)
{
    return row.key == key && (modifiers & row.mask) == row.modifiers;
}

} // namespace

const std::vector<SKeyBinding>& KeyTable::Rows()
{
    return kRows;
}

int KeyTable::CommandFor(int key, int modifiers, const SKeyContext& context)
{
    for (const SKeyBinding& row : kRows) {
        if (row.key < 0 || !Matches(row, key, modifiers))
            continue;
        // The frame leaves menu keys to the accelerators; on the canvas GTK
        // never lets some of them through (the scrolled window takes Home and
        // End, the input method plain characters), so it runs them itself.
        if (!context.onCanvas && !(row.flags & KEY_FRAME))
            return 0;
        if ((row.flags & KEY_SCROLLS) && context.onCanvas && !context.fitMode)
            return 0;
        if ((row.flags & KEY_FIT_ONLY) && !context.fitMode)
            return 0;
        if ((row.flags & KEY_FULL_SCREEN_ONLY) && !context.fullScreen)
            return 0;
        return row.command;
    }
    return 0;
}

const SKeyBinding* KeyTable::WheelRow(bool up, bool downTurnsForward)
{
    // The setting swaps the meanings of the two wheel rows.
    const int key = up != downTurnsForward ? KEY_WHEEL_UP : KEY_WHEEL_DOWN;
    for (const SKeyBinding& row : kRows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

int KeyTable::WheelCommand(bool up, bool downTurnsForward)
{
    const SKeyBinding* row = WheelRow(up, downTurnsForward);
    return row ? row->command : 0;
}

wxString KeyTable::MenuLabel(const wxString& text, int command)
{
    for (const SKeyBinding& row : kRows) {
        if (row.command == command && (row.flags & KEY_MENU))
            return text + "\t" + wxAcceleratorEntry(row.modifiers, row.key).ToRawString();
    }
    return text;
}

wxString KeyTable::MenuKeyName(int command)
{
    for (const SKeyBinding& row : kRows) {
        if (row.command == command && (row.flags & KEY_MENU))
            return KeyName(row);
    }
    return wxString();
}

wxString KeyTable::KeyName(const SKeyBinding& row)
{
    switch (row.key) {
    case KEY_WHEEL_UP:
        return "Wheel up";
    case KEY_WHEEL_DOWN:
        return "Wheel down";
    case KEY_DROP:
        return "Drop a file on the window";
    default:
        return wxAcceleratorEntry(row.modifiers, row.key).ToString();
    }
}

std::vector<KeyTable::SHelpLine> KeyTable::HelpLines(bool wheelDownNext)
{
    std::vector<SHelpLine> lines;
    for (const SKeyBinding& row : kRows) {
        wxString what = row.what;
        // The wheel lines say what the wheel does with the setting as it is.
        if (row.key == KEY_WHEEL_UP || row.key == KEY_WHEEL_DOWN)
            what = WheelRow(row.key == KEY_WHEEL_UP, wheelDownNext)->what;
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
