/*
 * Shows the given text in a read-only box above an OK button.
 */
#include "BookInfoDialog.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

BookInfoDialog::BookInfoDialog(wxWindow* parent, const wxString& value)
    : wxDialog(parent, wxID_ANY, wxT("Book information"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    text = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, FromDIP(wxSize(560, 360)),
                          wxTE_MULTILINE | wxTE_READONLY);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 gives the text all the extra height when the dialog is resized; the buttons
    // keep theirs.
    sizer->Add(text, 1, wxEXPAND | wxALL, 8);
    sizer->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizerAndFit(sizer);
    CentreOnParent();
    // There is no Cancel button, so Escape acts as OK.
    SetEscapeId(wxID_OK);
}
