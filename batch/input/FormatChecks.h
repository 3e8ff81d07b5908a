// Private to the input library: one check per format family, each replaying
// what the toolkit's loader for that family reads and allocates, and the
// readers of the families the toolkit's loader is not trusted with. Each
// check takes the stream at the start of the file's bytes, adds to the tally
// what the loader would keep, and returns false for a file the loader must
// not see. Where the stream is left is the caller's business (TallyLoad puts
// it back).
#pragma once

#include <cstdint>

#include <wx/gdicmn.h>

#include "batch/input/ByteReading.h"

class wxImage;

namespace quillon::input {

/// BMP, and the DIBs inside ICO and CUR (BmpCheck.cpp).
bool CheckBmp(wxInputStream& s, Tally& t);
/// ICO and CUR: the directory entry the loader picks and the PNG or DIB it
/// points at (BmpCheck.cpp).
bool CheckIco(wxInputStream& s, Tally& t);

inline constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

/// PNG (PngCheck.cpp); the second form starts after the signature, as an
/// icon's embedded PNG is read.
bool CheckPng(wxInputStream& s, Tally& t);
bool CheckPngAfterSignature(wxInputStream& s, Tally& t);

bool CheckJpeg(wxInputStream& s, Tally& t); // JpegCheck.cpp
bool CheckTiff(wxInputStream& s, Tally& t); // TiffCheck.cpp
bool CheckGif(wxInputStream& s, Tally& t);  // GifCheck.cpp
bool CheckAni(wxInputStream& s, Tally& t);  // AniCheck.cpp
bool CheckPcx(wxInputStream& s, Tally& t);  // PcxCheck.cpp
bool CheckTga(wxInputStream& s, Tally& t);  // TgaCheck.cpp
bool CheckPnm(wxInputStream& s, Tally& t);  // PnmCheck.cpp
bool CheckIff(wxInputStream& s, Tally& t);  // IffCheck.cpp
bool CheckXpm(wxInputStream& s, Tally& t);  // XpmCheck.cpp
bool CheckWebp(wxInputStream& s, Tally& t); // WebpCheck.cpp
bool CheckHeif(wxInputStream& s, Tally& t); // HeifCheck.cpp

/// The check of the loader of `type` (LoadBudget.cpp): true when the file
/// at the stream's position may be handed to it, with what it would keep
/// added to `tally`. The stream is put back where it was.
bool TallyLoad(wxInputStream& stream, wxBitmapType type, Tally& tally);

// Where the toolkit's reader for a family cannot be made safe or right from
// outside, the family is read here instead, after its own check, into
// `image`; each starts at the stream's position and leaves it anywhere.

/// Whether the bytes are a PNM of a kind read here: the toolkit's probe
/// recurses once for every leading comment line (PnmCheck.cpp). Puts the
/// stream back where it was.
bool IsPnm(wxInputStream& s);
// `maxPixels` is the picture limit, as for WithinLoadBudget.
bool LoadPnm(wxInputStream& s, wxImage& image, u64 maxPixels);  // PnmCheck.cpp
bool LoadJpeg(wxInputStream& s, wxImage& image, u64 maxPixels); // JpegCheck.cpp
bool LoadIff(wxInputStream& s, wxImage& image, u64 maxPixels);  // IffCheck.cpp
bool LoadXpm(wxInputStream& s, wxImage& image, u64 maxPixels);  // XpmCheck.cpp

} // namespace quillon::input
