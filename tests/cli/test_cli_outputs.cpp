// What a successful run writes: names that never replace a file, sizes for
// every factor, the recorded resolution, and the output directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include <wx/imagtiff.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "batch/input/WebpHandler.h"
#include "support/HeifFiles.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon::test;

namespace {

// Runs the command-line program on small generated pictures and checks what a caller sees: the
// exit code, the printed paths, the error text and the files left in the output directory. Tests
// put inputs into `in` through Input, call RunCli, then read the results back with LoadImage,
// ReadFile and ListDir. The fixture is built anew for each test, so the first output for a name
// gets number 1 unless the test itself puts a file in the way. Tests that loop over cases and
// write real outputs use a separate target directory per case for the same reason.
class CliOutputs : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes googletest skip the test body, so no test runs without its
        // two directories.
        ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    }

    // A small picture with distinct channels, 6 x 4 unless told.
    std::string Input(const std::string& name, int width = 6, int height = 4)
    {
        const std::string path = in + "/" + name;
        wxImage image = MakeNaturalImage(width, height);
        // The extension is what follows the last dot. Without a dot, npos + 1 wraps to 0 and the
        // whole name is taken.
        const std::string ext = name.substr(name.rfind('.') + 1);
        // A GIF frame holds at most 256 colours, so the picture is given a palette before it is
        // saved.
        if (ext == "gif" || ext == "GIF")
            image = WithPalette(image);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(SaveImage(image, path)) << path;
        return path;
    }

    // Must stay declared before `in` and `out`: members are initialised in declaration order, and
    // both paths are built from it.
    TempDir dir;
    const std::string in = dir / "in";
    const std::string out = dir / "out";
};

// The TIFF reader stores the resolution as a floating-point text ("1e+06"),
// which GetOptionInt would misread.
double OptionNumber(const wxImage& image, const wxString& key)
{
    // A missing or unreadable option gives -1, which no test expects, so a recorded resolution of
    // 0 stays distinct from none at all.
    double value = -1;
    return image.GetOption(key).ToCDouble(&value) ? value : -1;
}

} // namespace

// Two runs over the same inputs: the first fills the directory, the second must step past whatever
// is there. The second also uses the --option=value spelling.
TEST_F(CliOutputs, NamesCarryFactorAndFirstFreeNumberAndNeverReplaceAFile)
{
    const std::string a = Input("a.jpg");
    const std::string b = Input("b.GIF");

    const CliResult first = RunCli({"--factor", "4", "--output-dir", out, a, b});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.err, "");
    // The exact text fixes the order as well: one path per line, in the order of the arguments.
    // The GIF input comes out as a PNG.
    EXPECT_EQ(first.out, out + "/a - 4 1.jpg\n" + out + "/b - 4 1.png\n");
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"a - 4 1.jpg", "b - 4 1.png"}));
    for (const char* name : {"a - 4 1.jpg", "b - 4 1.png"}) {
        const wxImage image = LoadImage(out + "/" + name);
        ASSERT_TRUE(image.IsOk()) << name;
        EXPECT_EQ(image.GetWidth(), 24) << name;
        EXPECT_EQ(image.GetHeight(), 16) << name;
    }
    // Compares bytes 1 to 3, since a PNG starts with the byte 0x89 before the letters.
    EXPECT_EQ(ReadFile(out + "/b - 4 1.png").compare(1, 3, "PNG"), 0);

    // Files of the first run, and one in the way of the second, must survive.
    WriteFile(out + "/a - 4 1.jpg", "first run");
    // Numbers are now taken unevenly: for a, 1 is in use, so 2 is next; for b, 1 and 2 are in use,
    // so 3 is next.
    WriteFile(out + "/b - 4 2.png", "someone else's");
    const CliResult second = RunCli({"--factor=4", "--output-dir=" + out, a, b});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, out + "/a - 4 2.jpg\n" + out + "/b - 4 3.png\n");
    // The first output was overwritten with plain text above, so a replaced file would show in its
    // contents and not just in the listing.
    EXPECT_EQ(ReadFile(out + "/a - 4 1.jpg"), "first run");
    EXPECT_EQ(ReadFile(out + "/b - 4 2.png"), "someone else's");
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"a - 4 1.jpg", "a - 4 2.jpg", "b - 4 1.png",
                                                      "b - 4 2.png", "b - 4 3.png"}));
    EXPECT_EQ(LoadImage(out + "/b - 4 3.png").GetWidth(), 24);
}

