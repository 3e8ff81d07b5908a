// Inputs that cannot be loaded are refused with their own line while the
// good files around them are enlarged; awkward but valid inputs come out
// right.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include <wx/imagpng.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "batch/input/InputCheck.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// Stand-ins for the files a user gets wrong. Each returns the bytes of a
// well-formed file cut short, or something that is no image at all.
std::string EncodedImage(const char* ext, int size)
{
    TempDir scratch;
    const std::string path = scratch / (std::string("x.") + ext);
    EXPECT_TRUE(SaveImage(MakeNaturalImage(size, size), path));
    return ReadFile(path);
}

std::string Truncated(const char* ext)
{
    const std::string bytes = EncodedImage(ext, 16);
    return bytes.substr(0, bytes.size() / 3);
}

// Everything written to this process's stderr while `f` runs.
template <class F> std::string CapturedStderr(F f)
{
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(sink), 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(sink);
    std::string text;
    for (int c; (c = std::fgetc(sink)) != EOF;)
        text += char(c);
    std::fclose(sink);
    return text;
}

} // namespace

TEST(InputCheck, RefusesWhatCannotBeLoadedWithTheWindowsLineAndSaysNothingElse)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "a folder.png").c_str(), 0777), 0);
    WriteFile(dir / "empty.jpg", "");
    WriteFile(dir / "notes.png", "hello, this is not a picture\n");
    WriteFile(dir / "cut.png", Truncated("png"));
    WriteFile(dir / "cut.jpg", Truncated("jpg"));
    WriteFile(dir / "cut.tif", Truncated("tif"));
    ASSERT_EQ(::symlink((dir / "missing.png").c_str(), (dir / "dangling.png").c_str()), 0);

    for (const char* name : {"missing.png", "a folder.png", "empty.jpg", "notes.png", "cut.png",
                             "cut.jpg", "cut.tif", "dangling.png"}) {
        SCOPED_TRACE(name);
        const wxString path = wxString::FromUTF8(dir / name);
        wxString refusal = "stale";
        bool accepted = true;
        const std::string noise = CapturedStderr([&] { accepted = CheckInput(path, refusal); });
        EXPECT_FALSE(accepted);
        EXPECT_EQ(refusal, path + " - Could not load file.");
        EXPECT_EQ(noise, "");
    }

    wxString refusal;
    EXPECT_FALSE(CheckInput("", refusal));
    EXPECT_EQ(refusal, " - Could not load file.");
}

TEST(InputCheck, AcceptsAnyImageWhateverItsNameAndClearsTheRefusal)
{
    TempDir dir;
    WriteFile(dir / "photo.jpg", EncodedImage("jpg", 4));
    WriteFile(dir / "jpeg inside.png", EncodedImage("jpg", 4));
    WriteFile(dir / "no extension", EncodedImage("png", 4));
    WriteFile(dir / "100% Ünïcødé.tif", EncodedImage("tif", 4));
    ASSERT_EQ(::symlink((dir / "photo.jpg").c_str(), (dir / "link.jpg").c_str()), 0);

    for (const char* name :
         {"photo.jpg", "jpeg inside.png", "no extension", "100% Ünïcødé.tif", "link.jpg"}) {
        SCOPED_TRACE(name);
        wxString refusal = "stale";
        EXPECT_TRUE(CheckInput(wxString::FromUTF8(dir / name), refusal));
        EXPECT_EQ(refusal, "");
    }
}

namespace {

// One file of the mixed run: either it cannot be loaded, or it must come
// out as `outputName` at twice its size.
struct Input {
    std::string name;
    std::string outputName; // empty for a refused file
    int width = 0, height = 0;
    // A single-coloured input must give an output all of the colour the
    // input loads as (its format may have changed the colour given).
    bool uniform = false;
};

// The one colour of an image, or -1 when it has several.
long OneColour(const wxImage& image)
{
    const unsigned char* p = image.GetData();
    const long first = p[0] << 16 | p[1] << 8 | p[2];
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i, p += 3)
        if ((p[0] << 16 | p[1] << 8 | p[2]) != first)
            return -1;
    return first;
}

wxImage Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    return MakeImage(width, height, [=](int, int, int c) { return c == 0 ? r : c == 1 ? g : b; });
}

} // namespace

