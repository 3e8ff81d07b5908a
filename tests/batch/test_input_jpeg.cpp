// JPEG: frame headers claiming huge pictures, files whose data ends or
// breaks before their picture does, progressive files with more scans than
// any encoder writes, and JPEG of every kind read exactly as the toolkit's
// own reader reads it, without a word on stderr.
#include "batch/InputFiles.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include <jpeglib.h>
#include <wx/mstream.h>

#include "batch/input/InputCheck.h"

using namespace quillon;
using namespace quillon::test;

namespace {

size_t MarkerAt(const Bytes& b, unsigned char wanted)
{
    for (size_t at = 2; at + 4 <= b.size();) {
        const auto marker = std::uint8_t(b[at + 1]);
        if (marker == wanted)
            return at;
        at += 2 + (std::uint8_t(b[at + 2]) << 8 | std::uint8_t(b[at + 3]));
    }
    ADD_FAILURE() << "no marker " << int(wanted);
    return 0;
}

size_t JpegFrameHeader(const Bytes& b)
{
    return MarkerAt(b, 0xC0);
}

Bytes JpegClaiming(unsigned w, unsigned h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_JPEG);
    const size_t sof = JpegFrameHeader(b);
    PutBe16(b, sof + 5, h);
    PutBe16(b, sof + 7, w);
    return b;
}

// The toolkit's JPEG of a small picture, cut `keep` bytes into its scan
// data (all of it when -1) and ended there with an end-of-image marker, or
// not ended at all.
Bytes JpegCut(const Bytes& jpeg, long keep, bool endMarker)
{
    const size_t sos = MarkerAt(jpeg, 0xDA);
    const size_t data = sos + 2 + (std::uint8_t(jpeg[sos + 2]) << 8 | std::uint8_t(jpeg[sos + 3]));
    Bytes b = jpeg.substr(0, keep < 0 ? jpeg.size() - 2 : data + size_t(keep));
    return endMarker ? b + "\xff\xd9" : b;
}

// A baseline greyscale JPEG of one flat grey, written by hand: every block
// is "no change, end of block", a bit each with one-code Huffman tables, so
// a large picture takes little space.
Bytes FlatJpeg(unsigned w, unsigned h)
{
    Bytes b("\xff\xd8", 2);
    b += Bytes("\xff\xdb", 2) + Be16(67) + Bytes(1, '\0') + Bytes(64, '\1');
    b += Bytes("\xff\xc0", 2) + Be16(11) + Bytes(1, 8) + Be16(h) + Be16(w) +
         Bytes("\x01\x01\x11\x00", 4);
    for (char tableClass : {'\x00', '\x10'})
        b += Bytes("\xff\xc4", 2) + Be16(20) + Bytes(1, tableClass) + Bytes(1, 1) +
             Bytes(15, '\0') + Bytes(1, '\0');
    b += Bytes("\xff\xda", 2) + Be16(8) + Bytes("\x01\x01\x00\x00\x3f\x00", 6);
    const std::uint64_t bits = 2 * std::uint64_t((w + 7) / 8) * ((h + 7) / 8);
    b += Bytes(size_t(bits / 8), '\0');
    if (bits % 8 != 0)
        b += char((1 << (8 - bits % 8)) - 1); // padded with ones
    return b + "\xff\xd9";
}

// libjpeg's own writer, for what the toolkit's cannot write: `components`
// of 1 (grey), 3 (colour) or 4 (CMYK, as Adobe writes it), progressive or
// not, and a scan script of its own when `scans` is given.
Bytes Compress(int w, int h, int components, bool progressive,
               const std::vector<jpeg_scan_info>& scans = {}, int sampling = 2)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    if (components == 3)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = sampling;
    if (components == 4)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    if (!scans.empty()) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    cinfo.restart_interval = 3;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(w * components));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * components; ++x)
            row[size_t(x)] = JSAMPLE((x * 7 + y * 13 + (x % components) * 50) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes b(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return b;
}

// A progressive greyscale script of 127 scans: the DC, then each AC
// coefficient on its own, first its high bits, then its lowest.
std::vector<jpeg_scan_info> ManyScans()
{
    std::vector<jpeg_scan_info> scans;
    scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k)
        scans.push_back({1, {0}, k, k, 0, 1});
    for (int k = 1; k < 64; ++k)
        scans.push_back({1, {0}, k, k, 1, 0});
    return scans;
}

} // namespace

