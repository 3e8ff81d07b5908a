#include "ui/panel/MyTreeCtrl.h"

namespace quillon {

wxIMPLEMENT_DYNAMIC_CLASS(MyTreeCtrl, wxTreeCtrl);

// clang-format off
wxBEGIN_EVENT_TABLE(MyTreeCtrl, wxTreeCtrl)
    EVT_TREE_ITEM_RIGHT_CLICK(wxID_ANY, MyTreeCtrl::OnRightClick)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace quillon