// One run over bad files and good ones mixed: the bad ones are refused one
// line each, the good ones are all written, and nothing else appears.
TEST(CliInputs, BadFilesAreRefusedWhileGoodOnesAroundThemAreEnlarged)
{
    TempDir dir;
    // Percent signs and spaces in both directories: every path is data.
    const std::string in = dir / "in 100% %s";
    const std::string out = dir / "out %d";
    ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);

    std::vector<Input> inputs;
    auto good = [&](const std::string& name, const wxImage& image, const std::string& outputName) {
        ASSERT_TRUE(SaveImage(image, in + "/" + name)) << name;
        inputs.push_back({name, outputName, image.GetWidth(), image.GetHeight()});
    };
    auto bad = [&](const std::string& name) { inputs.push_back({name, ""}); };

    good("1x1.png", MakeNaturalImage(1, 1), "1x1 - 2 1.png");
    bad("missing.png");
    good("2x2.bmp", MakeNaturalImage(2, 2), "2x2 - 2 1.bmp");
    good("1x500.png", MakeNaturalImage(1, 500), "1x500 - 2 1.png");
    WriteFile(in + "/empty.png", "");
    bad("empty.png");
    {
        wxImage paletted = WithPalette(Uniform(5, 3, 200, 40, 90));
        paletted.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_PALETTE);
        good("paletted.png", paletted, "paletted - 2 1.png");
        inputs.back().uniform = true;
    }
    WriteFile(in + "/notes.png", "hello, this is not a picture\n");
    bad("notes.png");
    {
        wxImage grey = Uniform(4, 3, 77, 77, 77);
        grey.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_GREY);
        good("grey.png", grey, "grey - 2 1.png");
        inputs.back().uniform = true;
    }
    WriteFile(in + "/cut.png", Truncated("png"));
    bad("cut.png");
    {
        // Transparent and opaque pixels over one colour: the output is that
        // colour everywhere (also where it was hidden), its alpha kept.
        wxImage alpha = Uniform(4, 4, 10, 120, 230);
        alpha.InitAlpha();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                alpha.SetAlpha(x, y, static_cast<unsigned char>(x * 85));
        good("alpha.png", alpha, "alpha - 2 1.png");
        inputs.back().uniform = true;
    }
    WriteFile(in + "/cut.jpg", Truncated("jpg"));
    bad("cut.jpg");
    good("with spaces in it.jpg", MakeNaturalImage(3, 2), "with spaces in it - 2 1.jpg");
    ASSERT_EQ(::mkfifo((in + "/pipe.png").c_str(), 0666), 0);
    bad("pipe.png");
    good("Ünïcødé.png", MakeNaturalImage(2, 3), "Ünïcødé - 2 1.png");
    if (::geteuid() != 0) { // root reads it anyway
        ASSERT_TRUE(SaveImage(MakeNaturalImage(2, 2), in + "/locked.png"));
        ASSERT_EQ(::chmod((in + "/locked.png").c_str(), 0), 0);
        bad("locked.png");
    }
    good("100% a.png", MakeNaturalImage(3, 3), "100% a - 2 1.png");
    WriteFile(in + "/jpeg inside.png", EncodedImage("jpg", 3));
    inputs.push_back({"jpeg inside.png", "jpeg inside - 2 1.png", 3, 3});
    WriteFile(in + "/no extension", EncodedImage("png", 2));
    inputs.push_back({"no extension", "no extension - 2 1.png", 2, 2});

    // The fixtures really are of the kinds they are named after.
    ASSERT_EQ(PngColourType(in + "/paletted.png"), 3);
    ASSERT_EQ(PngColourType(in + "/grey.png"), 0);
    ASSERT_EQ(PngColourType(in + "/alpha.png"), 6);

    std::map<std::string, std::string> inputBytes;
    for (const std::string& name : ListDir(in)) {
        struct stat st;
        if (::stat((in + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 0444))
            inputBytes[name] = ReadFile(in + "/" + name);
    }

    std::vector<std::string> args = {"--output-dir", out};
    std::string expectedOut;
    std::vector<std::string> refusals;
    std::vector<std::string> expectedOutputs;
    for (const Input& input : inputs) {
        args.push_back(in + "/" + input.name);
        if (input.outputName.empty()) {
            refusals.push_back(in + "/" + input.name + " - Could not load file.");
        } else {
            expectedOut += out + "/" + input.outputName + "\n";
            expectedOutputs.push_back(input.outputName);
        }
    }
    CliRun run;
    run.args = args;
    run.deadlineSeconds = 60; // a FIFO opened for reading would block for good
    const CliResult r = RunCli(run);
    ASSERT_FALSE(r.timedOut) << "blocked on an input";

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, expectedOut);
    std::string expectedErr = "Processing the following files failed:\n";
    for (const std::string& line : refusals)
        expectedErr += "\n" + line;
    EXPECT_EQ(r.err, expectedErr + "\n");

    std::sort(expectedOutputs.begin(), expectedOutputs.end());
    EXPECT_EQ(ListDir(out), expectedOutputs);
    for (const Input& input : inputs) {
        if (input.outputName.empty())
            continue;
        SCOPED_TRACE(input.name);
        const wxImage written = LoadImage(out + "/" + input.outputName);
        ASSERT_TRUE(written.IsOk());
        EXPECT_EQ(written.GetWidth(), 2 * input.width);
        EXPECT_EQ(written.GetHeight(), 2 * input.height);
        EXPECT_EQ(written.HasAlpha(), input.name == "alpha.png");
        if (input.uniform) {
            const long colour = OneColour(LoadImage(in + "/" + input.name));
            ASSERT_NE(colour, -1);
            EXPECT_EQ(OneColour(written), colour);
        }
    }
    EXPECT_EQ(PngColourType(out + "/alpha - 2 1.png"), 6);
    EXPECT_EQ(PngColourType(out + "/jpeg inside - 2 1.png"), 2);

    // Nothing was lost or touched among the inputs.
    for (const auto& [name, bytes] : inputBytes)
        EXPECT_EQ(ReadFile(in + "/" + name), bytes) << name;
}

TEST(CliInputs, ASingleFailureGetsTheSingularHeadingAndRelativePathsStayAsGiven)
{
    TempDir dir;
    WriteFile(dir / "notes.jpg", "not a picture");
    CliRun run;
    run.args = {"--quiet", "notes.jpg"};
    run.workingDir = dir.Path();
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "The file was not processed:\n\nnotes.jpg - Could not load file.\n");
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"notes.jpg"});
}
