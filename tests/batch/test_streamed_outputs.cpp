// PNG, TIFF and JPEG outputs encoded row by row as the bands are finished:
// the same files as an output enlarged on whole planes and written by the
// toolkit, whatever the band height, with an alpha channel too, and outputs
// beyond one toolkit image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>

#include "batch/ProcessFile.h"
#include "engine/ReducingRowSink.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

// Band heights and the image limit go back to the program's own after each
// case.
class StreamedOutputs : public testing::Test {
protected:
    ~StreamedOutputs() override
    {
        SetStreamedBandRowsForTests(0);
        SetImagePixelLimitForTests(kMaxOutputPixels);
    }

    // Enlarges `in` into `name` in the temp dir with `panel`; the output's
    // path, or empty when the job did not keep it.
    std::string Enlarge(const std::string& in, const std::string& name, int exponent,
                        test::RecordingPanel& panel)
    {
        const std::string out = dir / name;
        CancelFlag abort{0};
        if (!ProcessFile(wxFileName(wxString::FromUTF8(in)), wxFileName(wxString::FromUTF8(out)),
                         exponent, &abort, &panel, failures))
            return std::string();
        return out;
    }

    test::TempDir dir;
    wxArrayString failures;
};

// The same file: a JPEG byte for byte (both are libjpeg at the same
// settings), PPM too, PNG and TIFF pixel for pixel (the toolkit's PNG writer adds a
// chunk of its own).
bool SameFile(const std::string& a, const std::string& b)
{
    if (a.ends_with(".jpg") || a.ends_with(".ppm"))
        return test::ReadFile(a) == test::ReadFile(b);
    return test::SamePixels(test::LoadImage(a), test::LoadImage(b));
}

// The window with "Preview images" on: whole planes, the toolkit's writer,
// the metadata step on the written file.
struct WholePlanes : test::RecordingPanel {
    WholePlanes()
    {
        previewEnabled = true;
        keepsPictures = true;
    }
};

} // namespace

