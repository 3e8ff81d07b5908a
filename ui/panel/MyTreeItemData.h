// The record attached to every entry of the input list.
#pragma once

#include <cstdint>

#include <wx/filename.h>
#include <wx/treebase.h>

namespace quillon {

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

} // namespace quillon
