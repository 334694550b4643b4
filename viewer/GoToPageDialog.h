#pragma once
// Action > Go to page: the page number, with the book's page count beside
// it. Enter goes, Escape cancels; the frame clamps a number out of range.

#include <wx/dialog.h>

class wxTextCtrl;

class GoToPageDialog : public wxDialog
{
public:
    // page: the page on show, from 1.
    GoToPageDialog(wxWindow* parent, int page, int count);

    wxTextCtrl* GetField() const { return field; }
    // The number typed; false when it is no whole number.
    bool GetNumber(long* number) const;

private:
    wxTextCtrl* field;
};