TEST_F(CliOutputs, EveryFactorGivesItsSizeAndTheDefaultIsTwo)
{
    // Unequal sides expose swapped dimensions: at factor 16 the 3 x 2 picture must become 48 x 32.
    const std::string input = Input("p.png", 3, 2);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int factor;
    } const cases[] = {
        {"default", {}, 2},
        {"2", {"--factor", "2"}, 2},
        {"4", {"--factor=4"}, 4},
        {"8", {"--factor", "8"}, 8},
        {"16", {"--factor=16"}, 16},
        {"the last one given counts", {"--factor", "16", "--factor", "8"}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case keeps the number at 1, even though two cases share factor 2 and
        // two share factor 8.
        TempDir target;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--output-dir", target.Path(), input});
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string expected = target / ("p - " + std::to_string(c.factor) + " 1.png");
        EXPECT_EQ(r.out, expected + "\n");
        const wxImage image = LoadImage(expected);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), 3 * c.factor);
        EXPECT_EQ(image.GetHeight(), 2 * c.factor);
    }
}

TEST_F(CliOutputs, TargetResolutionIsRecordedInInches)
{
    struct Case {
        const char* name;
        const char* ext;
        std::vector<std::string> options;
        int dpi;
    } const cases[] = {
        {"jpeg default", "jpg", {}, 300},
        {"jpeg 150", "jpg", {"--dpi", "150"}, 150},
        {"tiff default", "tif", {}, 300},
        {"tiff 150", "tif", {"--dpi=150"}, 150},
        {"tiff lowest", "tif", {"--dpi", "0"}, 0},
        {"tiff highest", "tif", {"--dpi", "1000000"}, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The input carries another resolution, which must not leak through.
        wxImage image = MakeNaturalImage(4, 4);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, 72);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, 72);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
        const std::string input = in + "/r." + c.ext;
        ASSERT_TRUE(SaveImage(image, input));

        TempDir target;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--output-dir", target.Path(), input});
        const CliResult r = RunCli(args);
        // Fatal, so a failed run ends the whole test here and the remaining cases are not tried.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const wxImage written = LoadImage(target / (std::string("r - 2 1.") + c.ext));
        ASSERT_TRUE(written.IsOk());
        // In the case of 0 dpi this also proves that the value was written, because OptionNumber
        // gives -1 for a missing one.
        EXPECT_EQ(OptionNumber(written, wxIMAGE_OPTION_RESOLUTIONX), c.dpi);
        EXPECT_EQ(OptionNumber(written, wxIMAGE_OPTION_RESOLUTIONY), c.dpi);
        EXPECT_EQ(written.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONUNIT), wxIMAGE_RESOLUTION_INCHES);
        if (std::string(c.ext) == "tif") {
            EXPECT_EQ(written.GetOptionInt(wxIMAGE_OPTION_COMPRESSION), 1); // uncompressed
        }
    }
}

TEST_F(CliOutputs, WritesIntoTheCurrentDirectoryByDefault)
{
    const std::string input = Input("here.png");
    CliRun run;
    run.args = {input};
    run.workingDir = out;
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"here - 2 1.png"});
    // Fatal because the next statement indexes the first line.
    ASSERT_EQ(Lines(r.out).size(), 1u);
    // The printed path leads to the file from where the program ran.
    const std::string printed = Lines(r.out)[0];
    EXPECT_TRUE(printed.ends_with("/here - 2 1.png")) << printed;
    // Either form of path is accepted: an absolute one is checked as it stands, a relative one is
    // joined to the directory the program ran in.
    EXPECT_TRUE(Exists(printed[0] == '/' ? printed : out + "/" + printed)) << printed;
    EXPECT_TRUE(LoadImage(out + "/here - 2 1.png").IsOk());
}

TEST_F(CliOutputs, MissingOutputDirectoryIsCreatedWithItsParents)
{
    const std::string input = Input("a.png");
    struct Case {
        const char* name;
        bool quiet;
    } const cases[] = {{"told", false}, {"quiet", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither the case's own folder nor `new` exists yet, so three levels have to be made, the
        // last with a space in its name.
        const std::string target = dir / (std::string(c.name) + "/new/deeper dir");
        std::vector<std::string> args = {"--output-dir", target, input};
        if (c.quiet)
            args.insert(args.begin(), "--quiet");
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, target + "/a - 2 1.png\n");
        EXPECT_EQ(ListDir(target), std::vector<std::string>{"a - 2 1.png"});
        if (c.quiet) {
            EXPECT_EQ(r.err, "");
        } else {
            // Making the directory is announced in exactly one line on the error stream, which
            // names it. With --quiet that line is gone, while the output path is still printed.
            ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        }
    }
}

