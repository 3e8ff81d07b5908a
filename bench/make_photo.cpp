// Renders the photo-like test scene at any size:
//   quillon-make-photo WIDTH HEIGHT OUT.(png|ppm|jpg|...)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/image.h>
#include <wx/init.h>

#include "bench/PhotoScene.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillon-make-photo WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    // atoi gives 0 for text that is not a number, so this test turns away words as well as zero
    // and negative sizes.
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "quillon-make-photo: bad size\n");
        return 2;
    }
    wxInitializer toolkit;
    wxInitAllImageHandlers();
    const auto rgb = quillon::bench::RenderPhoto(width, height);
    wxImage image(width, height, false);
    // The image is created without clearing its pixels; this copy fills all width * height * 3
    // bytes, both sides being interleaved RGB.
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    return image.SaveFile(argv[3]) ? 0 : 1;
}
