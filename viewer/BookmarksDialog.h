#pragma once
// Bookmarks > Manage: every bookmark, newest first, with Remove. The dialog
// works on its own copy; the frame keeps it when the dialog closes.

#include <wx/dialog.h>

#include "Bookmarks.h"

class wxListCtrl;

class BookmarksDialog : public wxDialog
{
public:
    BookmarksDialog(wxWindow* parent, const Bookmarks& marks);

    const Bookmarks& GetBookmarks() const { return marks; }
    wxListCtrl* GetList() const { return list; }
    // Removes the selected bookmarks.
    void RemoveSelected();

private:
    void Fill();

    Bookmarks marks;
    wxListCtrl* list;
};
