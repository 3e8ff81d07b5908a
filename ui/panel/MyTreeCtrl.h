// The input list: a tree with a hidden root, input entries below it and the
// output entries of each input one level further down. Each entry carries a
// MyTreeItemData.
#pragma once

#include <wx/treectrl.h>

#include "ui/panel/MyTreeItemData.h"

namespace quillon {

class MyTreeCtrl : public wxTreeCtrl {
public:
    MyTreeCtrl() = default;
    MyTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
               const wxString& name)
        : wxTreeCtrl(parent, id, pos, size, style, wxDefaultValidator, name)
    {
    }

private:
    // A right click selects nothing and opens nothing.
    void OnRightClick(wxTreeEvent&) {}

    wxDECLARE_DYNAMIC_CLASS(MyTreeCtrl);
    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
