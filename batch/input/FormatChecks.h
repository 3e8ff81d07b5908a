// Private to the input library: one check per format family, each replaying
// what the toolkit's loader for that family reads and allocates. Each takes
// the stream at the start of the file's bytes, adds to the tally what the
// loader would keep, and returns false for a file the loader must not see.
// Where the stream is left is the caller's business (WithinLoadBudget puts
// it back).
#pragma once

#include <cstdint>

#include "batch/input/ByteReading.h"

class wxImage;
class wxImageHandler;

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
bool CheckWebp(wxInputStream& s, Tally& t); // WebpCheck.cpp

/// XPM (XpmCheck.cpp). `longestString`, when given, receives the length of
/// the longest quoted string, as the toolkit's reader copies it out.
bool CheckXpm(wxInputStream& s, Tally& t, std::uint64_t* longestString = nullptr);

/// Loads an XPM file with the toolkit's `handler` after CheckXpm (with a
/// budget of `maxPixels`), handing it the file's bytes behind enough blank
/// space that its in-place copying of strings never overlaps (XpmCheck.cpp).
bool LoadXpm(wxImageHandler& handler, wxInputStream& stream, wxImage& image,
             std::uint64_t maxPixels);

} // namespace quillon::input
