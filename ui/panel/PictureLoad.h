// Loading a picture the user asked to see in the preview: any picture up to
// the output limit whole, since the outputs this program writes are up to
// 256 times larger than the largest input; beyond it, or when it cannot be
// had whole in memory, a PNG, TIFF or JPEG reduced (batch/ReducedLoad.h).
// The input library's checks of what a header claims still apply. Runs on a
// background thread: it touches no window.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/image.h>
#include <wx/string.h>

namespace quillon {

/// Loads the picture in the file at `path` into `image`, reduced by `shrink`
/// (1 when whole). Whole when its header claims at most the output limit and
/// it loads; reduced when it is a PNG, TIFF or JPEG whose header claims more,
/// or whose whole picture cannot be loaded (it is too large for the memory
/// available). False, with `image` empty and `why` set to a line for the
/// user, when it cannot be shown either way. Once `stop` is set, the file's
/// reads fail, so a load that is no longer wanted ends early (and fails).
/// Logs nothing.
bool LoadPictureToShow(const wxString& path, const std::atomic<bool>& stop, wxImage& image,
                       std::uint32_t& shrink, wxString& why);

} // namespace quillon
