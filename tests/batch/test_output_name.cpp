// The output name: input name, " - ", factor, " ", first free k, extension.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/OutputName.h"
#include "batch/SafeSave.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

struct NameCase {
    const char* name;
    const char* subdir; // output directory below the temp dir ("" for itself)
    const char* input;
    int factor;
    std::vector<std::string> existing; // files made in the output directory first
    const char* expected;
    OutputFormat format = OutputFormat::Same;
};

const NameCase kNameCases[] = {
    {"FirstNumberIsOne", "", "/photos/photo.jpg", 4, {}, "photo - 4 1.jpg"},
    {"GifBecomesPng", "", "/x/b.gif", 4, {}, "b - 4 1.png"},
    {"GifInAnyCase", "", "/x/b.GiF", 2, {}, "b - 2 1.png"},
    {"UpperCaseKeptOtherwise", "", "/x/a.JPG", 8, {}, "a - 8 1.JPG"},
    {"SecondRunTakesTwo", "", "/x/a.jpg", 4, {"a - 4 1.jpg"}, "a - 4 2.jpg"},
    {"FirstGapIsTaken", "", "/x/a.jpg", 2, {"a - 2 1.jpg", "a - 2 3.jpg"}, "a - 2 2.jpg"},
    {"OtherFactorDoesNotCount", "", "/x/a.jpg", 2, {"a - 4 1.jpg"}, "a - 2 1.jpg"},
    {"NoExtensionWrittenAsPng", "", "/x/c", 2, {}, "c - 2 1.png"},
    {"ReadOnlyFormatWrittenAsPng", "", "/x/anim.ani", 2, {}, "anim - 2 1.png"},
    // Their writers take at most 256 pixels a side.
    {"IconWrittenAsPng", "", "/x/app.ico", 2, {}, "app - 2 1.png"},
    {"CursorWrittenAsPng", "", "/x/arrow.CUR", 4, {}, "arrow - 4 1.png"},
    {"UnknownExtensionWrittenAsPng", "", "/x/pic.jxl", 2, {}, "pic - 2 1.png"},
    // Read only, and photos: JPEG.
    {"HeicWrittenAsJpeg", "", "/x/IMG_0042.HEIC", 2, {}, "IMG_0042 - 2 1.jpg"},
    {"AvifWrittenAsJpeg", "", "/x/pic.avif", 4, {}, "pic - 4 1.jpg"},
    {"WebpKept", "", "/x/pic.webp", 2, {}, "pic - 2 1.webp"},
    {"TiffKept", "", "/x/scan.tiff", 16, {}, "scan - 16 1.tiff"},
    {"PercentTakenLiterally", "50%d dir", "/x/100%s %d.png", 2, {}, "100%s %d - 2 1.png"},
    {"DotsInName", "", "/x/my.holiday.photo.png", 2, {}, "my.holiday.photo - 2 1.png"},
    // A chosen format gives its own extension, whatever the input was.
    {"PngChosenForJpeg", "", "/x/a.jpg", 4, {}, "a - 4 1.png", OutputFormat::Png},
    {"JpegChosenForGif", "", "/x/b.gif", 2, {}, "b - 2 1.jpg", OutputFormat::Jpeg},
    {"TiffChosenForNoExtension", "", "/x/c", 2, {}, "c - 2 1.tif", OutputFormat::Tiff},
    {"PngChosenForUnknownExtension", "", "/x/pic.jxl", 2, {}, "pic - 2 1.png", OutputFormat::Png},
    {"WebpChosenForJpeg", "", "/x/a.jpg", 2, {}, "a - 2 1.webp", OutputFormat::Webp},
    // ... except where the input's own extension already names it.
    {"JpegKeepsItsSpelling", "", "/x/a.JPEG", 2, {}, "a - 2 1.JPEG", OutputFormat::Jpeg},
    {"TiffKeepsItsSpelling", "", "/x/scan.tiff", 2, {}, "scan - 2 1.tiff", OutputFormat::Tiff},
    // Only a name with the chosen extension is in the way.
    {"ChosenSeriesOnly", "", "/x/a.png", 2, {"a - 2 1.png"}, "a - 2 1.jpg", OutputFormat::Jpeg},
    {"ChosenSeriesNext", "", "/x/a.png", 2, {"a - 2 1.tif"}, "a - 2 2.tif", OutputFormat::Tiff},
};

class OutputNameTest : public testing::TestWithParam<NameCase> {};

} // namespace

TEST_P(OutputNameTest, ChoosesFirstFreeName)
{
    const NameCase& c = GetParam();
    test::TempDir temp;
    std::string dir = temp.Path();
    if (*c.subdir) {
        dir = temp / c.subdir;
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    }
    for (const auto& name : c.existing)
        test::WriteFile(dir + "/" + name, "x");

    const wxFileName chosen = ChooseOutputName(
        wxString::FromUTF8(dir), wxFileName(wxString::FromUTF8(c.input)), c.factor, c.format);
    EXPECT_EQ(chosen.GetFullName().utf8_string(), c.expected);
    EXPECT_EQ(chosen.GetPath().utf8_string(), dir);
    ReleaseOutputName(chosen.GetFullPath());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputNameTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Anything that exists under a name blocks it, not only regular files: a
// directory, and a dangling link that a writer would follow.
TEST(OutputName, SkipsDirectoriesAndDanglingLinks)
{
    test::TempDir temp;
    ASSERT_EQ(mkdir((temp / "a - 2 1.png").c_str(), 0777), 0);
    ASSERT_EQ(symlink((temp / "nowhere").c_str(), (temp / "a - 2 2.png").c_str()), 0);
    const wxFileName chosen = ChooseOutputName(temp.Path(), wxFileName("/x/a.png"), 2);
    EXPECT_EQ(chosen.GetFullName(), "a - 2 3.png");
    ReleaseOutputName(chosen.GetFullPath());
}

// After a name another program took: the next number of the same series.
TEST(OutputName, TheNextNameFollowsTheTakenOne)
{
    test::TempDir temp;
    test::WriteFile(temp / "a - 4 3.png", "x");
    test::WriteFile(temp / "a - 4 4.png", "x");
    const wxFileName next =
        ChooseNextOutputName(wxFileName(wxString::FromUTF8(temp / "a - 4 2.png")));
    EXPECT_EQ(next.GetFullName(), "a - 4 5.png");
    EXPECT_EQ(next.GetPath().utf8_string(), temp.Path());
    ReleaseOutputName(next.GetFullPath());
}