// Covers both ways a plain file can block the directory: standing at the path itself, or standing
// where a parent directory is needed.
TEST_F(CliOutputs, AnOutputDirectoryThatCannotBeMadeStopsBeforeAnyFile)
{
    const std::string input = Input("a.png");
    WriteFile(dir / "plain file", "not a directory");
    struct Case {
        const char* name;
        std::string target;
    } const cases[] = {
        {"a file in its place", dir / "plain file"},
        {"a file as its parent", dir / "plain file/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = RunCli({"--output-dir", c.target, input});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // A single line means that only the directory is reported, with no summary naming the
        // input.
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("'" + c.target + "'"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / "plain file"), "not a directory");
        // Nothing was added beside the fixture's two directories and the plain file.
        EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"in", "out", "plain file"}));
    }
}

TEST_F(CliOutputs, ArgumentsAfterDoubleDashAreFilesEvenWithALeadingDash)
{
    // The returned path is not used: with its directory in front, the argument would no longer
    // begin with a dash. The bare name is passed instead, which is why the program runs inside
    // `in`.
    Input("--odd.png");
    CliRun run;
    run.args = {"--output-dir", out, "--", "--odd.png"};
    run.workingDir = in;
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, out + "/--odd - 2 1.png\n");
    EXPECT_TRUE(LoadImage(out + "/--odd - 2 1.png").IsOk());
}

TEST_F(CliOutputs, AFailedSaveIsReportedLeavesNoFileAndTheRunGoesOn)
{
    // JPEG cannot hold a side longer than 65500: 4096 x 16 = 65536.
    const std::string wide = Input("wide.jpg", 4096, 1);
    // Placed after the failing picture, so its output shows that the run carried on.
    const std::string next = Input("next.png", 1, 1);
    const CliResult r = RunCli({"--factor", "16", "--output-dir", out, wide, next});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, out + "/next - 16 1.png\n"); // the unwritten file is not listed
    // Only the end is compared, which leaves room for other messages before the summary.
    EXPECT_TRUE(r.err.ends_with("The file was not processed:\n\n" + wide + " - Saving failed.\n"))
        << r.err;
    EXPECT_EQ(ListDir(out), std::vector<std::string>{"next - 16 1.png"});
}

