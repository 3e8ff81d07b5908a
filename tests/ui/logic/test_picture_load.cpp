// What a double click loads: a picture within the output limit whole, one
// whose header claims more reduced, one that cannot be had whole in memory
// reduced too, and each failure as its line.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <wx/image.h>

#include "support/ChildProcess.h"
#include "support/ImageFiles.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"
#include "ui/panel/PictureLoad.h"

using namespace quillon;

namespace {

// The results of one LoadPictureToShow call, gathered in one value. A shrink of 0 means the loader
// wrote none, so it cannot pass for the 1 expected of a whole picture.
struct Shown {
    bool ok = false;
    wxImage image;
    std::uint32_t shrink = 0;
    wxString why;
};

// Runs the loader on the calling thread. The stop flag is fixed before the call, so `stopped`
// stands for a load given up from the outset, not one interrupted half-way.
Shown Load(const std::string& path, bool stopped = false)
{
    Shown shown;
    const std::atomic<bool> stop{stopped};
    shown.ok =
        LoadPictureToShow(wxString::FromUTF8(path), stop, shown.image, shown.shrink, shown.why);
    return shown;
}

// 65,500 x 11,000 (the widest JPEG): just over the output limit, in under
// 3 MB.
constexpr unsigned kOverWidth = 65500;
// At three bytes a pixel the whole picture would take 2,161,500,000 bytes, more than a signed
// 32-bit int can count.
constexpr unsigned kOverHeight = 11000;

TEST(PictureLoad, PicturesWithinTheLimitOpenWholeAndLargerOnesReduced)
{
    test::TempDir dir;
    const std::string small = dir / "small.png";
    ASSERT_TRUE(test::MakeNaturalImage(300, 200).SaveFile(wxString::FromUTF8(small)));
    const Shown whole = Load(small);
    ASSERT_TRUE(whole.ok) << whole.why;
    EXPECT_EQ(whole.shrink, 1u);
    EXPECT_EQ(whole.image.GetSize(), wxSize(300, 200));

    const std::string big = dir / "big - 16 1.jpg";
    test::WriteFile(big, test::FlatGreyJpeg(kOverWidth, kOverHeight));
    const Shown reduced = Load(big);
    ASSERT_TRUE(reduced.ok) << reduced.why;
    EXPECT_EQ(reduced.shrink, 8u);
    // Each side is divided by 8 and rounded up: 65,500 / 8 = 8187.5 gives 8188, and 11,000 / 8 is
    // 1375 exactly.
    EXPECT_EQ(reduced.image.GetSize(), wxSize(8188, 1375));
    EXPECT_EQ(reduced.image.GetRed(4000, 700), 128);
    // The last column covers just 4 source pixels instead of 8, and must still come out in the
    // same grey.
    EXPECT_EQ(reduced.image.GetBlue(8187, 1374), 128);
}

TEST(PictureLoad, FailuresSayWhy)
{
    test::TempDir dir;
    const std::string cut = dir / "cut.jpg";
    const std::string bytes = test::FlatGreyJpeg(kOverWidth, kOverHeight);
    // The first half keeps the header with its size, so the picture still counts as over the
    // limit.
    test::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
    const std::string small = dir / "small.png";
    ASSERT_TRUE(test::MakeNaturalImage(30, 20).SaveFile(wxString::FromUTF8(small)));
    const std::string damagedSmall = dir / "damaged.png";
    // 60 bytes hold the PNG signature (8) and the header chunk (25), so the size can be read but
    // the picture data is cut.
    test::WriteFile(damagedSmall, test::ReadFile(small).substr(0, 60));
    struct Case {
        const char* name;
        std::string path;
        bool stopped;
        const char* why;
    };
    const Case cases[] = {
        {"over the limit, cut short", cut, false, "It is damaged or cut short."},
        {"within the limit, damaged", damagedSmall, false,
         "It is damaged, in a format Quillon cannot read, or too large for the memory "
         "available."},
        {"over the limit, no longer wanted", dir / "big.jpg", true, "Loading was stopped."},
        {"missing", dir / "gone.png", false, "The file is missing."},
    };
    test::WriteFile(dir / "big.jpg", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown shown = Load(c.path, c.stopped);
        EXPECT_FALSE(shown.ok);
        EXPECT_FALSE(shown.image.IsOk());
        EXPECT_EQ(shown.why, c.why);
    }
}

TEST(PictureLoad, APictureThatCannotBeHadWholeInMemoryIsReduced)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    // 6000 x 6000 is within every limit, but its 108 MB do not fit in the
    // memory left; its reduction to 3000 x 3000 (27 MB) does.
    test::TempDir dir;
    const std::string path = dir / "large.jpg";
    test::WriteFile(path, test::FlatGreyJpeg(6000, 6000));
    // The cap holds for a whole process, so it is set in a child. The result tells the outcomes
    // apart: 4 is a wrong shrink or size.
    const int result = test::InChild([&] {
        if (!test::CapAddressSpace(std::size_t(64) << 20))
            return 2;
        const Shown shown = Load(path);
        if (!shown.ok)
            return 3;
        return shown.shrink == 2 && shown.image.GetSize() == wxSize(3000, 3000) ? 0 : 4;
    });
    EXPECT_NE(result, 2) << "the address space could not be capped";
    EXPECT_NE(result, 3) << "it could not be shown";
    EXPECT_EQ(result, 0);
}

} // namespace