namespace quillon::test {

const std::vector<Hostile>& JpegHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"jpeg_65000", [] { return JpegClaiming(65000, 65000); }},
        {"jpeg_20000", [] { return JpegClaiming(20000, 20000); }},
        // A header claiming 13000 x 13000 and no data after its scan header
        // (725 bytes in all): libjpeg would make up a grey picture of it.
        {"jpeg_13000_without_data", [] { return JpegCut(JpegClaiming(13000, 13000), 0, false); }},
        // Scan data cut short, with and without the end marker, and scan
        // data broken by a marker in its midst.
        {"jpeg_cut_in_scan",
         [] { return JpegCut(Encode(MakeNaturalImage(64, 64), wxBITMAP_TYPE_JPEG), 200, true); }},
        {"jpeg_cut_without_end",
         [] { return JpegCut(Encode(MakeNaturalImage(64, 64), wxBITMAP_TYPE_JPEG), 200, false); }},
        {"jpeg_marker_in_scan",
         [] {
             Bytes b = Encode(MakeNaturalImage(64, 64), wxBITMAP_TYPE_JPEG);
             const size_t sos = MarkerAt(b, 0xDA);
             b.replace(sos + 100, 2, "\xff\xd3");
             return b;
         }},
        // A progressive file cut after its first scan: what is there decodes
        // cleanly, to a blurred picture.
        {"jpeg_progressive_cut_between_scans",
         [] {
             const Bytes b = Compress(40, 30, 3, true);
             return b.substr(0, b.find("\xff\xda", MarkerAt(b, 0xDA) + 2));
         }},
        // More scans than libjpeg's decoder should be made to walk.
        {"jpeg_127_scans", [] { return Compress(64, 64, 1, true, ManyScans()); }},
    };
    return files;
}

const std::vector<Valid>& JpegValidFiles()
{
    static const std::vector<Valid> files = {
        {"jpeg", [] { return Encode(Small(), wxBITMAP_TYPE_JPEG); }, 12, 9},
        {"jpeg_progressive", [] { return Compress(40, 30, 3, true); }, 40, 30},
        // All the scan data, only the end marker missing.
        {"jpeg_without_end",
         [] { return JpegCut(Encode(MakeNaturalImage(64, 64), wxBITMAP_TYPE_JPEG), -1, false); },
         64, 64},
    };
    return files;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(JpegHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(JpegValidFiles()), CaseName<Valid>);

} // namespace quillon::test

namespace {

Bytes Pixels(const wxImage& image)
{
    return Bytes(reinterpret_cast<const char*>(image.GetData()),
                 size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3);
}

// Every kind of JPEG gives the toolkit's reader's pixels and resolution.
TEST(JpegInput, PicturesMatchTheToolkitsReader)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"toolkit's own", Encode(MakeNaturalImage(61, 47), wxBITMAP_TYPE_JPEG)},
        {"grey", Compress(33, 17, 1, false)},
        {"colour, 4:4:4", Compress(33, 17, 3, false, {}, 1)},
        {"colour, progressive", Compress(70, 50, 3, true)},
        {"CMYK", Compress(20, 21, 4, false)},
        {"flat", FlatJpeg(64, 40)},
    };
    wxImageHandler* toolkit = wxImage::FindHandler(wxBITMAP_TYPE_JPEG);
    ASSERT_NE(toolkit, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxMemoryInputStream ourStream(c.file.data(), c.file.size());
        wxImage ours, theirs;
        ASSERT_TRUE(LoadInputImage(ourStream, ours));
        wxMemoryInputStream theirStream(c.file.data(), c.file.size());
        ASSERT_TRUE(toolkit->LoadFile(&theirs, theirStream, false));
        ASSERT_EQ(ours.GetSize(), theirs.GetSize());
        EXPECT_EQ(Pixels(ours), Pixels(theirs));
        for (const char* option : {wxIMAGE_OPTION_RESOLUTIONX, wxIMAGE_OPTION_RESOLUTIONY,
                                   wxIMAGE_OPTION_RESOLUTIONUNIT})
            EXPECT_EQ(ours.GetOption(option), theirs.GetOption(option)) << option;
    }
}

// libjpeg's complaints about a damaged file are the check's business; none
// reaches the terminal.
TEST(JpegInput, DamagedFilesAreRefusedWithoutAWordOnStderr)
{
    TempDir dir;
    for (const Hostile& h : JpegHostileFiles()) {
        SCOPED_TRACE(h.name);
        const std::string path = dir / h.name;
        WriteFile(path, h.make());
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        std::fflush(stderr);
        const int saved = dup(2);
        dup2(fileno(sink), 2);
        wxString refusal;
        const bool accepted = CheckInput(wxString::FromUTF8(path), refusal);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(std::ftell(sink), 0L) << "something was written to stderr";
        std::fclose(sink);
    }
}

// Sixteen million pixels in 62 kB, every bit of it there, are a picture;
// the same file cut short is not, however little is missing.
TEST(JpegInput, FlatPictureLoadsWholeAndIsRefusedCut)
{
    const Bytes flat = FlatJpeg(4000, 4000);
    ASSERT_LT(flat.size(), 64000u);
    wxMemoryInputStream whole(flat.data(), flat.size());
    wxImage image;
    ASSERT_TRUE(LoadInputImage(whole, image));
    EXPECT_EQ(image.GetSize(), wxSize(4000, 4000));
    EXPECT_EQ(image.GetRed(3999, 3999), 128);
    const Bytes cut = JpegCut(flat, long(flat.size()) - 400, true);
    wxMemoryInputStream shorter(cut.data(), cut.size());
    EXPECT_FALSE(LoadInputImage(shorter, image));
}

} // namespace
