// XPM: counts the lines do not hold, text the decoder's passes would run
// past, and XPM whose strings are longer than the distance the decoder
// moves them, which must load exactly as written.
#include "batch/InputFiles.h"

#include <wx/mstream.h>

#include "batch/input/InputCheck.h"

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

} // namespace
