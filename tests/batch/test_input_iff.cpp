// IFF (ILBM): huge claims and bodies the decoder would not fill or would
// read past, and uncompressed and run-length files done right (made by
// hand; the toolkit cannot write IFF).
#include "batch/InputFiles.h"

using namespace quillon::test;

namespace {

// An ILBM with one bit plane: uncompressed, its body `rows` rows long, or
// with the run-length body `packed`.
Bytes Iff(unsigned w, unsigned h, unsigned rows, const Bytes& packed = {})
{
    Bytes bmhd = Be16(w) + Be16(h) + Be16(0) + Be16(0);
    bmhd +=
        Bytes{1, 0, char(packed.empty() ? 0 : 1), 0} + Be16(0) + Bytes{10, 11} + Be16(w) + Be16(h);
    const unsigned rowBytes = (w + 15) / 16 * 2;
    Bytes body = packed;
    for (unsigned y = 0; packed.empty() && y < rows; ++y)
        for (unsigned i = 0; i < rowBytes; ++i)
            body.push_back(char(y % 2 == 0 ? 0xAA : 0x55));
    auto chunk = [](const char* id, const Bytes& data) {
        Bytes c = id + Bytes(4, '\0') + data;
        PutBe32(c, 4, std::uint32_t(data.size()));
        if (data.size() % 2 == 1)
            c.push_back('\0');
        return c;
    };
    Bytes form = "ILBM" + chunk("BMHD", bmhd) + chunk("CMAP", Bytes("\0\0\0\xff\xff\xff", 6)) +
                 chunk("BODY", body);
    Bytes b = "FORM" + Bytes(4, '\0') + form;
    PutBe32(b, 4, std::uint32_t(form.size()));
    return b;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& IffHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"iff_20000", [] { return Iff(20000, 20000, 2); }},
        {"iff_65535", [] { return Iff(65535, 65535, 1); }},
        // Bodies that leave part of the picture as the memory held it: one
        // row short, and runs too long for the buffer, which the decoder
        // stops at.
        {"iff_body_row_short", [] { return Iff(20, 3, 2); }},
        {"iff_packed_runs_too_long", [] { return Iff(20, 3, 0, Bytes(12, '\xaa')); }},
        // A 128 code is skipped without being counted: the unpacking reads on
        // past the body.
        {"iff_packed_reads_past_body", [] { return Iff(20, 3, 0, Bytes(4, '\x80')); }},
    };
    return files;
}

const std::vector<Valid>& IffValidFiles()
{
    static const std::vector<Valid> files = {
        {"iff", [] { return Iff(20, 3, 3); }, 20, 3},
        {"iff_packed",
         [] {
             // A repeated byte and a literal row, then a repeated one.
             return Iff(20, 3, 0, Bytes("\xfd\xaa\x03\x55\x55\x55\x55\xfd\xaa", 9));
         },
         20, 3},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(IffHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(IffValidFiles()), CaseName<Valid>);

} // namespace quillon::test
