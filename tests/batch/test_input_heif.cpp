// HEIF and AVIF: files made with libheif's own encoders, a grid put together
// from their pieces, and crafted files whose boxes or coded headers claim
// huge pictures, cut short, or leave out what the primary picture needs.
#include <libheif/heif.h>

#include <cstring>
#include <thread>

#include <wx/mstream.h>

#include "batch/InputFiles.h"
#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/input/HeifHandler.h"
#include "batch/input/InputCheck.h"
#include "batch/input/LoadBudget.h"
#include "support/HeifFiles.h"
#include "support/ImageFiles.h"

using namespace quillon::test;

namespace quillon::test {

namespace {

Bytes Be32(std::uint32_t v)
{
    Bytes b(4, '\0');
    PutBe32(b, 0, v);
    return b;
}

Bytes Box(const char* type, const Bytes& body)
{
    return Be32(std::uint32_t(8 + body.size())) + type + body;
}

Bytes FullBox(const char* type, unsigned version, const Bytes& body)
{
    return Box(type, Bytes(1, char(version)) + Bytes(3, '\0') + body);
}

Bytes Ispe(std::uint32_t w, std::uint32_t h)
{
    return FullBox("ispe", 0, Be32(w) + Be32(h));
}

// Bits, most significant first, for the coded headers crafted here.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void Put(std::uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            if (i < 64 && ((v >> i) & 1) != 0)
                bytes.back() = char(bytes.back() | (0x80 >> used));
            ++used;
        }
    }
    void Golomb(std::uint64_t v)
    {
        int bits = 0;
        while ((v + 1) >> (bits + 1))
            ++bits;
        Put(0, bits);
        Put(v + 1, bits + 1);
    }
};

