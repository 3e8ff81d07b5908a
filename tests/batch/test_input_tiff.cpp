// TIFF: directories claiming huge or empty pictures, and the toolkit's own
// TIFF.
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

// A directory entry of one LONG.
Bytes TiffEntry(unsigned tag, std::uint32_t value)
{
    return Le16(tag) + Le16(4) + Le32(1) + Le32(value);
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& TiffHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"tiff_100000", [] { return TiffClaiming(100000, 100000); }},
        {"tiff_20000", [] { return TiffClaiming(20000, 20000); }},
        {"tiff_zero", [] { return TiffClaiming(0, 12); }},
        // Within the budget, but the strips are those of a small picture, or
        // lie past the end of the file: the loader clears the whole picture
        // before it finds them missing.
        {"tiff_13000", [] { return TiffClaiming(13000, 13000); }},
        {"tiff_strip_past_end",
         [] {
             const Bytes entries[] = {TiffEntry(256, 13000),    TiffEntry(257, 13000),
                                      TiffEntry(258, 8),        TiffEntry(262, 1),
                                      TiffEntry(273, 200),      TiffEntry(278, 13000),
                                      TiffEntry(279, 169000000)};
             Bytes b = Bytes("II*\0", 4) + Le32(8) + Le16(7);
             for (const Bytes& e : entries)
                 b += e;
             return b + Le32(0) + Bytes(100, '\0');
         }},
    };
    return files;
}

const std::vector<Valid>& TiffValidFiles()
{
    static const std::vector<Valid> files = {
        {"tiff", [] { return Encode(Small(), wxBITMAP_TYPE_TIFF); }, 12, 9},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(TiffHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(TiffValidFiles()), CaseName<Valid>);

} // namespace quillon::test
