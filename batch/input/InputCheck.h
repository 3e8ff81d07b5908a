// Whether a file can be taken as an input: the same test the window makes
// when files are added, so the command line refuses exactly what the window
// would refuse, with the same line.
#pragma once

#include <wx/string.h>

class wxImage;
class wxInputStream;

namespace quillon {

/// The largest picture a load accepts.
enum class PictureLimit {
    /// kMaxInputPixels: anything larger could not be enlarged.
    input,
    /// kMaxOutputPixels: any picture this program may have written, for
    /// showing it in the window.
    output,
};

/// True when `path` names a regular file that the toolkit's image loader can
/// read (format detected from the contents). Otherwise false, and `refusal`
/// is set to `path` + " - Could not load file.". Non-regular files (a
/// directory, a FIFO, a device) are refused as OpenRegularFile refuses
/// them, so the check never blocks. Needs the image handlers installed; logs nothing.
/// When `loaded` is given, the picture read for the check is left there, so
/// a caller that goes on to enlarge the file need not read it again.
bool CheckInput(const wxString& path, wxString& refusal, wxImage* loaded = nullptr);

/// Loads the first picture of the file at `path` into `image` with the same
/// quiet, non-blocking rules as CheckInput. False, with `image` left empty,
/// when CheckInput would refuse the file. With PictureLimit::output the
/// same checks hold the picture to the output limit instead.
bool LoadInputImage(const wxString& path, wxImage& image, PictureLimit limit = PictureLimit::input);

/// The same load from a seekable stream positioned at the start of the
/// file's bytes: each handler that recognises them loads only if the size
/// its header claims is within the load budget (batch/input/LoadBudget.h).
bool LoadInputImage(wxInputStream& stream, wxImage& image,
                    PictureLimit limit = PictureLimit::input);

/// Opens the file at `path` (bytes, as the file system takes them) for
/// reading only if it is a regular file, without waiting: the descriptor is
/// opened non-blocking and then looked at, so a FIFO or device, even one put
/// in place of a file looked at before, is refused rather than waited on.
/// The descriptor, or -1 when refused or not opened.
int OpenRegularFile(const char* path);

/// Whether any image handler recognises the bytes at the stream's position,
/// by the handlers' own probes (PNM's by ours: the toolkit's recurses once
/// for every leading comment line). Leaves the stream where it was.
bool RecognisedAsPicture(wxInputStream& stream);

} // namespace quillon
