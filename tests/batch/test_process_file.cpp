// The per-file job: load, enlarge, save with options; failures as lines.
#include <cstdio>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <wx/image.h>
#include <wx/imagtiff.h>
#include <wx/mstream.h>

#include "batch/Metadata.h"
#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "engine/WorkerPool.h"
#include "support/ChildProcess.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;

namespace {

class ProcessFileTest : public testing::Test {
protected:
    // Saves `image` as `name` in the temp dir and returns its path.
    std::string SaveInput(const wxImage& image, const std::string& name)
    {
        const std::string path = dir / name;
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path)));
        return path;
    }

    bool Process(const std::string& in, const std::string& out, int exponent)
    {
        return ProcessFile(wxFileName(wxString::FromUTF8(in)), wxFileName(wxString::FromUTF8(out)),
                           exponent, &abort, &panel, failures);
    }

    test::TempDir dir;
    CancelFlag abort{0};
    test::RecordingPanel panel;
    wxArrayString failures;
};

wxImage Uniform(int w, int h, unsigned char v)
{
    return test::MakeImage(w, h, [v](int, int, int) { return v; });
}

} // namespace

TEST_F(ProcessFileTest, EnlargesAndSaves)
{
    // A uniform picture is cheap to enlarge, so a realistic size stays fast.
    const std::string in = SaveInput(Uniform(300, 200, 90), "in.png");
    // A window that shows pictures sees the finished one and keeps it; a
    // panel that does not gets none (the file is written row by row).
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "a panel that keeps pictures" : "a panel without pictures");
        test::RecordingPanel shows;
        shows.keepsPictures = keeps;
        const std::string out = dir / (keeps ? "kept.png" : "out.png");
        ASSERT_TRUE(ProcessFile(wxFileName(wxString::FromUTF8(in)),
                                wxFileName(wxString::FromUTF8(out)), 2, &abort, &shows, failures));
        EXPECT_TRUE(failures.IsEmpty());
        EXPECT_EQ(abort.load(), 0);
        wxImage result(wxString::FromUTF8(out));
        ASSERT_TRUE(result.IsOk());
        EXPECT_EQ(result.GetWidth(), 1200);
        EXPECT_EQ(result.GetHeight(), 800);
        EXPECT_EQ(result.GetData()[3 * (800 * 1200 - 1)], 90);
        EXPECT_EQ(shows.Progress().front(), 0);
        EXPECT_EQ(shows.Progress().back(), 100);
        EXPECT_EQ(shows.PreviewCount(), keeps ? 1 : 0);
        const std::vector<wxImage> kept = shows.Kept();
        ASSERT_EQ(kept.size(), keeps ? 1u : 0u);
        if (keeps) {
            EXPECT_TRUE(test::SamePixels(kept[0], result));
        }
    }
}

struct FailCase {
    const char* name;
    std::string (*makeInput)(const test::TempDir&);
    int exponent;
};

class ProcessFileFailure : public testing::TestWithParam<FailCase> {};

