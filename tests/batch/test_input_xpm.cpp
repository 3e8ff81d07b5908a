// XPM: counts the lines do not hold, and text the decoder's passes would
// run past.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes XpmClaiming(const char* values)
{
    return std::string("/* XPM */\nstatic const char *x[] = {\n\"") + values +
           "\",\n\". c #000000\",\n\"..\",\n\"..\"\n};\n";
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
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(XpmHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(XpmValidFiles()), CaseName<Valid>);

} // namespace quillon::test
