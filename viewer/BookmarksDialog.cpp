/*
 * Shows the bookmarks in a two-column list and removes the selected ones. Rows follow the order of
 * marks, so a row's number is also the index Bookmarks::Remove takes. The button and the Delete
 * key both end in RemoveSelected, which changes marks and then has Fill build the rows anew.
 */
#include "BookmarksDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

BookmarksDialog::BookmarksDialog(wxWindow* parent, const Bookmarks& given)
    : wxDialog(parent, wxID_ANY, wxT("Bookmarks"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      marks(given)
{
    list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(640, 320)),
                          wxLC_REPORT | wxLC_HRULES | wxBORDER_SUNKEN);
    list->AppendColumn(wxT("Book and page"));
    list->AppendColumn(wxT("Path"));
    Fill();

    wxButton* remove = new wxButton(this, wxID_REMOVE);
    remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); });
    // Other keys are skipped on, so the list still handles its own, such as the arrows.
    list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_DELETE)
            RemoveSelected();
        else
            event.Skip();
    });
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(remove, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_CLOSE), 0);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 8);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    CentreOnParent();
    SetEscapeId(wxID_CLOSE);
    SetAffirmativeId(wxID_CLOSE);
}

void BookmarksDialog::Fill()
{
    list->DeleteAllItems();
    long row = 0;
    for (const SBookmark& mark : marks.Get()) {
        list->InsertItem(row, Bookmarks::Label(mark));
        list->SetItem(row, 1, mark.book);
        ++row;
    }
    // The widths are measured from the rows' text, so this comes after they are in.
    list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    list->SetColumnWidth(1, wxLIST_AUTOSIZE);
}

void BookmarksDialog::RemoveSelected()
{
    // From the last row up, so the rows still to go keep their numbers.
    bool removed = false;
    for (long row = list->GetItemCount() - 1; row >= 0; --row) {
        // Remove stands left of the ||, so it still runs once removed is true.
        if (list->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)
            removed = marks.Remove(static_cast<size_t>(row)) || removed;
    }
    // Filling waits for the loop's end, as it drops the selection the loop reads.
    if (removed)
        Fill();
}