TEST_P(ProcessFileFailure, ReportsOutOfMemoryLineAndKeepsNothing)
{
    test::TempDir dir;
    const std::string in = GetParam().makeInput(dir);
    const std::string out = dir / "out.png";
    CancelFlag abort{0};
    test::RecordingPanel panel;
    wxArrayString failures;
    EXPECT_FALSE(ProcessFile(wxFileName(wxString::FromUTF8(in)),
                             wxFileName(wxString::FromUTF8(out)), GetParam().exponent, &abort,
                             &panel, failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxFileName(wxString::FromUTF8(in)).GetFullPath() + " - Out of memory");
    EXPECT_EQ(abort.load(), 1);
    EXPECT_FALSE(test::Exists(out));
    // Nothing ran: the gauge was only reset.
    EXPECT_EQ(panel.Progress(), std::vector<int>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessFileFailure,
    testing::Values(FailCase{"Missing", [](const test::TempDir& d) { return d / "missing.png"; },
                             1},
                    FailCase{"NotAnImage",
                             [](const test::TempDir& d) {
                                 test::WriteFile(d / "text.png", "just some text\n");
                                 return d / "text.png";
                             },
                             1},
                    FailCase{"Directory", [](const test::TempDir& d) { return d.Path(); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessFileTest, APictureTheCallerReadIsEnlargedWithoutReadingTheFileAgain)
{
    const wxImage picture = test::MakeNoiseImage(23, 17, 5);
    const std::string in = SaveInput(picture, "in.ppm");
    ASSERT_TRUE(Process(in, dir / "read.ppm", 2));

    // The file is gone by the time the job runs: only the picture is used.
    wxImage loaded(wxString::FromUTF8(in));
    ASSERT_EQ(std::remove(in.c_str()), 0);
    const wxFileName input(wxString::FromUTF8(in));
    EXPECT_TRUE(ProcessFile(loaded, input, wxFileName(wxString::FromUTF8(dir / "given.ppm")), 2,
                            &abort, &panel, failures));
    EXPECT_TRUE(failures.IsEmpty());
    EXPECT_EQ(test::ReadFile(dir / "given.ppm"), test::ReadFile(dir / "read.ppm"));

    // No picture is a file that could not be loaded.
    test::RecordingPanel fresh;
    EXPECT_FALSE(ProcessFile(wxImage(), input, wxFileName(wxString::FromUTF8(dir / "none.ppm")), 2,
                             &abort, &fresh, failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], input.GetFullPath() + " - Out of memory");
    EXPECT_EQ(fresh.Progress(), std::vector<int>{0});
    EXPECT_FALSE(test::Exists(dir / "none.ppm"));
}

TEST_F(ProcessFileTest, CancelDuringPassesIsInterruptedAndNotSaved)
{
    const std::string in = SaveInput(test::MakeNaturalImage(24, 24), "in.png");
    const std::string out = dir / "out.png";
    panel.onProgress = [this](int v) {
        if (v == 36)
            abort.store(1);
    };
    EXPECT_FALSE(Process(in, out, 1));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxString::FromUTF8(in) + " - Processing interrupted");
    EXPECT_EQ(abort.load(), 1);
    EXPECT_FALSE(test::Exists(out));
}

TEST_F(ProcessFileTest, FailedSaveKeepsResultAndLeavesNoFile)
{
    // The GIF writer refuses an RGB image and leaves an empty file behind.
    const std::string in = SaveInput(Uniform(8, 8, 50), "in.png");
    const std::string out = dir / "out.gif";
    EXPECT_TRUE(Process(in, out, 1));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxString::FromUTF8(in) + " - Saving failed.");
    EXPECT_EQ(abort.load(), 0);
    EXPECT_FALSE(test::Exists(out));
    EXPECT_EQ(panel.Progress().back(), 100);
}

TEST_F(ProcessFileTest, AlphaIsDropped)
{
    wxImage image = Uniform(6, 6, 120);
    image.InitAlpha();
    const std::string in = SaveInput(image, "alpha.png");
    const std::string out = dir / "out.png";
    ASSERT_TRUE(Process(in, out, 1));
    wxImage result(wxString::FromUTF8(out));
    ASSERT_TRUE(result.IsOk());
    EXPECT_FALSE(result.HasAlpha());
    EXPECT_EQ(result.GetData()[0], 120);
}

// The options reach the files: resolution in inches from the panel, JPEG at
// quality 85 and TIFF uncompressed.
TEST_F(ProcessFileTest, SaveOptionsArriveInFiles)
{
    const wxImage source = test::MakeNaturalImage(10, 8);
    const std::string in = SaveInput(source, "in.png");
    for (int dpi : {300, 150}) {
        SCOPED_TRACE(dpi);
        panel.targetDpi = dpi;
        const std::string jpg = dir / ("out" + std::to_string(dpi) + ".jpg");
        const std::string tif = dir / ("out" + std::to_string(dpi) + ".tif");
        ASSERT_TRUE(Process(in, jpg, 1));
        ASSERT_TRUE(Process(in, tif, 1));

        for (const std::string& path : {jpg, tif}) {
            wxImage back(wxString::FromUTF8(path));
            ASSERT_TRUE(back.IsOk());
            EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONX), dpi);
            EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONY), dpi);
            EXPECT_EQ(back.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONUNIT), wxIMAGE_RESOLUTION_INCHES);
        }
        wxImage tiff(wxString::FromUTF8(tif));
        EXPECT_EQ(tiff.GetOptionInt(wxIMAGE_OPTION_COMPRESSION), 1);

        // Quality 85: the same pixels written at 85 give the same bytes.
        wxImage reference(wxString::FromUTF8(tif));
        reference.SetOption(wxIMAGE_OPTION_QUALITY, 85);
        reference.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
        reference.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
        reference.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
        wxMemoryOutputStream stream;
        ASSERT_TRUE(reference.SaveFile(stream, wxBITMAP_TYPE_JPEG));
        const char* start =
            static_cast<const char*>(stream.GetOutputStreamBuffer()->GetBufferStart());
        const std::string expected(start, start + stream.GetLength());
        EXPECT_EQ(test::ReadFile(jpg), expected);
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// A JPEG side over 65,500 pixels cannot be stored: the file fails before any
// enlarging, not after it.
TEST_F(ProcessFileTest, JpegTooLargeFailsBeforeEnlarging)
{
    const std::string in = SaveInput(Uniform(4096, 1, 10), "wide.png");
    const std::string out = dir / "wide.jpg";
    EXPECT_FALSE(Process(in, out, 4));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxString::FromUTF8(in) + " - Saving failed.");
    EXPECT_EQ(abort.load(), 1);
    EXPECT_FALSE(test::Exists(out));
    EXPECT_EQ(panel.Progress(), std::vector<int>{0}) << "nothing was enlarged";

    // The same enlargement as PNG is written: the limit is the format's.
    failures.Clear();
    abort = 0;
    const std::string png = dir / "wide.png.png";
    EXPECT_TRUE(Process(in, png, 4));
    EXPECT_TRUE(failures.IsEmpty());
}

