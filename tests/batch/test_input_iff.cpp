// IFF (ILBM): huge claims and bodies the decoder would not fill or would
// read past, uncompressed and run-length files done right (made by hand;
// the toolkit cannot write IFF), pictures in every mode read as the
// toolkit's decoder reads them, and palettes kept at their eight bits.
#include "batch/InputFiles.h"

#include <random>

#include <wx/mstream.h>

#include "batch/input/InputCheck.h"

using namespace quillon;
using namespace quillon::test;

namespace {

Bytes Chunk(const char* id, const Bytes& data)
{
    Bytes c = id + Bytes(4, '\0') + data;
    PutBe32(c, 4, std::uint32_t(data.size()));
    if (data.size() % 2 == 1)
        c.push_back('\0');
    return c;
}

struct Ilbm {
    Ilbm(unsigned w, unsigned h, unsigned planes = 1) : w(w), h(h), planes(planes) {}
    unsigned w, h, planes;
    Bytes cmap = Bytes("\0\0\0\xff\xff\xff", 6);
    Bytes body;             // as it is stored
    bool packed = false;    // the body is run-length data
    std::uint32_t camg = 0; // view modes; no CAMG chunk when 0
};

Bytes IffFile(const Ilbm& p)
{
    Bytes bmhd = Be16(p.w) + Be16(p.h) + Be16(0) + Be16(0);
    bmhd += Bytes{char(p.planes), 0, char(p.packed ? 1 : 0), 0} + Be16(0) + Bytes{10, 11} +
            Be16(p.w) + Be16(p.h);
    Bytes form = "ILBM" + Chunk("BMHD", bmhd) + Chunk("CMAP", p.cmap);
    if (p.camg != 0) {
        Bytes camg(4, '\0');
        PutBe32(camg, 0, p.camg);
        form += Chunk("CAMG", camg);
    }
    form += Chunk("BODY", p.body);
    Bytes b = "FORM" + Bytes(4, '\0') + form;
    PutBe32(b, 4, std::uint32_t(form.size()));
    return b;
}

// An ILBM with one bit plane: uncompressed, its body `rows` rows long, or
// with the run-length body `packed`.
Bytes Iff(unsigned w, unsigned h, unsigned rows, const Bytes& packed = {})
{
    Ilbm p{w, h};
    p.packed = !packed.empty();
    p.body = packed;
    const unsigned rowBytes = (w + 15) / 16 * 2;
    for (unsigned y = 0; packed.empty() && y < rows; ++y)
        for (unsigned i = 0; i < rowBytes; ++i)
            p.body.push_back(char(y % 2 == 0 ? 0xAA : 0x55));
    return IffFile(p);
}

// Run-length coding of `raw` as the format packs it: literal runs only.
Bytes ByteRun(const Bytes& raw)
{
    Bytes out;
    for (size_t at = 0; at < raw.size(); at += 128) {
        const size_t n = std::min<size_t>(128, raw.size() - at);
        out += char(n - 1);
        out += raw.substr(at, n);
    }
    return out;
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

namespace {

Bytes Pixels(const wxImage& image)
{
    return Bytes(reinterpret_cast<const char*>(image.GetData()),
                 size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3);
}

bool Load(const Bytes& file, wxImage& image)
{
    wxMemoryInputStream stream(file.data(), file.size());
    return LoadInputImage(stream, image);
}

// A palette of four-bit values written as high nibbles (as for the
// hardware the format was made for), which both readers widen.
Bytes NibblePalette(unsigned colours, std::mt19937& random)
{
    Bytes cmap;
    for (unsigned i = 0; i < 3 * colours; ++i)
        cmap += char((random() & 15) << 4);
    return cmap;
}

// Every mode, both storages and widths that are not whole words: the same
// pixels as the toolkit's decoder (with palettes it reads exactly).
TEST(IffInput, PicturesMatchTheToolkitsDecoder)
{
    struct Case {
        const char* name;
        unsigned planes;
        std::uint32_t camg;
    };
    const Case cases[] = {
        {"one plane", 1, 0},           {"five planes", 5, 0},         {"eight planes", 8, 0},
        {"extra half-brite", 6, 0x80}, {"hold and modify", 6, 0x800}, {"24-bit", 24, 0},
    };
    std::mt19937 random(11);
    wxImageHandler* toolkit = wxImage::FindHandler(wxBITMAP_TYPE_IFF);
    ASSERT_NE(toolkit, nullptr);
    for (const Case& c : cases) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (packed ? ", packed" : ""));
            Ilbm p{37, 5, c.planes};
            p.camg = c.camg;
            p.cmap = NibblePalette(c.planes == 24 ? 2 : 1u << std::min(c.planes, 8u), random);
            Bytes raw;
            for (unsigned i = 0; i < (37 + 15) / 16 * 2 * 5 * c.planes; ++i)
                raw += char(random());
            p.body = packed ? ByteRun(raw) : raw;
            p.packed = packed;
            const Bytes file = IffFile(p);
            wxImage ours, theirs;
            ASSERT_TRUE(Load(file, ours));
            wxMemoryInputStream stream(file.data(), file.size());
            ASSERT_TRUE(toolkit->LoadFile(&theirs, stream, false));
            ASSERT_EQ(ours.GetSize(), theirs.GetSize());
            EXPECT_EQ(Pixels(ours), Pixels(theirs));
        }
    }
}

// The toolkit's decoder keeps only the high four bits of each palette value
// (up to 15 levels off); a palette with values of eight bits gives them as
// they are, one of four-bit values widens them to the full range.
TEST(IffInput, PaletteValuesKeepTheirEightBits)
{
    struct Case {
        const char* name;
        Bytes cmap;
        Bytes pixels; // the first two pixels: colours 1 and 0
    };
    const Case cases[] = {
        {"eight-bit values", Bytes("\x12\x34\x56\xab\xcd\xef", 6),
         Bytes("\xab\xcd\xef\x12\x34\x56", 6)},
        {"four-bit values", Bytes("\x10\x20\x30\xf0\xe0\x00", 6),
         Bytes("\xff\xee\x00\x11\x22\x33", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ilbm p{16, 1};
        p.cmap = c.cmap;
        p.body = Bytes("\xaa\x00", 2);
        wxImage image;
        ASSERT_TRUE(Load(IffFile(p), image));
        EXPECT_EQ(Pixels(image).substr(0, 6), c.pixels);
    }
}

} // namespace

namespace {

// A picture of 13000 x 13000 in 340 kB of repeated bytes, under a cap of
// 256 MB.
TEST(IffInput, UnderAMemoryCapFailsAndTheNextFileLoads)
{
    Ilbm p{13000, 13000};
    p.packed = true;
    for (unsigned y = 0; y < 13000; ++y)
        for (unsigned left = (13000 + 15) / 16 * 2; left > 0;) {
            const unsigned n = std::min(left, 128u);
            p.body += char(0x101 - n);
            p.body += '\x55';
            left -= n;
        }
    ExpectRefusedUnderCapAndNextLoads(IffFile(p), std::uint64_t(256) << 20);
}

} // namespace
