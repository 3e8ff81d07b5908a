// Loading a picture the user asked to see in the preview: any picture up to
// the output limit, since the outputs this program writes are up to 256 times
// larger than the largest input. The input library's checks of what a header
// claims still apply. Runs on a background thread: it touches no window.
#pragma once

#include <atomic>

#include <wx/image.h>
#include <wx/string.h>

namespace quillon {

/// Loads the picture in the file at `path` into `image`. False, with `image`
/// empty and `why` set to a line for the user, when it cannot be shown. Once
/// `stop` is set, the file's reads fail, so a load that is no longer wanted
/// ends early (and fails). Logs nothing.
bool LoadPictureToShow(const wxString& path, const std::atomic<bool>& stop, wxImage& image,
                       wxString& why);

} // namespace quillon