// An hvcC whose only sequence parameter set claims w x h, with emulation
// prevention as in a real stream.
Bytes HvcCClaiming(std::uint32_t w, std::uint32_t h)
{
    BitWriter b;
    b.Put(0, 4);  // video parameter set
    b.Put(0, 3);  // one sub-layer
    b.Put(1, 1);  // temporal id nesting
    b.Put(0, 96); // profile, tier and level
    b.Golomb(0);  // its id
    b.Golomb(1);  // 4:2:0
    b.Golomb(w);
    b.Golomb(h);
    b.Put(1, 8);
    Bytes nal = "\x42\x01";
    int zeros = 0;
    for (char c : b.bytes) {
        if (zeros >= 2 && static_cast<unsigned char>(c) <= 3) {
            nal += '\x03';
            zeros = 0;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        nal += c;
    }
    Bytes config(23, '\0');
    config[0] = 1;
    config[21] = char(0x0F); // four-byte NAL unit lengths
    config[22] = 1;          // one array
    Bytes sizeOfNal(2, '\0');
    PutBe16(sizeOfNal, 0, unsigned(nal.size()));
    return Box("hvcC", config + char(0xA1) + Bytes("\0\x01", 2) + sizeOfNal + nal);
}

// An AV1 sequence header OBU (a reduced still picture header) whose frames
// may be w x h.
Bytes SequenceHeaderClaiming(std::uint32_t w, std::uint32_t h)
{
    BitWriter b;
    b.Put(0, 3);
    b.Put(1, 1);
    b.Put(1, 1); // reduced still picture header
    b.Put(0, 5);
    b.Put(15, 4);
    b.Put(15, 4);
    b.Put(w - 1, 16);
    b.Put(h - 1, 16);
    b.Put(0, 16);
    return Bytes(1, '\x0A') + char(b.bytes.size()) + b.bytes;
}

// One item of a crafted file: its id, type, data and properties (indices
// into the property list, from 1).
struct Item {
    unsigned id;
    const char* type;
    Bytes data;
    std::vector<int> properties;
};

// A file of these items in its "mdat", with "iref" (a whole box, or empty)
// and `primary` as its primary item.
Bytes Craft(const std::vector<Bytes>& properties, const std::vector<Item>& items,
            const Bytes& iref = {}, unsigned primary = 1, bool withPrimary = true)
{
    const Bytes ftyp = Box("ftyp", "heic" + Be32(0) + "mif1heic");
    Bytes infos;
    Bytes ipma = Be32(std::uint32_t(items.size()));
    for (const Item& item : items) {
        infos += FullBox("infe", 2,
                         Bytes{char(item.id >> 8), char(item.id)} + Bytes(2, '\0') + item.type +
                             Bytes(1, '\0'));
        ipma += Bytes{char(item.id >> 8), char(item.id), char(item.properties.size())};
        for (int p : item.properties)
            ipma += char(0x80 | p);
    }
    Bytes ipco;
    for (const Bytes& p : properties)
        ipco += p;
    auto meta = [&](std::uint32_t dataStart) {
        Bytes iloc = Bytes("\x44\x00", 2) + Bytes{char(items.size() >> 8), char(items.size())};
        std::uint32_t at = dataStart;
        for (const Item& item : items) {
            iloc += Bytes{char(item.id >> 8), char(item.id)} + Bytes("\0\0\0\x01", 4) + Be32(at) +
                    Be32(std::uint32_t(item.data.size()));
            at += std::uint32_t(item.data.size());
        }
        return FullBox(
            "meta", 0,
            FullBox("hdlr", 0, Bytes(4, '\0') + "pict" + Bytes(13, '\0')) +
                (withPrimary ? FullBox("pitm", 0, Bytes{char(primary >> 8), char(primary)})
                             : Bytes()) +
                FullBox("iinf", 0, Bytes{char(items.size() >> 8), char(items.size())} + infos) +
                FullBox("iloc", 0, iloc) + iref +
                Box("iprp", Box("ipco", ipco) + FullBox("ipma", 0, ipma)));
    };
    const std::uint32_t dataStart = std::uint32_t(ftyp.size() + meta(0).size() + 8);
    Bytes data;
    for (const Item& item : items)
        data += item.data;
    return ftyp + meta(dataStart) + Box("mdat", data);
}

// The references of `type` from one item to others, as an "iref" box.
Bytes Iref(const char* type, unsigned from, const std::vector<unsigned>& to)
{
    Bytes body = Bytes{char(from >> 8), char(from), char(to.size() >> 8), char(to.size())};
    for (unsigned id : to)
        body += Bytes{char(id >> 8), char(id)};
    return FullBox("iref", 0, Box(type, body));
}

// A grid's description: rows x columns, the whole picture w x h.
Bytes GridData(unsigned rows, unsigned columns, std::uint32_t w, std::uint32_t h)
{
    const bool wide = w > 0xFFFF || h > 0xFFFF;
    Bytes b{0, char(wide ? 1 : 0), char(rows - 1), char(columns - 1)};
    return b + (wide ? Be32(w) + Be32(h) : Bytes{char(w >> 8), char(w), char(h >> 8), char(h)});
}

// The real pieces of Small() encoded as HEVC: its hvcC box and its data.
struct Pieces {
    Bytes config, data;
};
Pieces HevcPieces()
{
    const Bytes file = EncodeHeif(Small(), HeifCodec::Hevc);
    return {Box("hvcC", BoxBody(file, "hvcC")), BoxBody(file, "mdat")};
}

HeifExtras Oriented(int orientation)
{
    HeifExtras extras;
    extras.orientation = orientation;
    return extras;
}

HeifExtras WithAlpha()
{
    HeifExtras extras;
    extras.alpha = true;
    return extras;
}

Bytes Heic()
{
    return EncodeHeif(Small(), HeifCodec::Hevc);
}

Bytes Avif()
{
    return EncodeHeif(Small(), HeifCodec::Av1);
}

// Two tiles of Small() side by side, as a grid of 24 x 9.
Bytes Grid(std::uint32_t w = 24, std::uint32_t h = 9, unsigned tiles = 2)
{
    const Pieces p = HevcPieces();
    std::vector<unsigned> references;
    for (unsigned i = 0; i < tiles; ++i)
        references.push_back(2 + i);
    return Craft({Ispe(24, 9), p.config, Ispe(12, 9)},
                 {{1, "grid", GridData(1, 2, w, h), {1}},
                  {2, "hvc1", p.data, {2, 3}},
                  {3, "hvc1", p.data, {2, 3}}},
                 Iref("dimg", 1, references));
}

Bytes CutShort(const Bytes& file)
{
    return file.substr(0, file.size() * 3 / 4);
}

} // namespace

