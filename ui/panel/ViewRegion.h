// The arithmetic of the preview's cached view, kept apart from the window so
// it can be checked number by number. All divisions truncate toward zero.
#pragma once

namespace quillon {

struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ViewRect&) const = default;
};

/// The visible rectangle cut at the picture's right and bottom edges.
inline ViewRect ClipToPicture(ViewRect visible, int pictureWidth, int pictureHeight)
{
    if (visible.x + visible.width > pictureWidth)
        visible.width = pictureWidth - visible.x;
    if (visible.y + visible.height > pictureHeight)
        visible.height = pictureHeight - visible.y;
    return visible;
}

/// Whether the (clipped) visible rectangle lies wholly inside the cached one.
inline bool InsideCached(const ViewRect& visible, const ViewRect& cached)
{
    return visible.x >= cached.x && visible.y >= cached.y &&
           visible.x + visible.width <= cached.x + cached.width &&
           visible.y + visible.height <= cached.y + cached.height;
}

/// The region to cache: the visible area widened by half a view on each side,
/// cut to the picture. Its width or height is 0 or less when the visible area
/// lies beyond the picture.
inline ViewRect CachedRegion(const ViewRect& visible, int pictureWidth, int pictureHeight)
{
    ViewRect r;
    r.x = visible.x - visible.width / 2;
    r.y = visible.y - visible.height / 2;
    if (r.x < 0)
        r.x = 0;
    if (r.y < 0)
        r.y = 0;
    r.width = 2 * visible.width;
    r.height = 2 * visible.height;
    if (r.x + r.width > pictureWidth)
        r.width = pictureWidth - r.x;
    if (r.y + r.height > pictureHeight)
        r.height = pictureHeight - r.y;
    return r;
}

/// True when the region is so nearly the whole picture (within 1 % on every
/// side, in integer percent) that the whole picture is squeezed into it
/// rather than cut.
inline bool SqueezesWholePicture(const ViewRect& region, int pictureWidth, int pictureHeight)
{
    const long long w = pictureWidth;
    const long long h = pictureHeight;
    return region.x * 100LL / w == 0 && region.y * 100LL / h == 0 &&
           (region.width - w) * 100 / w == 0 && (region.height - h) * 100 / h == 0;
}

} // namespace quillon
