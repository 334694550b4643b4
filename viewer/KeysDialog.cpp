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
    long row = 0;
    for (const KeyTable::SHelpLine& line : lines) {
        list->InsertItem(row, line.keys);
        list->SetItem(row, 1, line.what);
        ++row;
    }
    list->SetColumnWidth(0, wxLIST_AUTOSIZE);
    list->SetColumnWidth(1, wxLIST_AUTOSIZE);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    // Wide enough for both columns, tall enough for every line.
    int width = 16;
    for (int column = 0; column < list->GetColumnCount(); ++column)
        width += list->GetColumnWidth(column);
    SetClientSize(FromDIP(wxSize(0, 0)).x + width + 24, FromDIP(560));
    CentreOnParent();
    SetEscapeId(wxID_OK);
}
