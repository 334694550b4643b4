#pragma once
// Help > Book information: BookInfo's text, read-only, to read or copy.

#include <wx/dialog.h>

class wxTextCtrl;

class BookInfoDialog : public wxDialog
{
public:
    BookInfoDialog(wxWindow* parent, const wxString& text);

    wxTextCtrl* GetText() const { return text; }

private:
    wxTextCtrl* text;
};
