// The input's metadata travels into the enlarged file; a file whose metadata
// cannot be copied is still written, and named at the end under its own
// heading.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

// A header promising a directory far beyond the block.
const std::string kBrokenExif = std::string("II*\0", 4) + "\xf0\xff\xff\x7f";

} // namespace

TEST(CliMetadata, CameraDataArrivesAndAFileWithoutItsMetadataIsKeptAndNamed)
{
    TempDir dir;
    const std::string out = dir / "out";
    const std::string camera = dir / "camera.jpg", broken = dir / "broken.jpg",
                      gone = dir / "gone.png";
    const std::string jpeg = JpegBytes(MakeNaturalImage(24, 16));
    WriteFile(camera, WithExifBlock(jpeg, ExifWithMake("Quillon Test Camera")));
    WriteFile(broken, WithExifBlock(jpeg, kBrokenExif));
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);

    // Metadata alone: the files are written and the run succeeds, with the
    // note at the end.
    const CliResult r = RunCli({"--factor", "2", "--output-dir", out, camera, broken});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{out + "/camera - 2 1.jpg", out + "/broken - 2 1.jpg"}));
    EXPECT_NE(ReadFile(out + "/camera - 2 1.jpg").find("Quillon Test Camera"), std::string::npos);
    const wxImage kept = LoadImage(out + "/broken - 2 1.jpg");
    ASSERT_TRUE(kept.IsOk());
    EXPECT_EQ(kept.GetSize(), wxSize(48, 32));
    EXPECT_EQ(r.err, "Metadata could not be copied for:\n\n" + broken + "\n");

    // After failures, under its own heading.
    const CliResult both = RunCli({"--factor", "2", "--output-dir", out, gone, broken});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_EQ(both.err, "The file was not processed:\n\n" + gone +
                            " - Could not load file.\n\n"
                            "Metadata could not be copied for:\n\n" +
                            broken + "\n");
}
