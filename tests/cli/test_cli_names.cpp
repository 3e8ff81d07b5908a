// File names are bytes: names that are not UTF-8 (an old archive's Latin-1)
// are read, enlarged and named like any other, and names with line breaks or
// such bytes are printed, summed up and reported so that every line stays
// one line and names the file unambiguously.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CliFiles.h"
#include "CliRunner.h"
#include "cli/NameText.h"
#include "cli/Report.h"
#include "support/ImageFiles.h"
#include "support/TestSupport.h"

namespace quillon::cli {
namespace {

using test::TempDir;

TEST(NameText, OnlyNamesThatNeedItAreEscapedAndThenEveryByteThatNeedsIt)
{
    struct Case {
        const char* name;
        std::string bytes, terminal, json;
    } const cases[] = {
        {"plain", "a b/photo 100%.png", "a b/photo 100%.png", R"("a b/photo 100%.png")"},
        {"UTF-8 text", "Ünïcødé €.png", "Ünïcødé €.png", "\"Ünïcødé €.png\""},
        {"Latin-1", "caf\xE9.png", R"(caf\xE9.png)", R"("caf\udce9.png")"},
        {"line break and tab", "two\nlines\t.png", R"(two\nlines\t.png)", R"("two\nlines\t.png")"},
        {"carriage return and escape", "a\r\x1b[31m", R"(a\r\x1B[31m)", R"("a\r\u001b[31m")"},
        // A backslash is doubled, so that no escape can be mistaken for the
        // name's own text.
        {"backslash", R"(a\xE9.png)", R"(a\\xE9.png)", R"("a\\xE9.png")"},
        {"backslash with a bad byte", "a\\\xE9", R"(a\\\xE9)", R"("a\\\udce9")"},
        {"quote", "say \"cheese\".png", "say \"cheese\".png", R"("say \"cheese\".png")"},
        {"delete and a C1 control", "a\x7F\xC2\x9B", R"(a\x7F\xC2\x9B)", "\"a\x7F\xC2\x9B\""},
        {"overlong slash", "\xC0\xAF", R"(\xC0\xAF)", R"("\udcc0\udcaf")"},
        {"encoded surrogate", "\xED\xA0\x80", R"(\xED\xA0\x80)", R"("\udced\udca0\udc80")"},
        {"cut short", "a\xE2\x82", R"(a\xE2\x82)", R"("a\udce2\udc82")"},
        {"four bytes", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7", "\"\xF0\x9F\x93\xB7\""},
        {"empty", "", "", R"("")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText(c.bytes), c.terminal);
        EXPECT_EQ(JsonString(c.bytes), c.json);
    }
}

TEST(Report, ALineHoldsEveryFieldWithNullForWhatIsMissing)
{
    EXPECT_EQ(ReportLine({"in/a.png", "out/a - 2 1.png", "written", "", 1.23456, 640, 480}),
              R"({"input":"in/a.png","output":"out/a - 2 1.png","status":"written",)"
              R"("error":null,"seconds":1.235,"width":640,"height":480})"
              "\n");
    EXPECT_EQ(ReportLine({"caf\xE9.png", "", "failed",
                          "caf\xE9.png - Could not load file.\nsecond line", 0.5, 0, 0}),
              R"({"input":"caf\udce9.png","output":null,"status":"failed",)"
              R"("error":"caf\udce9.png - Could not load file.\nsecond line","seconds":0.500,)"
              R"("width":null,"height":null})"
              "\n");
}

// The bytes of a small picture in the format of `ext`.
std::string PictureBytes(const char* ext, int width, int height)
{
    TempDir scratch;
    const std::string path = scratch / (std::string("x.") + ext);
    EXPECT_TRUE(test::SaveImage(test::MakeNaturalImage(width, height), path));
    return test::ReadFile(path);
}

// Loads a picture whose name need not be UTF-8, through a copy.
wxImage LoadBytesName(const std::string& path)
{
    TempDir scratch;
    const std::string ext = path.substr(path.rfind('.'));
    test::WriteFile(scratch / ("copy" + ext), test::ReadFile(path));
    return test::LoadImage(scratch / ("copy" + ext));
}

TEST(CliNames, NamesThatAreNotUtf8AreEnlargedKeepTheirBytesAndArePrintedEscaped)
{
    TempDir dir;
    // Latin-1, as an old archive has them: "café.jpg" in "Fotos Sébastien".
    const std::string in = dir / "Fotos S\xE9"
                                 "bastien";
    const std::string out = dir / "gro\xDF";
    ASSERT_EQ(::mkdir(in.c_str(), 0777), 0);
    const std::string photo = in + "/caf\xE9.jpg";
    test::WriteFile(photo, test::WithExifBlock(PictureBytes("jpg", 12, 8),
                                               test::ExifWithMake("Quillon Test Camera")));
    const std::string notPicture = in + "/r\xE9sum\xE9.png";
    test::WriteFile(notPicture, "not a picture");

    const std::string report = dir / "report.json";
    const test::CliResult r =
        test::RunCli({"--quiet", "--output-dir", out, "--report", report, photo, notPicture});
    EXPECT_EQ(r.exitCode, 1);
    // The output keeps the input's bytes, in a folder that keeps its own.
    const std::string written = out + "/caf\xE9 - 2 1.jpg";
    EXPECT_EQ(test::ListDir(out), std::vector<std::string>{"caf\xE9 - 2 1.jpg"});
    const wxImage image = LoadBytesName(written);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(24, 16));
    // The metadata was read from and written to the byte paths too.
    EXPECT_NE(test::ReadFile(written).find("Quillon Test Camera"), std::string::npos);

    // Printed as a UTF-8 terminal can show it, never as raw bytes.
    EXPECT_EQ(r.out, TerminalText(written) + "\n");
    EXPECT_NE(r.out.find(R"(/gro\xDF/caf\xE9 - 2 1.jpg)"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "The file was not processed:\n\n" + TerminalText(notPicture) +
                         " - Could not load file.\n");
    const std::vector<std::string> lines = test::Lines(test::ReadFile(report));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("{\"input\":" + JsonString(photo) +
                                     ",\"output\":" + JsonString(written) +
                                     ",\"status\":\"written\",\"error\":null,"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(",\"width\":24,\"height\":16}")) << lines[0];
    EXPECT_NE(lines[0].find(R"(caf\udce9.jpg)"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(
        "{\"input\":" + JsonString(notPicture) + ",\"output\":null,\"status\":\"failed\"," +
        "\"error\":" + JsonString(notPicture + " - Could not load file.") + ","))
        << lines[1];
}

TEST(CliNames, ANameWithALineBreakStaysOneLineEverywhere)
{
    TempDir dir;
    const std::string out = dir / "out";
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    const std::string good = dir / "two\nlines.png";
    const std::string bad = dir / "bad\nname.png";
    test::WriteFile(good, PictureBytes("png", 4, 4));
    test::WriteFile(bad, "not a picture");
    const std::string report = dir / "report.json";

    const test::CliResult r = test::RunCli({"--output-dir", out, "--report", report, good, bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(test::ListDir(out), std::vector<std::string>{"two\nlines - 2 1.png"});
    EXPECT_EQ(r.out, TerminalText(out) + R"(/two\nlines - 2 1.png)" + "\n");
    EXPECT_EQ(r.err, "The file was not processed:\n\n" + TerminalText(dir.Path()) +
                         R"(/bad\nname.png - Could not load file.)" + "\n");
    const std::vector<std::string> lines = test::Lines(test::ReadFile(report));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(R"(two\nlines - 2 1.png")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"(bad\nname.png")"), std::string::npos) << lines[1];
}

} // namespace
} // namespace quillon::cli
