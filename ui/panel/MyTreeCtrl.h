// The input list: a tree with a hidden root, input entries below it and the
// output entries of each input one level further down.
#pragma once

#include <cstdint>

#include <wx/filename.h>
#include <wx/treectrl.h>

namespace quillon {

/// The record attached to every entry of the input list.
class MyTreeItemData : public wxTreeItemData {
public:
    MyTreeItemData(const wxFileName& fileName, std::int32_t width, std::int32_t height,
                   std::int32_t imageIndex)
        : fileName(fileName), width(width), height(height), imageIndex(imageIndex)
    {
    }

    wxFileName fileName;
    std::int32_t width; // of the loaded picture, or of the enlarged one
    std::int32_t height;
    std::int32_t imageIndex; // in the panel's thumbnail list
};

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