const std::vector<Hostile>& HeifHostileFiles()
{
    static const std::vector<Hostile> files = {
        {"heic_cut_short", [] { return CutShort(Heic()); }},
        {"avif_cut_short", [] { return CutShort(Avif()); }},
        {"heic_ftyp_only", [] { return Box("ftyp", "heic" + Be32(0) + "mif1heic"); }},
        // An item table of 300 items of 65,535 extents each, whose offsets and
        // lengths take no bytes: 2 KB that list 20 million extents.
        {"heic_iloc_extents_of_no_bytes",
         [] {
             Bytes iloc = Bytes("\0\0", 2) + Bytes{char(300 >> 8), char(300 & 255)};
             for (int i = 0; i < 300; ++i)
                 iloc += Bytes("\0\x01\0\0\0\0\xFF\xFF", 8);
             return Box("ftyp", "heic" + Be32(0) + "mif1heic") +
                    FullBox("meta", 0,
                            FullBox("hdlr", 0, Bytes(4, '\0') + "pict" + Bytes(13, '\0')) +
                                FullBox("pitm", 0, Bytes("\0\x01", 2)) + FullBox("iloc", 1, iloc));
         }},
        {"heic_meta_past_the_end",
         [] {
             Bytes b = Heic();
             const size_t meta = b.find("meta") - 4;
             PutBe32(b, meta, std::uint32_t(b.size()));
             return b;
         }},
        {"heic_ispe_20000",
         [] {
             const Pieces p = HevcPieces();
             return Craft({p.config, Ispe(20000, 20000)}, {{1, "hvc1", p.data, {1, 2}}});
         }},
        // A small "ispe" over a parameter set that makes the decoder
        // allocate a huge picture.
        {"heic_sps_20000",
         [] {
             const Pieces p = HevcPieces();
             return Craft({HvcCClaiming(20000, 20000), Ispe(12, 9)}, {{1, "hvc1", p.data, {1, 2}}});
         }},
        {"heic_sps_in_the_data_20000",
         [] {
             const Pieces p = HevcPieces();
             const Bytes sps = BoxBody(HvcCClaiming(20000, 20000), "hvcC").substr(28);
             return Craft({p.config, Ispe(12, 9)},
                          {{1, "hvc1", Be32(std::uint32_t(sps.size())) + sps + p.data, {1, 2}}});
         }},
        {"avif_sequence_header_65536",
         [] {
             return Craft({Box("av1C", Bytes("\x81\x00\x0C\x00", 4)), Ispe(12, 9)},
                          {{1, "av01", SequenceHeaderClaiming(65536, 65536), {1, 2}}});
         }},
        {"heic_grid_20000", [] { return Grid(20000, 20000); }},
        {"heic_grid_tile_missing", [] { return Grid(24, 9, 1); }},
        {"heic_grid_of_itself",
         [] {
             return Craft({Ispe(24, 9)}, {{1, "grid", GridData(1, 1, 24, 9), {1}}},
                          Iref("dimg", 1, {1}));
         }},
        {"heic_alpha_sps_20000",
         [] {
             const Pieces p = HevcPieces();
             const Bytes alpha = FullBox("auxC", 0, Bytes("urn:mpeg:hevc:2015:auxid:1", 27));
             return Craft({p.config, Ispe(12, 9), HvcCClaiming(20000, 20000), alpha},
                          {{1, "hvc1", p.data, {1, 2}}, {2, "hvc1", p.data, {3, 2, 4}}},
                          Iref("auxl", 2, {1}));
         }},
        {"heic_without_primary",
         [] {
             const Pieces p = HevcPieces();
             return Craft({p.config, Ispe(12, 9)}, {{1, "hvc1", p.data, {1, 2}}}, {}, 1, false);
         }},
        {"heic_without_ispe",
         [] {
             const Pieces p = HevcPieces();
             return Craft({p.config}, {{1, "hvc1", p.data, {1}}});
         }},
        {"heic_without_data",
         [] {
             const Pieces p = HevcPieces();
             return Craft({p.config, Ispe(12, 9)}, {{1, "hvc1", Bytes(), {1, 2}}});
         }},
        {"heic_nal_longer_than_its_data",
         [] {
             Bytes b = Heic();
             const size_t data = b.find("mdat") + 4;
             const auto* p = reinterpret_cast<const unsigned char*>(b.data() + data);
             const std::uint32_t length = std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
             PutBe32(b, data, length + 100);
             return b;
         }},
    };
    return files;
}