// A name longer than the directory takes could only fail at the save: it
// fails before any enlarging.
TEST_F(ProcessFileTest, ANameTooLongForTheDirectoryFailsBeforeEnlarging)
{
    const std::string stem(245, 'n'); // "<stem> - 2 1.png" is 255 + 1 bytes
    const std::string in = SaveInput(Uniform(8, 8, 10), stem + "x.png");
    EXPECT_FALSE(Process(in, dir / (stem + "x - 2 1.png"), 1));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], wxString::FromUTF8(in) + " - Saving failed.");
    EXPECT_EQ(abort.load(), 1);
    EXPECT_EQ(panel.Progress(), std::vector<int>{0}) << "the file was enlarged first";
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{stem + "x.png"});
}

// An icon is written as PNG (the toolkit's icon writers refuse more than 256
// pixels a side, and fill what they write from uninitialised memory): the
// same bytes every run.
TEST_F(ProcessFileTest, IconsAreWrittenAsPngTheSameEveryRun)
{
    for (const char* extension : {"ico", "cur"}) {
        SCOPED_TRACE(extension);
        const std::string in =
            SaveInput(test::MakeNaturalImage(32, 32), std::string("icon.") + extension);
        std::string first;
        for (int run = 0; run < 2; ++run) {
            const wxFileName input(wxString::FromUTF8(in));
            const wxFileName out = ChooseOutputName(dir.Path(), input, 2);
            EXPECT_EQ(out.GetExt(), "png");
            ASSERT_TRUE(ProcessFile(input, out, 1, &abort, &panel, failures));
            const std::string bytes = test::ReadFile(out.GetFullPath().utf8_string());
            EXPECT_EQ(wxImage(out.GetFullPath()).GetSize(), wxSize(64, 64));
            if (run == 0)
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "two runs wrote different bytes";
        }
    }
    EXPECT_TRUE(failures.IsEmpty());
}

