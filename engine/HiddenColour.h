// The colour under fully transparent pixels, filled in from the visible
// pixels around them before a picture with transparency is enlarged.
//
// The enlargement reads every pixel's colour, seen or not, so a transparent
// background stored black (or in a GIF's mask colour) would bleed into the
// edges of what is seen, as a dark (or coloured) fringe. So each fully
// transparent pixel takes the colour of its nearest visible ones, ring by
// ring outwards: the first ring are the transparent pixels next to a
// visible one (of the eight around each), ring k + 1 those next to ring k.
// A pixel of a ring gets the rounded mean of its neighbours on earlier rings
// (visible pixels among them). As that depends only on the earlier rings,
// the result is the same whatever order a ring is walked in. The alpha is
// not changed, so the alpha plane is enlarged as if this step were not there.
//
// Plain memory work on the calling thread; the cancel flag is polled every
// few thousand pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CancelFlag.h"

namespace quillon {

/// Fills the colour of every pixel of alpha 0 in a width x height picture
/// (`rgb` 3 bytes a pixel, `alpha` 1, rows unpadded). A picture with no
/// visible pixel keeps its colour. False when the fill stopped at a cancel
/// or the memory for the rings cannot be had (the picture is then filled in
/// part), or the picture has 2^32 pixels or more.
bool FillHiddenColour(std::uint8_t* rgb, const std::uint8_t* alpha, std::uint32_t width,
                      std::uint32_t height, const CancelFlag* cancelFlag = nullptr);

/// Whether any of the `count` alpha bytes is below 255 (the picture is not
/// opaque), and whether any is 0 (it hides colour).
struct AlphaUse {
    bool translucent = false;
    bool hidden = false;
};
AlphaUse SurveyAlpha(const std::uint8_t* alpha, std::size_t count);

} // namespace quillon
