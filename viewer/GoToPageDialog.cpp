/*
 * Builds a small dialog around one text field and turns what was typed there into a number.
 */
#include "GoToPageDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

GoToPageDialog::GoToPageDialog(wxWindow* parent, int page, int count)
    : wxDialog(parent, wxID_ANY, wxT("Go to page"))
{
    field = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", page), wxDefaultPosition,
                           wxSize(FromDIP(80), -1));
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, wxT("Page")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(field, 0, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxStaticText(this, wxID_ANY, wxString::Format(wxT("of %d"), count)), 0,
             wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(row, 0, wxALL, 10);
    sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    CentreOnParent();
    // With the whole number selected, the first digit typed replaces it instead of joining it.
    field->SelectAll();
    field->SetFocus();
}

// Blanks at both ends are trimmed from a copy of the text: " 12 " gives 12, while "12a" or an
// empty field gives false. The range is not checked.
bool GoToPageDialog::GetNumber(long* number) const
{
    return wxString(field->GetValue()).Trim(true).Trim(false).ToLong(number);
}
