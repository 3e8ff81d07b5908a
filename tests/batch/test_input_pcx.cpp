// PCX: corners claiming huge or inverted pictures, data and palettes cut
// short, the toolkit's own PCX and an uncompressed one.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

Bytes PcxClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
    PutLe16(b, 4, 0);
    PutLe16(b, 6, 0);
    PutLe16(b, 8, w - 1);
    PutLe16(b, 10, h - 1);
    PutLe16(b, 66, w);
    return b;
}

// An uncompressed 24-bit PCX of 3 x 2 whose samples are 0xF0 and up, which
// run-length data would read as runs.
Bytes RawPcx()
{
    Bytes b(128, '\0');
    b[0] = 0x0A;
    b[1] = 5;
    b[3] = 8;
    PutLe16(b, 8, 2);
    PutLe16(b, 10, 1);
    b[65] = 3;
    PutLe16(b, 66, 4);
    for (int i = 0; i < 2 * 3 * 4; ++i)
        b += char(0xF0 + i % 16);
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& PcxHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"pcx_65535", [] { return PcxClaiming(65535, 65535); }},
        {"pcx_20000", [] { return PcxClaiming(20000, 20000); }},
        {"pcx_inverted_corners",
         [] {
             Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
             PutLe16(b, 4, 100); // xmin beyond xmax
             return b;
         }},
        // The palette after the data cut short: the loader shows whatever
        // its palette buffer held.
        {"pcx_palette_cut",
         [] {
             const Bytes b = Encode(Small(), wxBITMAP_TYPE_PCX);
             return b.substr(0, b.size() - 700);
         }},
        // Uncompressed data cut short.
        {"pcx_raw_short", [] { return RawPcx().substr(0, 128 + 20); }},
    };
    return files;
}

const std::vector<Valid>& PcxValidFiles()
{
    static const std::vector<Valid> files = {
        {"pcx", [] { return Encode(Small(), wxBITMAP_TYPE_PCX); }, 12, 9},
        {"pcx_raw", [] { return RawPcx(); }, 3, 2},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(PcxHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(PcxValidFiles()), CaseName<Valid>);

} // namespace quillon::test
