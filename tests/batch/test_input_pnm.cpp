// PNM: headers claiming huge, overflowing or negative sizes, headers the
// loader's text reader parses differently, and PNM with and without
// comments.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes PnmClaiming(const char* size)
{
    return std::string("P6\n") + size + "\n255\n" + Bytes(30, 'x');
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& PnmHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"pnm_100000", [] { return PnmClaiming("100000 100000"); }},
        {"pnm_20000", [] { return PnmClaiming("20000 20000"); }},
        {"pnm_overflowing", [] { return PnmClaiming("4294967297 2"); }},
        {"pnm_negative", [] { return PnmClaiming("-5 20"); }},
        // Headers the loader's text reader parses differently, to a width of
        // 0 (it then asserts on the picture it failed to create).
        {"pnm_lone_cr", [] { return Bytes("P6\r# c\n2 1\n255\n") + Bytes(6, 'x'); }},
        {"pnm_nul_in_comment", [] { return Bytes("P6\n# c\0d\n2 1\n255\n", 17) + Bytes(6, 'x'); }},
        {"pnm_no_max_value", [] { return Bytes("P6\n2 1\n"); }},
    };
    return files;
}

const std::vector<Valid>& PnmValidFiles()
{
    static const std::vector<Valid> files = {
        {"pnm", [] { return Encode(Small(), wxBITMAP_TYPE_PNM); }, 12, 9},
        {"pnm_comments",
         [] { return Bytes("P6\n# made by hand\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 32); }, 2, 1},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(PnmHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(PnmValidFiles()), CaseName<Valid>);

} // namespace quillon::test