TEST_F(CliOutputs, AChosenFormatDecidesTheWriterAndTheExtension)
{
    // A JPEG photo. What it decodes to, kept as a PNG, gives the enlargement
    // every output must show: losslessly in PNG and TIFF, and as the JPEG
    // writer encodes it at quality 85 in a JPEG.
    const std::string photo = Input("photo.jpg", 24, 16);
    TempDir reference;
    const std::string decoded = reference / "decoded.png";
    // PNG keeps the decoded pixels exactly, so enlarging this file starts from the same pixels as
    // enlarging the JPEG.
    ASSERT_TRUE(SaveImage(LoadImage(photo), decoded));
    const CliResult made = RunCli({"--output-dir", reference.Path(), decoded});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const wxImage enlarged = LoadImage(reference / "decoded - 2 1.png");
    ASSERT_EQ(enlarged.GetSize(), wxSize(48, 32));
    // The quality is set on a copy because `enlarged` is const and remains the reference for PNG,
    // TIFF and WebP.
    wxImage forJpeg = enlarged.Copy();
    forJpeg.SetOption(wxIMAGE_OPTION_QUALITY, 85);
    ASSERT_TRUE(SaveImage(forJpeg, reference / "enlarged.jpg"));
    const wxImage asJpeg = LoadImage(reference / "enlarged.jpg");
    // ... and as libwebp encodes it at quality 90.
    ASSERT_TRUE(SaveImage(enlarged, reference / "enlarged.webp"));
    const wxImage asWebp = LoadImage(reference / "enlarged.webp");

    struct Case {
        const char* format;
        std::string input;
        const char* written;
        std::string signature; // the file's first bytes
        // Refers to the images above, which live until the test ends and so outlast the table.
        const wxImage& pixels;
    } const cases[] = {
        {"png", photo, "photo - 2 1.png", "\x89PNG", enlarged},
        {"tif", photo, "photo - 2 1.tif", std::string("II*\0", 4), enlarged},
        {"jpg", decoded, "decoded - 2 1.jpg", "\xFF\xD8\xFF", asJpeg},
        {"webp", decoded, "decoded - 2 1.webp", "RIFF", asWebp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir target;
        // Each case asks for a format other than its input's: the JPEG goes to PNG and TIFF, the
        // decoded PNG to JPEG and WebP.
        const CliResult r =
            RunCli({"--format", c.format, "--dpi", "150", "--output-dir", target.Path(), c.input});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string written = target / c.written;
        EXPECT_EQ(r.out, written + "\n");
        EXPECT_EQ(ListDir(target.Path()), std::vector<std::string>{c.written});
        EXPECT_EQ(ReadFile(written).substr(0, c.signature.size()), c.signature);
        const wxImage image = LoadImage(written);
        EXPECT_TRUE(SamePixels(image, c.pixels));
        // The save options mean what they mean in the input's own format.
        const std::string format = c.format;
        if (format == "png") {
            EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONUNIT), wxIMAGE_RESOLUTION_CM);
            // PNG stores whole pixels per metre. 150 dpi is 5905.5 of them, so the value read back
            // is about 0.005 per centimetre off 59.055, within the tolerance.
            EXPECT_NEAR(OptionNumber(image, wxIMAGE_OPTION_RESOLUTIONX), 150 / 2.54, 0.01);
        } else if (format != "webp") { // which records none
            EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONUNIT), wxIMAGE_RESOLUTION_INCHES);
            EXPECT_EQ(OptionNumber(image, wxIMAGE_OPTION_RESOLUTIONX), 150);
        }
        if (format == "tif") {
            EXPECT_EQ(image.GetOptionInt(wxIMAGE_OPTION_COMPRESSION), 1); // uncompressed
        }

        // A repeated run looks for the chosen format's output, and finds it.
        const CliResult again =
            RunCli({"--format", c.format, "--skip-done", "--output-dir", target.Path(), c.input});
        // The repeat leaves out --dpi, and the existing file still counts as done.
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, "quillon-cli: 1 skipped, already done\n");
        EXPECT_EQ(ListDir(target.Path()), std::vector<std::string>{c.written});
    }
}

// HEIC and AVIF photos, found in a folder by their contents, become JPEGs of
// quality 92: exactly what the JPEG writer makes at that quality of the
// enlargement of their decoded pixels. A chosen format is written instead,
// and every other JPEG keeps quality 85.
TEST_F(CliOutputs, HeifAndAvifInputsBecomeJpegsOfQuality92)
{
    WriteFile(in + "/harbour.heic", EncodeHeif(MakeNaturalImage(24, 16), HeifCodec::Hevc));
    WriteFile(in + "/dunes.avif", EncodeHeif(MakeNaturalImage(24, 16, 3), HeifCodec::Av1));
    // Without an extension the file is still picked up from the folder, but its output is a PNG,
    // as the listing below expects.
    WriteFile(in + "/no name", EncodeHeif(MakeNaturalImage(24, 16, 5), HeifCodec::Hevc));
    TempDir reference;
    // The enlargement of each decoded picture, and that enlargement as the
    // JPEG writer encodes it at a quality.
    auto enlarged = [&](const std::string& input) {
        const std::string decoded = reference / "decoded.png";
        EXPECT_TRUE(SaveImage(LoadImage(input), decoded));
        const CliResult r = RunCli({"--output-dir", reference.Path(), decoded});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The output is deleted once loaded. Otherwise the next call would find number 1 taken,
        // write number 2, and load the previous picture again.
        const wxImage image = LoadImage(reference / "decoded - 2 1.png");
        ::unlink((reference / "decoded - 2 1.png").c_str());
        return image;
    };
    // Each call overwrites q.jpg, so the result is loaded before returning.
    auto asJpeg = [&](const wxImage& image, int quality) {
        wxImage copy = image.Copy();
        copy.SetOption(wxIMAGE_OPTION_QUALITY, quality);
        EXPECT_TRUE(SaveImage(copy, reference / "q.jpg"));
        return LoadImage(reference / "q.jpg");
    };
    const wxImage harbour = enlarged(in + "/harbour.heic");
    const wxImage dunes = enlarged(in + "/dunes.avif");
    ASSERT_EQ(harbour.GetSize(), wxSize(48, 32));

    const CliResult r = RunCli({"--jobs", "3", "--output-dir", out, in});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListDir(out), (std::vector<std::string>{"dunes - 2 1.jpg", "harbour - 2 1.jpg",
                                                      "no name - 2 1.png"}));
    const wxImage harbourJpeg = LoadImage(out + "/harbour - 2 1.jpg");
    EXPECT_TRUE(SamePixels(harbourJpeg, asJpeg(harbour, 92)));
    // Shows that the two qualities really differ for this picture, without which the match at 92
    // would prove little.
    EXPECT_FALSE(SamePixels(harbourJpeg, asJpeg(harbour, 85)));
    EXPECT_TRUE(SamePixels(LoadImage(out + "/dunes - 2 1.jpg"), asJpeg(dunes, 92)));
    EXPECT_EQ(LoadImage(out + "/no name - 2 1.png").GetSize(), wxSize(48, 32));

    TempDir chosen;
    const CliResult png =
        RunCli({"--format", "png", "--output-dir", chosen.Path(), in + "/harbour.heic"});
    ASSERT_EQ(png.exitCode, 0) << png.err;
    // PNG is lossless, so the pixels must equal the enlargement itself, with no JPEG step between.
    EXPECT_TRUE(SamePixels(LoadImage(chosen / "harbour - 2 1.png"), harbour));
}