namespace {

// A JPEG's JFIF density: its unit (0 none, 1 inch) and horizontal value.
std::pair<int, int> JfifDensity(const std::string& jpeg)
{
    const std::size_t at = jpeg.find(std::string("JFIF\0", 5));
    if (at == std::string::npos || at + 12 > jpeg.size())
        return {-1, -1};
    const auto byte = [&](std::size_t i) { return int(static_cast<unsigned char>(jpeg[at + i])); };
    return {byte(7), byte(8) << 8 | byte(9)};
}

std::string ExifValue(const std::string& path, const char* key)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? "<none>" : it->toString();
}

} // namespace

// JFIF holds 16 bits: above 65,535 d.p.i. it records no unit (square pixels
// only) instead of a wrapped number, and the EXIF carries the resolution.
TEST_F(ProcessFileTest, JpegResolutionBeyondJfifIsRecordedInExif)
{
    struct Case {
        int dpi;
        int jfifUnit;
        int jfifDensity;
        const char* exifResolution;
    };
    const Case cases[] = {
        {300, 1, 300, "<none>"},
        {65535, 1, 65535, "<none>"},
        {65536, 0, 1, "65536/1"},
        {1000000, 0, 1, "1000000/1"},
    };
    const std::string in = SaveInput(test::MakeNaturalImage(10, 8), "bare.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        panel.targetDpi = c.dpi;
        const std::string out = dir / ("out" + std::to_string(c.dpi) + ".jpg");
        ASSERT_TRUE(Process(in, out, 1));
        EXPECT_EQ(JfifDensity(test::ReadFile(out)), std::make_pair(c.jfifUnit, c.jfifDensity));
        EXPECT_EQ(ExifValue(out, "Exif.Image.XResolution"), c.exifResolution);
        EXPECT_EQ(ExifValue(out, "Exif.Image.YResolution"), c.exifResolution);
        if (c.dpi > kMaxJfifDensity) {
            EXPECT_EQ(ExifValue(out, "Exif.Image.ResolutionUnit"), "2");
        }
    }
    EXPECT_TRUE(failures.IsEmpty());
}

// Memory that runs out inside the enlargement's workers (a very wide picture
// needs row buffers far larger than its planes) is said as such.
TEST(ProcessFileMemory, MemoryRunningOutInTheWorkersIsOutOfMemory)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    test::TempDir dir;
    const wxFileName input(wxString::FromUTF8(dir / "wide.png"));
    // 131,072 x 8 at 8x: about 12 MiB of output and planes, and the three
    // channel threads' stacks, fit in the cap; the row buffers of the last
    // pass (some 70 MiB) do not.
    const wxImage source = Uniform(16384, 1, 90);
    // The pool made before the fork has no threads in the child, whose
    // blocks then run on the channel threads: none are started under the cap.
    WorkerPool::Shared();
    const int result = test::InChild([&] {
        CancelFlag abort{0};
        test::RecordingPanel panel;
        wxArrayString failures;
        if (!test::CapAddressSpace(std::size_t(48) << 20))
            return 2;
        if (ProcessFile(source, input, wxFileName(wxString::FromUTF8(dir / "wide - 8 1.png")), 3,
                        &abort, &panel, failures))
            return 3;
        if (failures.size() != 1)
            return 4;
        if (failures[0] == input.GetFullPath() + " - Processing interrupted")
            return 5;
        return failures[0] == input.GetFullPath() + " - Out of memory" ? 0 : 6;
    });
    EXPECT_NE(result, 2) << "the address space could not be capped";
    EXPECT_NE(result, 3) << "the file was kept: the cap left enough memory";
    EXPECT_NE(result, 5) << "the line said \"Processing interrupted\"";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(test::ListDir(dir.Path()).empty());
}
