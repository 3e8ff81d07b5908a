/*
 * Hands dropped file names to the panel, ignoring the drop position.
 */
#include "ui/panel/MyDropTarget.h"

#include "ui/panel/MyDialog.h"

namespace quillon {

bool MyDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames)
{
    panel->StartAddFiles(filenames);
    return false;
}

} // namespace quillon
