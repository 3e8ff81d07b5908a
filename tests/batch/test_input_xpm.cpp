// XPM: counts the lines do not hold, text the decoder's passes would run
// past, colour names the toolkit's reader would take quadratic time over,
// XPM whose strings are longer than the distance the decoder moves them,
// which must load exactly as written, lines and comment runs far longer
// than any picture has, which must load in a pass, and pictures read with
// the toolkit's own colours.
#include "batch/InputFiles.h"

#include <wx/mstream.h>
#include <wx/xpmdecod.h>

#include "batch/input/InputCheck.h"
#include "support/Sanitizers.h"

using namespace quillon;
using namespace quillon::test;

namespace {

Bytes XpmClaiming(const char* values)
{
    return std::string("/* XPM */\nstatic const char *x[] = {\n\"") + values +
           "\",\n\". c #000000\",\n\"..\",\n\"..\"\n};\n";
}

// Five colours in bands across a wide picture: its rows are far longer than
// the text before them.
wxImage WideBands()
{
    return MakeImage(300, 2, [](int x, int y, int c) {
        return std::uint8_t((x / 60) * 50 + (y == 0 && c == 1 ? 5 : 0) + c);
    });
}

// The same kind of picture as an XPM without a declaration: the first string
// follows the leading comment at once.
Bytes CompactXpm()
{
    return "/* XPM */\n\"40 2 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n\"" + Bytes(40, 'a') +
           "\",\n\"" + Bytes(40, 'b') + "\",\n};\n";
}

wxImage CompactXpmPicture()
{
    return MakeImage(40, 2, [](int, int y, int c) {
        return std::uint8_t((y == 0 && c == 0) || (y == 1 && c == 2) ? 255 : 0);
    });
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& XpmHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"xpm_20000", [] { return XpmClaiming("20000 20000 1 1"); }},
        {"xpm_missing_lines", [] { return XpmClaiming("2 40 1 1"); }},
        {"xpm_short_lines", [] { return XpmClaiming("30 2 1 1"); }},
        // The decoder's passes over the text would run past its end.
        {"xpm_open_comment", [] { return XpmClaiming("2 2 1 1") + "/* never closed"; }},
        {"xpm_open_string", [] { return XpmClaiming("2 2 1 1") + "\"never closed"; }},
        // A key past ASCII, which the toolkit's reader converts by the
        // locale, and a key defined twice: either makes it assert.
        {"xpm_key_not_ascii",
         [] {
             return std::string("/* XPM */\nstatic const char *x[] = {\n\"2 1 2 1\",\n"
                                "\"a c #00FF00\",\n\"\xe9 c #FF0000\",\n\"a\xe9\"\n};\n");
         }},
        {"xpm_key_defined_twice",
         [] {
             return std::string("/* XPM */\nstatic const char *x[] = {\n\"2 1 2 1\",\n"
                                "\"a c #00FF00\",\n\"a c #FF0000\",\n\"aa\"\n};\n");
         }},
        // A colour name of a million spaces: the toolkit's reader takes out
        // one space at a time, moving the rest of the name each time.
        {"xpm_spaced_colour_name",
         [] {
             Bytes spaced;
             for (int i = 0; i < 500000; ++i)
                 spaced += "x ";
             return std::string("/* XPM */\nstatic const char *x[] = {\n\"1 1 1 1\",\n\". c ") +
                    spaced + "\",\n\".\"\n};\n";
         }},
    };
    return files;
}

