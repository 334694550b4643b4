/*
 * Fills a two-column list with the given help lines, sizes it to its contents and puts it over an
 * OK button. Everything happens in the constructor, and the lines are copied into the list, so the
 * caller's vector is not needed afterwards.
 */
#include "KeysDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

KeysDialog::KeysDialog(wxWindow* parent, const std::vector<KeyTable::SHelpLine>& lines)
    : wxDialog(parent, wxID_ANY, wxT("Keys"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxBORDER_SUNKEN);
    list->AppendColumn(wxT("Key or mouse"));
    list->AppendColumn(wxT("What it does"));
    long index = 0;
    for (const KeyTable::SHelpLine& line : lines) {
        // The row must exist before SetItem can fill its second column.
        list->InsertItem(index, line.keys);
        list->SetItem(index, 1, line.what);
        ++index;
    }
    // Autosizing measures the rows present, so it comes after the loop.
    list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    list->SetColumnWidth(1, wxLIST_AUTOSIZE);

    // Big enough to show every line without scrolling.
    wxRect row(0, 0, 0, FromDIP(24));
    if (list->GetItemCount() > 0)
        list->GetItemRect(0, row);
    int width = FromDIP(24);
    for (int column = 0; column < list->GetColumnCount(); ++column)
        width += list->GetColumnWidth(column);
    // Two spare rows leave room for the header: 30 lines of 20 pixels ask for 640.
    list->SetMinSize(wxSize(width, row.height * (list->GetItemCount() + 2)));

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    CentreOnParent();
    // With no Cancel button, Escape closes the dialog as OK does.
    SetEscapeId(wxID_OK);
}