TEST_F(StreamedOutputs, AreTheFilesOfWholePlanesForEveryBandHeight)
{
    struct Size {
        int w, h;
    };
    // Odd and even sides, single rows and columns, two rows; bands of one
    // row, of a few (seams inside every pass's borders) and the engine's own.
    const Size sizes[] = {{13, 10}, {10, 13}, {1, 7}, {7, 1}, {9, 2}};
    const std::uint32_t bandRows[] = {1, 3, 0};
    for (const Size& size : sizes) {
        const std::string in =
            dir / ("in" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png");
        ASSERT_TRUE(test::SaveImage(test::MakeNaturalImage(size.w, size.h, 3), in));
        for (const int exponent : {1, 2, 3, 4}) {
            for (const char* extension : {"png", "tif", "jpg", "ppm"}) {
                SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h) + " at " +
                             std::to_string(1 << exponent) + "x to " + extension);
                const std::string name = std::to_string(size.w) + "x" + std::to_string(size.h) +
                                         "-" + std::to_string(exponent) + "." + extension;
                WholePlanes whole;
                const std::string expected = Enlarge(in, "whole" + name, exponent, whole);
                ASSERT_FALSE(expected.empty());
                for (const std::uint32_t rows : bandRows) {
                    SCOPED_TRACE("bands of " + std::to_string(rows) + " rows");
                    SetStreamedBandRowsForTests(rows);
                    test::RecordingPanel console;
                    const std::string streamed =
                        Enlarge(in, "rows" + std::to_string(rows) + name, exponent, console);
                    ASSERT_FALSE(streamed.empty());
                    EXPECT_TRUE(SameFile(streamed, expected));
                    EXPECT_EQ(console.Progress().front(), 0);
                    EXPECT_EQ(console.Progress().back(), 100);
                }
            }
        }
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// An input with transparency, its hidden colour black: the alpha is
// enlarged as a fourth plane into PNG, TIFF and WebP, the same whether in
// bands of any height or on whole planes (and the window's picture holds it
// too); JPEG and PPM, which hold no alpha, are the files of the picture
// without it, as they are without transparency.
TEST_F(StreamedOutputs, AnAlphaChannelIsTheFileOfWholePlanesForEveryBandHeight)
{
    for (const auto& [w, h] : {std::pair{13, 10}, {7, 1}}) {
        wxImage translucent = test::MakeNaturalImage(w, h, 5);
        translucent.SetAlpha();
        for (int i = 0; i < w * h; ++i) {
            translucent.GetAlpha()[i] = std::uint8_t(i % 5 == 0 ? 0 : 40 * (i % 7));
            if (i % 5 == 0)
                std::fill_n(translucent.GetData() + 3 * i, 3, 0);
        }
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const std::string in = dir / (size + ".png");
        const std::string plain = dir / (size + " colour only.png");
        ASSERT_TRUE(test::SaveImage(translucent, in));
        wxImage colour = translucent.Copy();
        colour.ClearAlpha();
        ASSERT_TRUE(test::SaveImage(colour, plain));
        for (const int exponent : {1, 3}) {
            for (const char* extension : {"png", "tif", "webp", "jpg", "ppm"}) {
                SCOPED_TRACE(size + " at " + std::to_string(1 << exponent) + "x to " + extension);
                const std::string name =
                    size + "-" + std::to_string(exponent) + "." + std::string(extension);
                const bool holdsAlpha =
                    std::string(extension) != "jpg" && std::string(extension) != "ppm";
                WholePlanes whole;
                const std::string expected = Enlarge(in, "whole" + name, exponent, whole);
                ASSERT_FALSE(expected.empty());
                const wxImage back = test::LoadImage(expected);
                EXPECT_EQ(back.HasAlpha(), holdsAlpha);
                ASSERT_EQ(whole.Kept().size(), 1u);
                EXPECT_EQ(whole.Kept()[0].HasAlpha(), holdsAlpha);
                if (holdsAlpha) {
                    EXPECT_EQ(std::memcmp(whole.Kept()[0].GetAlpha(), back.GetAlpha(),
                                          std::size_t(w << exponent) * (h << exponent)),
                              0);
                }
                if (!holdsAlpha) {
                    test::RecordingPanel console;
                    EXPECT_TRUE(
                        SameFile(expected, Enlarge(plain, "plain" + name, exponent, console)));
                }
                for (const std::uint32_t rows : {1u, 3u, 0u}) {
                    SCOPED_TRACE("bands of " + std::to_string(rows) + " rows");
                    SetStreamedBandRowsForTests(rows);
                    test::RecordingPanel console;
                    const std::string streamed =
                        Enlarge(in, "rows" + std::to_string(rows) + name, exponent, console);
                    ASSERT_FALSE(streamed.empty());
                    EXPECT_TRUE(SameFile(streamed, expected));
                }
            }
        }
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// A plane wider than the kernel's widest row block, after its first doubling.
TEST_F(StreamedOutputs, AVeryWideOutputIsTheFileOfWholePlanes)
{
    const std::string in = dir / "wide.png";
    ASSERT_TRUE(test::SaveImage(test::MakeNaturalImage(24600, 2, 5), in));
    SetStreamedBandRowsForTests(3);
    WholePlanes whole;
    test::RecordingPanel console;
    const std::string expected = Enlarge(in, "whole.png", 2, whole);
    const std::string streamed = Enlarge(in, "rows.png", 2, console);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(streamed.empty());
    EXPECT_TRUE(SameFile(streamed, expected));
}

// Beyond one toolkit image (a limit lowered here, so that small pictures
// stand in for huge ones): PNG, TIFF and JPEG are written row by row even
// where the window wants to see the picture grow, and the window is handed
// the output reduced to fit; a format only the toolkit writes fails before
// any work.
TEST_F(StreamedOutputs, BeyondOneToolkitImageOnlyRowWritersTakeTheOutput)
{
    const std::string in = dir / "in.png";
    ASSERT_TRUE(test::SaveImage(test::MakeNaturalImage(10, 10, 9), in));
    WholePlanes whole;
    const std::string expected = Enlarge(in, "whole.png", 2, whole);
    ASSERT_FALSE(expected.empty());

    SetImagePixelLimitForTests(40 * 40 - 1);
    WholePlanes window;
    const std::string streamed = Enlarge(in, "beyond.png", 2, window);
    ASSERT_FALSE(streamed.empty());
    EXPECT_TRUE(SameFile(streamed, expected));
    EXPECT_TRUE(failures.IsEmpty());
    // Halved, to 400 pixels: the most one toolkit image holds here.
    const wxImage output = test::LoadImage(expected);
    wxImage halved(20, 20);
    ReducingRowSink reducing(40, 40, 2, halved.GetData());
    ASSERT_TRUE(reducing.Setup());
    ASSERT_TRUE(reducing.TakeRows(0, 40, output.GetData(), 40 * 3));
    const std::vector<wxImage> kept = window.Kept();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(window.KeptShrinks(), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(test::SamePixels(kept[0], halved));
    EXPECT_GE(window.PreviewCount(), 1) << "the window was told the picture grew";

    test::RecordingPanel console;
    EXPECT_TRUE(Enlarge(in, "beyond.bmp", 2, console).empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxFileName(wxString::FromUTF8(in)).GetFullPath() + " - Saving failed.");
    EXPECT_EQ(console.Progress(), std::vector<int>{0}) << "nothing was enlarged";
    EXPECT_FALSE(test::Exists(dir / "beyond.bmp"));
}