const std::vector<Valid>& XpmValidFiles()
{
    static const std::vector<Valid> files = {
        {"xpm", [] { return Encode(Small(), wxBITMAP_TYPE_XPM); }, 12, 9},
        {"xpm_wide", [] { return Encode(WideBands(), wxBITMAP_TYPE_XPM); }, 300, 2},
        {"xpm_compact", [] { return CompactXpm(); }, 40, 2},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(XpmHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(XpmValidFiles()), CaseName<Valid>);

} // namespace quillon::test

namespace {

// The decoder copies each string down over the text before it; the load
// keeps source and destination apart (the AddressSanitizer run reports any
// overlap), and the picture comes out as written.
TEST(XpmInput, LongStringsLoadAsWritten)
{
    struct Case {
        const char* name;
        Bytes file;
        wxImage expected;
    };
    const Case cases[] = {
        {"written by the toolkit", Encode(WideBands(), wxBITMAP_TYPE_XPM), WideBands()},
        {"without a declaration", CompactXpm(), CompactXpmPicture()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxMemoryInputStream stream(c.file.data(), c.file.size());
        wxImage image;
        ASSERT_TRUE(LoadInputImage(stream, image));
        ASSERT_EQ(image.GetWidth(), c.expected.GetWidth());
        ASSERT_EQ(image.GetHeight(), c.expected.GetHeight());
        const size_t bytes = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(image.GetData()), bytes),
                  Bytes(reinterpret_cast<const char*>(c.expected.GetData()), bytes));
    }
}

// An XPM file of the given strings, as a C array.
Bytes XpmText(const std::vector<std::string>& lines)
{
    Bytes text = "/* XPM */\nstatic const char *x[] = {\n";
    for (const std::string& line : lines)
        text += "\"" + line + "\",\n";
    return text + "};\n";
}

// The toolkit's reader looks at each row once for every pixel in it, and
// moves the rest of the file for every comment: a line of ten million
// pixels, or a hundred thousand comments, would keep it busy for hours. They
// load in a pass (in a child, whose watchdog ends a hang).
TEST(XpmInput, LongLinesAndCommentRunsLoadInAPass)
{
    if (test::kThreadSanitizer)
        GTEST_SKIP() << "checked in a child, which ThreadSanitizer does not take";
    TempDir dir;
    WriteFile(dir / "wide.xpm", XpmText({"10000000 1 2 1", "a c #FF0000", "b c #0000FF",
                                         Bytes(5000000, 'a') + Bytes(5000000, 'b')}));
    Bytes comments = "/* XPM */\nstatic const char *x[] = {\n";
    for (int i = 0; i < 100000; ++i)
        comments += "/**/";
    WriteFile(dir / "comments.xpm", comments + "\"2 1 1 1\",\n\"a c red\",\n\"aa\"\n};\n");
    const ChildRun run = CheckInChild({dir / "wide.xpm", dir / "comments.xpm"});
    ASSERT_EQ(run.signal, 0);
    ASSERT_EQ(run.checks.size(), 2u);
    EXPECT_TRUE(run.checks[0].accepted);
    EXPECT_EQ(run.checks[0].width, 10000000);
    EXPECT_TRUE(run.checks[1].accepted);
    EXPECT_EQ(run.checks[1].width, 2);
}

// Colours are the toolkit's (its table of names, its treatment of "None");
// pixels match its reader's.
TEST(XpmInput, PicturesMatchTheToolkitsReader)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"hexadecimal, one character", {"3 2 2 1", "a c #FF8000", "b c #000000", "aba", "bab"}},
        {"named, two characters",
         {"2 2 3 2", "ab c Light Grey", ". c RED", "  c gray50", "ab. ", "  ab"}},
        {"twelve-digit colours", {"2 1 2 1", "a c #FFFF80800000", "b c #123456", "ab"}},
        {"transparent", {"2 2 2 1", "a c None", "b c #FF00FF", "ab", "ba"}},
        {"keys of punctuation", {"3 1 3 2", "#  c #010203", " ' c #040506", "c  c blue", "#  'c "}},
        {"other visuals first",
         {"2 1 2 1", "a s mine m white c #102030", "b g #FFFFFF c black", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> pointers;
        for (const std::string& line : c.lines)
            pointers.push_back(line.c_str());
        pointers.push_back(nullptr);
        const wxImage theirs = wxXPMDecoder().ReadData(pointers.data());
        ASSERT_TRUE(theirs.IsOk());
        const Bytes file = XpmText(c.lines);
        wxMemoryInputStream stream(file.data(), file.size());
        wxImage ours;
        ASSERT_TRUE(LoadInputImage(stream, ours));
        ASSERT_EQ(ours.GetSize(), theirs.GetSize());
        const size_t bytes = size_t(ours.GetWidth()) * size_t(ours.GetHeight()) * 3;
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(ours.GetData()), bytes),
                  Bytes(reinterpret_cast<const char*>(theirs.GetData()), bytes));
    }
}

} // namespace
