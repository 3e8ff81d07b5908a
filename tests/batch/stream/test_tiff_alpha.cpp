// How a TIFF input stores its alpha, asked of libtiff: each kind of extra
// sample, a TIFF without one, and what is not a TIFF file at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tiffio.h>

#include <string>

#include "batch/stream/TiffAlpha.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

// A 2 x 1 RGB picture, with one extra sample of `kind` unless it is
// negative.
void WriteTiff(const std::string& path, int kind)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const int samples = kind < 0 ? 3 : 4;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (kind >= 0) {
        const std::uint16_t extra[] = {std::uint16_t(kind)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    unsigned char row[8] = {200, 100, 50, 128, 10, 20, 30, 255};
    TIFFWriteScanline(tiff, row, 0, 0);
    TIFFClose(tiff);
}

} // namespace

TEST(TiffAlpha, OnlyAnExtraSampleOfUnassociatedAlphaCounts)
{
    test::TempDir dir;
    const struct {
        const char* name;
        int kind;
        bool unassociated;
    } cases[] = {
        {"no extra sample", -1, false},
        {"of unspecified meaning, as the toolkit writes it", EXTRASAMPLE_UNSPECIFIED, false},
        {"associated alpha", EXTRASAMPLE_ASSOCALPHA, false},
        {"unassociated alpha", EXTRASAMPLE_UNASSALPHA, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTiff(dir / "in.tif", c.kind);
        EXPECT_EQ(TiffAlphaIsUnassociated(dir / "in.tif"), c.unassociated);
    }
    test::WriteFile(dir / "notes.tif", "not a picture");
    EXPECT_FALSE(TiffAlphaIsUnassociated(dir / "notes.tif"));
    EXPECT_FALSE(TiffAlphaIsUnassociated(dir / "missing.tif"));
    ASSERT_EQ(::mkfifo((dir / "pipe.tif").c_str(), 0666), 0);
    EXPECT_FALSE(TiffAlphaIsUnassociated(dir / "pipe.tif")) << "returns at once, no writer needed";
}
