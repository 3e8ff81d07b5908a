// HEIF (HEIC) and AVIF through libheif, as one of the toolkit's image
// handlers (the toolkit has none): the primary picture of a file, turned and
// mirrored as its viewers show it (its colour, and its alpha plane, if it
// has one, as the image's alpha). Read only: such inputs are written as JPEG
// (OutputName.h), unless another output format is chosen.
#pragma once

#include <cstddef>

#include <wx/image.h>

namespace quillon {

/// The handler's type, past the toolkit's own ones and WebP's.
inline constexpr wxBitmapType kHeifBitmapType = wxBitmapType(wxBITMAP_TYPE_ANY + 2);

/// The image option the loader sets to 1 on every picture it reads, so the
/// job can tell a HEIF input by its picture (JpegQuality in OutputName.h).
inline constexpr const char* kHeifInputOption = "HeifInput";

/// Whether `bytes` (the first `size` of a file, at least 12 to say yes) open
/// a HEIF file of still pictures that libheif reads: an "ftyp" box naming
/// one of the brands of HEVC or AV1 pictures.
bool IsHeifHeader(const unsigned char* bytes, std::size_t size);

/// Starts libheif once for the process; later calls do nothing. Safe to call
/// from any thread. The handler and the metadata reader call it.
void StartLibheif();

class HeifHandler : public wxImageHandler {
public:
    HeifHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;
};

} // namespace quillon
