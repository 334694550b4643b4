#pragma once
// Help > Keys: every key and mouse action with what it does, as the key
// table lists them.

#include <vector>

#include <wx/dialog.h>

#include "KeyTable.h"

class wxListCtrl;

class KeysDialog : public wxDialog
{
public:
    KeysDialog(wxWindow* parent, const std::vector<KeyTable::SHelpLine>& lines);

    wxListCtrl* GetList() const { return list; }

private:
    wxListCtrl* list;
};