const std::vector<Valid>& HeifValidFiles()
{
    static const std::vector<Valid> files = {
        {"heic", [] { return Heic(); }, 12, 9},
        {"avif", [] { return Avif(); }, 12, 9},
        {"heic_turned", [] { return EncodeHeif(Small(), HeifCodec::Hevc, Oriented(6)); }, 9, 12},
        {"avif_mirrored", [] { return EncodeHeif(Small(), HeifCodec::Av1, Oriented(2)); }, 12, 9},
        {"heic_with_alpha", [] { return EncodeHeif(Small(), HeifCodec::Hevc, WithAlpha()); }, 12,
         9},
        {"avif_with_alpha", [] { return EncodeHeif(Small(), HeifCodec::Av1, WithAlpha()); }, 12, 9},
        {"heic_grid", [] { return Grid(); }, 24, 9},
        // libheif decodes no auxiliary picture but the alpha plane.
        {"heic_with_a_depth_map",
         [] {
             const Pieces p = HevcPieces();
             const Bytes depth = FullBox("auxC", 0, Bytes("urn:mpeg:hevc:2015:auxid:2", 27));
             Bytes refs = BoxBody(Iref("dimg", 1, {2, 3}), "iref").substr(4) +
                          BoxBody(Iref("auxl", 4, {1}), "iref").substr(4);
             return Craft({Ispe(24, 9), p.config, Ispe(12, 9), HvcCClaiming(20000, 20000), depth},
                          {{1, "grid", GridData(1, 2, 24, 9), {1}},
                           {2, "hvc1", p.data, {2, 3}},
                           {3, "hvc1", p.data, {2, 3}},
                           {4, "hvc1", p.data, {4, 3, 5}}},
                          FullBox("iref", 0, refs));
         },
         24, 9},
    };
    return files;
}

namespace {

wxImage Load(const Bytes& bytes)
{
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    EXPECT_TRUE(LoadInputImage(stream, image));
    return image;
}

// The mean difference of two pictures of one size, a sample at a time.
double MeanDifference(const wxImage& a, const wxImage& b)
{
    EXPECT_EQ(a.GetSize(), b.GetSize());
    if (a.GetSize() != b.GetSize())
        return 255;
    const size_t n = size_t(a.GetWidth()) * a.GetHeight() * 3;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += std::abs(int(a.GetData()[i]) - int(b.GetData()[i]));
    return sum / double(n);
}

// A picture with broad shapes, which lossy coding keeps well.
wxImage Photo()
{
    return MakeImage(32, 24, [](int x, int y, int c) {
        return std::uint8_t(c == 0 ? x * 8 : c == 1 ? y * 10 : (x + y) * 4);
    });
}

} // namespace

