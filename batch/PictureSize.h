// The size of a picture in a file without decoding it, where the format's
// header says it plainly: what a resumed run needs to tell a finished output
// from anything else under its name, for thousands of files, cheaply.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

namespace quillon {

/// The width and height of the first picture in the file at `path`. PNG,
/// JPEG, BMP, TIFF and PNM files are read only as far as the header that
/// gives the size; any other format is loaded whole with LoadInputImage
/// (batch/InputCheck.h). False, with `size` untouched, when the file is not
/// a regular file, has no readable header of those formats, and cannot be
/// loaded. Reads no more than the header promises; safe on hostile files.
bool ReadPictureSize(const wxString& path, wxSize& size);

} // namespace quillon