TEST_F(CliOutputs, AChosenJpegTooWideFailsAsAJpegInputDoes)
{
    // 4096 x 16 = 65536, past JPEG's 65500; written as PNG it would be fine.
    const std::string wide = Input("wide.png", 4096, 1);
    const CliResult r = RunCli({"--format", "jpg", "--factor", "16", "--output-dir", out, wide});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("The file was not processed:\n\n" + wide + " - Saving failed.\n"))
        << r.err;
    // Neither a partial JPEG nor a PNG in its place may be left behind.
    EXPECT_EQ(ListDir(out), std::vector<std::string>{});
}

TEST_F(CliOutputs, AWebpInputIsWrittenAsWebpLosslessWhereItWasLossless)
{
    // Lossless WebP in, lossless WebP out: its pixels are exactly those of
    // the enlargement of a PNG of the same pixels.
    wxImage picture = MakeNaturalImage(20, 14);
    // Makes SaveImage write a lossless file; lossy.webp below is saved without the option.
    picture.SetOption(quillon::kWebpLosslessOption, 1);
    const std::string lossless = in + "/lossless.webp";
    ASSERT_TRUE(SaveImage(picture, lossless));
    ASSERT_TRUE(SaveImage(MakeNaturalImage(20, 14), in + "/same.png"));
    const std::string lossy = Input("lossy.webp", 20, 14);
    const CliResult r = RunCli({"--output-dir", out, lossless, in + "/same.png", lossy});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, out + "/lossless - 2 1.webp\n" + out + "/same - 2 1.png\n" + out +
                         "/lossy - 2 1.webp\n");
    // A WebP file opens with RIFF, a four-byte size and WEBP, 12 bytes in all. The next four name
    // the first chunk: VP8L for lossless data, "VP8 " for plain lossy data.
    EXPECT_EQ(ReadFile(out + "/lossless - 2 1.webp").substr(12, 4), "VP8L");
    EXPECT_TRUE(
        SamePixels(LoadImage(out + "/lossless - 2 1.webp"), LoadImage(out + "/same - 2 1.png")));
    EXPECT_EQ(ReadFile(out + "/lossy - 2 1.webp").substr(12, 4), "VP8 ");
    EXPECT_EQ(LoadImage(out + "/lossy - 2 1.webp").GetSize(), wxSize(40, 28));
}

TEST_F(CliOutputs, AWebpTooLargeFailsBeforeAnyWork)
{
    // 1024 x 16 = 16384, past WebP's 16383.
    const std::string wide = Input("wide.png", 1024, 1);
    const CliResult r = RunCli({"--format", "webp", "--factor", "16", "--output-dir", out, wide});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("The file was not processed:\n\n" + wide + " - Saving failed.\n"))
        << r.err;
    // The side is one pixel over the limit, and the failure leaves the directory empty.
    EXPECT_EQ(ListDir(out), std::vector<std::string>{});
}