// Decoded as stored, then turned and mirrored as the file's "irot" and
// "imir" say: what the file's viewers show.
TEST(HeifInput, PicturesComeOutAsTheirViewersShowThem)
{
    const wxImage photo = Photo();
    const struct {
        const char* name;
        HeifCodec codec;
        int orientation;
        wxImage shown;
    } cases[] = {
        {"heic", HeifCodec::Hevc, 1, photo},
        {"avif", HeifCodec::Av1, 1, photo},
        {"heic turned clockwise", HeifCodec::Hevc, 6, photo.Rotate90(true)},
        {"heic turned back", HeifCodec::Hevc, 8, photo.Rotate90(false)},
        {"avif upside down", HeifCodec::Av1, 3, photo.Rotate180()},
        {"avif mirrored", HeifCodec::Av1, 2, photo.Mirror(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxImage image = Load(EncodeHeif(photo, c.codec, Oriented(c.orientation)));
        EXPECT_LT(MeanDifference(image, c.shown), 4.0);
        EXPECT_EQ(image.GetOptionInt(kHeifInputOption), 1);
        EXPECT_EQ(JpegQuality(image), kHeifJpegQuality);
    }
}

// The enlargement of a HEIC or AVIF is exactly that of its decoded pixels
// saved losslessly: the lossy coding is the input's, nothing else differs.
TEST(HeifInput, EnlargesExactlyAsItsDecodedPixels)
{
    TempDir dir;
    for (const auto& [name, file] :
         {std::pair<std::string, Bytes>{"photo.heic", EncodeHeif(Photo(), HeifCodec::Hevc)},
          std::pair<std::string, Bytes>{"photo.avif", EncodeHeif(Photo(), HeifCodec::Av1)},
          std::pair<std::string, Bytes>{"turned.heic",
                                        EncodeHeif(Photo(), HeifCodec::Hevc, Oriented(6))}}) {
        SCOPED_TRACE(name);
        WriteFile(dir / name, file);
        wxImage decoded = Load(file);
        ASSERT_TRUE(SaveImage(decoded, dir / (name + ".png")));
        CancelFlag abort{0};
        wxArrayString failures;
        const auto enlarge = [&](const std::string& in, const std::string& out) {
            EXPECT_TRUE(ProcessFile(wxFileName(wxString::FromUTF8(dir / in)),
                                    wxFileName(wxString::FromUTF8(dir / out)), 2, &abort, nullptr,
                                    failures));
            return LoadImage(dir / out);
        };
        const wxImage fromHeif = enlarge(name, name + " - 4.png");
        const wxImage fromPng = enlarge(name + ".png", name + ".png - 4.png");
        EXPECT_TRUE(failures.empty());
        ASSERT_TRUE(fromHeif.IsOk() && fromPng.IsOk());
        ASSERT_EQ(fromHeif.GetSize(), decoded.GetSize() * 4);
        ASSERT_EQ(fromHeif.GetSize(), fromPng.GetSize());
        EXPECT_EQ(std::memcmp(fromHeif.GetData(), fromPng.GetData(),
                              size_t(fromHeif.GetWidth()) * fromHeif.GetHeight() * 3),
                  0);
    }
}

// The alpha plane becomes the picture's alpha (the colour stays as it is),
// and an output that holds alpha gets it enlarged.
TEST(HeifInput, TheAlphaPlaneIsKept)
{
    TempDir dir;
    const wxImage photo = Photo();
    for (const auto& [name, codec] :
         {std::pair{"heic", HeifCodec::Hevc}, {"avif", HeifCodec::Av1}}) {
        SCOPED_TRACE(name);
        const Bytes file = EncodeHeif(photo, codec, WithAlpha());
        const wxImage image = Load(file);
        ASSERT_TRUE(image.IsOk() && image.HasAlpha());
        EXPECT_LT(MeanDifference(image, photo), 4.0);
        double alphaDifference = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                alphaDifference += std::abs(int(image.GetAlpha(x, y)) - 255 * x / 31);
        EXPECT_LT(alphaDifference / (32 * 24), 4.0) << "the ramp the file holds";
        EXPECT_FALSE(Load(EncodeHeif(photo, codec)).HasAlpha());

        const std::string in = dir / (std::string("alpha.") + name);
        WriteFile(in, file);
        CancelFlag abort{0};
        wxArrayString failures;
        const std::string out = dir / (std::string(name) + " - 2.png");
        ASSERT_TRUE(ProcessFile(wxFileName(wxString::FromUTF8(in)),
                                wxFileName(wxString::FromUTF8(out)), 1, &abort, nullptr, failures));
        const wxImage enlarged = LoadImage(out);
        ASSERT_TRUE(enlarged.IsOk());
        EXPECT_TRUE(enlarged.HasAlpha());
    }
}

// libheif and its decoders are used from several threads at once (the
// command line's --jobs, the window's add-files thread beside a run): each
// load gives what a load alone gives.
TEST(HeifInput, LoadsFromSeveralThreadsAtOnceAsAlone)
{
    const Bytes files[] = {EncodeHeif(Photo(), HeifCodec::Hevc), Grid(),
                           EncodeHeif(Photo(), HeifCodec::Av1)};
    std::vector<wxImage> alone;
    for (const Bytes& f : files)
        alone.push_back(Load(f));
    // The toolkit makes its state for threads other than the main one on the
    // first such thread's first load (its quiet logging); made here on a
    // thread of its own first, so that ThreadSanitizer, which does not see
    // inside the toolkit, sees it made before the threads below start.
    std::thread([&] { Load(files[0]); }).join();
    constexpr int kThreads = 6, kLoads = 8;
    std::vector<int> same(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLoads; ++i) {
                const size_t which = size_t(t + i) % 3;
                wxMemoryInputStream stream(files[which].data(), files[which].size());
                wxImage image;
                if (LoadInputImage(stream, image) && image.GetSize() == alone[which].GetSize() &&
                    std::memcmp(image.GetData(), alone[which].GetData(),
                                size_t(image.GetWidth()) * image.GetHeight() * 3) == 0)
                    ++same[size_t(t)];
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(same[size_t(t)], kLoads) << "thread " << t;
}

// Read only: an input of either kind becomes a JPEG, unless a format is
// chosen; the other inputs keep theirs.
TEST(HeifInput, OutputsAreJpegUnlessAFormatIsChosen)
{
    for (const char* ext : {"heic", "HEIC", "heif", "avif"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(OutputExtension(ext), "jpg");
        EXPECT_EQ(OutputExtension(ext, OutputFormat::Png), "png");
        EXPECT_EQ(OutputExtension(ext, OutputFormat::Webp), "webp");
        EXPECT_EQ(OutputExtension(ext, OutputFormat::Jpeg), "jpg");
    }
    EXPECT_EQ(JpegQuality(Small()), kJpegQuality);
    EXPECT_TRUE(wxImage::GetImageExtWildcard().Contains("*.heic"));
    EXPECT_TRUE(wxImage::GetImageExtWildcard().Contains("*.avif"));
}

// Each size a file claims is held to the budget, on the boxes and coded
// headers alone: the item's "ispe", a parameter set or sequence header, a
// grid's description; up to the input limit and not a pixel beyond.
TEST(HeifInput, TheBudgetSeesEverySizeTheFileClaims)
{
    const Pieces p = HevcPieces();
    auto within = [](const Bytes& b) {
        wxMemoryInputStream stream(b.data(), b.size());
        return WithinLoadBudget(stream, kHeifBitmapType);
    };
    auto coded = [&](const Bytes& config, std::uint32_t w, std::uint32_t h) {
        return Craft({config, Ispe(w, h)}, {{1, "hvc1", p.data, {1, 2}}});
    };
    auto av1 = [](std::uint32_t w, std::uint32_t h) {
        return Craft({Box("av1C", Bytes("\x81\x00\x0C\x00", 4)), Ispe(12, 9)},
                     {{1, "av01", SequenceHeaderClaiming(w, h), {1, 2}}});
    };
    const struct {
        const char* name;
        Bytes file;
        bool within;
    } cases[] = {
        {"ispe", coded(p.config, 1000, 1000), true},
        {"ispe at the limit", coded(HvcCClaiming(13377, 13377), 13377, 13377), true},
        {"ispe past the limit", coded(HvcCClaiming(12, 9), 13377, 13378), false},
        {"parameter set", coded(HvcCClaiming(1000, 1000), 12, 9), true},
        {"parameter set past the limit", coded(HvcCClaiming(13377, 13378), 12, 9), false},
        {"sequence header", av1(1000, 1000), true},
        {"sequence header past the limit", av1(13378, 13377), false},
        {"grid", Grid(1000, 1000), true},
        {"grid past the limit", Grid(13377, 13378), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(within(c.file), c.within) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileFile, testing::ValuesIn(HeifHostileFiles()),
                         CaseName<Hostile>);
INSTANTIATE_TEST_SUITE_P(Formats, ValidFile, testing::ValuesIn(HeifValidFiles()), CaseName<Valid>);

} // namespace quillon::test
