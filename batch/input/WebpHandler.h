// WebP through libwebp, as one of the toolkit's image handlers (the toolkit
// has none): still pictures and the first frame of an animation are read
// (their colour, and their alpha channel as the image's alpha), still
// pictures written, lossy or lossless, with the image's alpha if it has one
// (stored losslessly either way).
#pragma once

#include <cstdint>

#include <wx/image.h>

namespace quillon {

/// The handler's type, past the toolkit's own ones.
inline constexpr wxBitmapType kWebpBitmapType = wxBitmapType(wxBITMAP_TYPE_ANY + 1);

/// The image option that makes the writer lossless; the loader sets it to 1
/// on a picture that was stored losslessly.
inline constexpr const char* kWebpLosslessOption = "WebpLossless";

/// The quality of lossy WebP outputs, 0 to 100.
inline constexpr int kWebpQuality = 90;

/// The longest side WebP can store.
inline constexpr std::uint64_t kMaxWebpSide = 16383;

class WebpHandler : public wxImageHandler {
public:
    WebpHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;
};

} // namespace quillon
