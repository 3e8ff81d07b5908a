// HEIF and AVIF: the sizes a file claims for every picture libheif decodes
// for its primary item, read from the boxes and the coded streams' own
// headers before libheif sees the file. libheif believes the grid's and the
// decoders' sizes (an HEVC sequence parameter set, an AV1 sequence header)
// over the item's "ispe", so each of them is held to the budget: the primary
// picture and its alpha plane, every tile of a grid, and each parameter set
// or sequence header its coded data holds.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "batch/input/FormatChecks.h"
#include "batch/input/HeifHandler.h"

namespace quillon::input {

namespace {

// The most the check reads of the "meta" box, which holds the item tables
// (a few kilobytes in a camera's file).
constexpr u64 kMaxMetaBytes = u64(16) << 20;
// The most top-level boxes looked at for "meta" (libheif takes no more
// children of one box).
constexpr int kMaxTopLevelBoxes = 20000;
// The most of one parameter set or sequence header read.
constexpr u64 kMaxHeaderBytes = 4096;
// The most item extents the "iloc" box may list in all (a camera's grid
// has one a tile). An extent whose offset and length take no bytes costs
// the file nothing, so without a cap a few kilobytes could list billions.
constexpr u64 kMaxExtents = 65536;
// The most coded units (NAL units, OBUs) walked in one item's data.
constexpr int kMaxUnits = 4096;
// Bytes a pixel libheif holds while it decodes the final picture: the
// decoder's planes and libheif's copy of them, then RGB planes of up to 16
// bits a sample and a turned copy of them, then interleaved 8-bit RGB; the
// handler's own copy comes after the planes are gone.
constexpr u64 kPicturePerPixel = 12;
// Bytes a pixel of a grid's tile, decoded one after the other into the
// whole picture's planes, as for a picture of its own.
constexpr u64 kTilePerPixel = 12;
// Bytes a pixel of an alpha plane: the decoder's plane (up to 16 bits a
// sample), libheif's copy and the plane it becomes in the picture.
constexpr u64 kAlphaPerPixel = 6;

u64 BeN(const unsigned char* p, unsigned n)
{
    u64 v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// A cursor over bytes held in memory; every read is checked.
struct Cursor {
    const unsigned char* p;
    u64 size;
    u64 at = 0;
    bool ok = true;

    u64 Take(unsigned n)
    {
        if (!ok || n > size - at)
            return ok = false, 0;
        const u64 v = BeN(p + at, n);
        at += n;
        return v;
    }
    bool Skip(u64 n)
    {
        if (!ok || n > size - at)
            return ok = false;
        at += n;
        return true;
    }
    u64 Left() const { return ok ? size - at : 0; }
};

// A box's header at the cursor: its type and, in `body`, what it holds.
bool NextBox(Cursor& c, std::uint32_t& type, Cursor& body)
{
    const u64 start = c.at;
    u64 size = c.Take(4);
    type = std::uint32_t(c.Take(4));
    if (size == 1)
        size = c.Take(8);
    else if (size == 0)
        size = c.size - start;
    const u64 header = c.at - start;
    if (!c.ok || size < header || size - header > c.Left())
        return false;
    body = Cursor{c.p + c.at, size - header};
    c.at += size - header;
    return true;
}

constexpr std::uint32_t Fourcc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

struct Extent {
    u64 offset;
    u64 length;
};

struct Item {
    std::uint32_t type = 0;
    bool inIdat = false;
    std::vector<Extent> extents;
    std::vector<std::uint32_t> properties; // indices into the property list, from 1
};

struct Property {
    std::uint32_t type;
    Cursor body;
};

// What the check takes from the "meta" box.
struct Meta {
    std::uint32_t primary = 0;
    bool hasPrimary = false;
    std::map<std::uint32_t, Item> items;
    std::vector<Property> properties;
    // Per reference type, from-item to to-items.
    std::map<std::uint32_t, std::map<std::uint32_t, std::vector<std::uint32_t>>> references;
    Cursor idat{nullptr, 0};
};

std::uint32_t FullBoxVersion(Cursor& c, std::uint32_t* flags = nullptr)
{
    const u64 v = c.Take(4);
    if (flags != nullptr)
        *flags = std::uint32_t(v & 0xFFFFFF);
    return std::uint32_t(v >> 24);
}

bool ParseIinf(Cursor c, Meta& m)
{
    const std::uint32_t version = FullBoxVersion(c);
    const u64 count = c.Take(version == 0 ? 2 : 4);
    for (u64 i = 0; i < count && c.ok; ++i) {
        std::uint32_t type;
        Cursor infe{nullptr, 0};
        if (!NextBox(c, type, infe) || type != Fourcc("infe"))
            return false;
        const std::uint32_t v = FullBoxVersion(infe);
        if (v < 2)
            continue; // no item type: nothing libheif decodes
        const std::uint32_t id = std::uint32_t(infe.Take(v == 2 ? 2 : 4));
        infe.Take(2); // protection index
        const std::uint32_t itemType = std::uint32_t(infe.Take(4));
        if (!infe.ok)
            return false;
        m.items[id].type = itemType;
    }
    return c.ok;
}

bool ParseIloc(Cursor c, Meta& m)
{
    const std::uint32_t version = FullBoxVersion(c);
    if (version > 2)
        return false;
    const unsigned sizes = unsigned(c.Take(2));
    const unsigned offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15;
    const unsigned baseSize = (sizes >> 4) & 15, indexSize = version > 0 ? sizes & 15 : 0;
    for (unsigned n : {offsetSize, lengthSize, baseSize, indexSize})
        if (n != 0 && n != 4 && n != 8)
            return false;
    const u64 count = c.Take(version < 2 ? 2 : 4);
    u64 listed = 0;
    for (u64 i = 0; i < count && c.ok; ++i) {
        const std::uint32_t id = std::uint32_t(c.Take(version < 2 ? 2 : 4));
        unsigned method = 0;
        if (version > 0)
            method = unsigned(c.Take(2) & 15);
        c.Take(2); // data reference index
        const u64 base = c.Take(baseSize);
        const u64 extents = c.Take(2);
        listed += extents;
        if (listed > kMaxExtents)
            return false;
        Item& item = m.items[id];
        item.inIdat = method == 1;
        if (method > 1)
            item.extents.clear(); // data in another item: not read here
        for (u64 e = 0; e < extents && c.ok; ++e) {
            c.Take(indexSize);
            const u64 offset = c.Take(offsetSize);
            const u64 length = c.Take(lengthSize);
            if (offset > UINT64_MAX - base)
                return false;
            if (method <= 1)
                item.extents.push_back({base + offset, length});
        }
    }
    return c.ok;
}

bool ParseIprp(Cursor c, Meta& m)
{
    std::uint32_t type;
    Cursor box{nullptr, 0};
    while (c.Left() > 0) {
        if (!NextBox(c, type, box))
            return false;
        if (type == Fourcc("ipco")) {
            std::uint32_t propertyType;
            Cursor property{nullptr, 0};
            while (box.Left() > 0) {
                if (!NextBox(box, propertyType, property))
                    return false;
                m.properties.push_back({propertyType, property});
            }
        } else if (type == Fourcc("ipma")) {
            std::uint32_t flags = 0;
            const std::uint32_t version = FullBoxVersion(box, &flags);
            const u64 count = box.Take(4);
            for (u64 i = 0; i < count && box.ok; ++i) {
                const std::uint32_t id = std::uint32_t(box.Take(version < 1 ? 2 : 4));
                const u64 associations = box.Take(1);
                for (u64 a = 0; a < associations && box.ok; ++a) {
                    const u64 v = box.Take((flags & 1) != 0 ? 2 : 1);
                    m.items[id].properties.push_back(
                        std::uint32_t(v & ((flags & 1) != 0 ? 0x7FFF : 0x7F)));
                }
            }
            if (!box.ok)
                return false;
        }
    }
    return true;
}

bool ParseIref(Cursor c, Meta& m)
{
    const std::uint32_t version = FullBoxVersion(c);
    std::uint32_t type;
    Cursor box{nullptr, 0};
    while (c.Left() > 0) {
        if (!NextBox(c, type, box))
            return false;
        const unsigned idSize = version == 0 ? 2 : 4;
        const std::uint32_t from = std::uint32_t(box.Take(idSize));
        const u64 count = box.Take(2);
        auto& to = m.references[type][from];
        for (u64 i = 0; i < count && box.ok; ++i)
            to.push_back(std::uint32_t(box.Take(idSize)));
        if (!box.ok)
            return false;
    }
    return true;
}

bool ParseMeta(Cursor c, Meta& m)
{
    FullBoxVersion(c);
    std::uint32_t type;
    Cursor box{nullptr, 0};
    while (c.Left() > 0) {
        if (!NextBox(c, type, box))
            return false;
        bool ok = true;
        if (type == Fourcc("pitm")) {
            const std::uint32_t version = FullBoxVersion(box);
            m.primary = std::uint32_t(box.Take(version == 0 ? 2 : 4));
            m.hasPrimary = ok = box.ok;
        } else if (type == Fourcc("iinf")) {
            ok = ParseIinf(box, m);
        } else if (type == Fourcc("iloc")) {
            ok = ParseIloc(box, m);
        } else if (type == Fourcc("iprp")) {
            ok = ParseIprp(box, m);
        } else if (type == Fourcc("iref")) {
            ok = ParseIref(box, m);
        } else if (type == Fourcc("idat")) {
            m.idat = box;
        }
        if (!ok)
            return false;
    }
    return m.hasPrimary;
}

// The bytes of one item's data, its extents one after the other, read from
// the file (or the meta box's "idat") a piece at a time.
class ItemData {
public:
    ItemData(wxInputStream& s, wxFileOffset start, u64 fileSize, const Meta& m, const Item& item)
        : s(s), start(start), idat(m.idat), item(item)
    {
        for (const Extent& e : item.extents) {
            const u64 limit = item.inIdat ? idat.size : fileSize;
            const u64 length = e.length != 0 ? e.length : (e.offset < limit ? limit - e.offset : 0);
            if (e.offset > limit || length > limit - e.offset)
                valid = false;
            lengths.push_back(length);
            total += length;
        }
    }

    bool Valid() const { return valid && !item.extents.empty(); }
    u64 Size() const { return total; }

    /// `n` bytes from `at` on.
    bool Read(u64 at, unsigned char* out, u64 n)
    {
        if (!Valid() || at > total || n > total - at)
            return false;
        for (std::size_t e = 0; e < lengths.size() && n > 0; ++e) {
            if (at >= lengths[e]) {
                at -= lengths[e];
                continue;
            }
            const u64 part = std::min(n, lengths[e] - at);
            const u64 from = item.extents[e].offset + at;
            if (item.inIdat)
                std::memcpy(out, idat.p + from, part);
            else if (!SeekTo(s, start + wxFileOffset(from)) || !ReadExactly(s, out, part))
                return false;
            out += part;
            n -= part;
            at = 0;
        }
        return n == 0;
    }

private:
    wxInputStream& s;
    wxFileOffset start;
    Cursor idat;
    const Item& item;
    std::vector<u64> lengths;
    u64 total = 0;
    bool valid = true;
};

// Bits, most significant first.
class Bits {
public:
    Bits(const std::vector<unsigned char>& bytes) : bytes(bytes) {}

    u64 Get(unsigned n)
    {
        u64 v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (at >= 8 * bytes.size()) {
                ok = false;
                return 0;
            }
            v = v << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
            ++at;
        }
        return v;
    }
    // An exponential-Golomb number (HEVC's ue(v)).
    u64 Golomb()
    {
        unsigned zeros = 0;
        while (ok && Get(1) == 0)
            if (++zeros > 32)
                ok = false;
        return ok ? (u64(1) << zeros) - 1 + Get(zeros) : 0;
    }
    // AV1's uvlc().
    u64 Uvlc()
    {
        unsigned zeros = 0;
        while (ok && Get(1) == 0)
            ++zeros;
        if (zeros >= 32)
            return UINT32_MAX;
        return (u64(1) << zeros) - 1 + Get(zeros);
    }

    bool ok = true;

private:
    const std::vector<unsigned char>& bytes;
    u64 at = 0;
};

struct Size {
    u64 width = 0, height = 0;
};

// An HEVC NAL unit (from its two-byte header on) that is a sequence
// parameter set: the picture size it gives, which the decoder allocates.
bool SpsSize(const unsigned char* nal, u64 size, Size& out)
{
    std::vector<unsigned char> rbsp;
    unsigned zeros = 0;
    for (u64 i = 2; i < size; ++i) {
        // An emulation prevention byte: the 03 of 00 00 03.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    Bits b(rbsp);
    b.Get(4); // video parameter set id
    const unsigned subLayers = unsigned(b.Get(3));
    b.Get(1);
    b.Get(96); // general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) {
        profile[i] = b.Get(1) != 0;
        level[i] = b.Get(1) != 0;
    }
    if (subLayers > 0)
        for (unsigned i = subLayers; i < 8; ++i)
            b.Get(2);
    for (unsigned i = 0; i < subLayers; ++i) {
        if (profile[i])
            b.Get(88);
        if (level[i])
            b.Get(8);
    }
    b.Golomb(); // its id
    if (b.Golomb() == 3)
        b.Get(1);
    out.width = b.Golomb();
    out.height = b.Golomb();
    return b.ok;
}

// An AV1 sequence header OBU's payload: the largest frame it allows.
bool SequenceHeaderSize(const std::vector<unsigned char>& payload, Size& out)
{
    Bits b(payload);
    b.Get(3); // profile
    b.Get(1); // still picture
    if (b.Get(1) != 0) {
        b.Get(5); // reduced still picture header: the level
    } else {
        bool decoderModel = false;
        unsigned delayBits = 0;
        if (b.Get(1) != 0) { // timing info
            b.Get(64);
            if (b.Get(1) != 0)
                b.Uvlc();
            decoderModel = b.Get(1) != 0;
            if (decoderModel) {
                delayBits = unsigned(b.Get(5)) + 1;
                b.Get(32 + 5 + 5);
            }
        }
        const bool initialDelay = b.Get(1) != 0;
        const unsigned points = unsigned(b.Get(5)) + 1;
        for (unsigned i = 0; i < points && b.ok; ++i) {
            b.Get(12);
            if (b.Get(5) > 7)
                b.Get(1);
            if (decoderModel && b.Get(1) != 0)
                b.Get(2 * delayBits + 1);
            if (initialDelay && b.Get(1) != 0)
                b.Get(4);
        }
    }
    const unsigned widthBits = unsigned(b.Get(4)) + 1;
    const unsigned heightBits = unsigned(b.Get(4)) + 1;
    out.width = b.Get(widthBits) + 1;
    out.height = b.Get(heightBits) + 1;
    return b.ok;
}

// The largest picture the coded headers in `bytes` (and, when given, the
// item's data after them) let the decoder allocate: HEVC NAL units of
// `lengthSize`-byte lengths, or AV1 OBUs. False when one cannot be read;
// `found` counts the headers.
class CodedHeaders {
public:
    bool hevc;
    unsigned lengthSize = 4;
    Size largest;
    int found = 0;

    bool Take(const Size& size)
    {
        if (!PictureWithinBudget(std::int64_t(std::min<u64>(size.width, INT64_MAX)),
                                 std::int64_t(std::min<u64>(size.height, INT64_MAX))))
            return false;
        ++found;
        if (size.width * size.height > largest.width * largest.height)
            largest = size;
        return true;
    }

    // A header unit's bytes, by then read whole.
    bool Unit(const std::vector<unsigned char>& unit)
    {
        Size size;
        if (hevc)
            return SpsSize(unit.data(), unit.size(), size) && Take(size);
        return SequenceHeaderSize(unit, size) && Take(size);
    }

    // Walks the units of the item's data from `at` to its end, reading
    // only their headers and the parameter sets or sequence headers.
    bool Walk(ItemData& data)
    {
        u64 at = 0;
        for (int n = 0; at < data.Size(); ++n) {
            if (n == kMaxUnits)
                return false;
            unsigned char head[10] = {};
            const u64 headSize = std::min<u64>(sizeof head, data.Size() - at);
            if (!data.Read(at, head, headSize))
                return false;
            u64 length = 0, payloadAt = 0;
            bool header = false;
            if (hevc) {
                if (headSize < lengthSize + 2)
                    return false;
                length = BeN(head, lengthSize);
                payloadAt = at + lengthSize;
                header = ((head[lengthSize] >> 1) & 0x3F) == 33;
            } else {
                const unsigned type = (head[0] >> 3) & 15;
                unsigned used = 1 + ((head[0] & 4) != 0 ? 1 : 0);
                if ((head[0] & 2) == 0)
                    return false; // without its size, an OBU cannot be skipped
                for (unsigned i = 0;; ++i) {
                    if (used >= headSize || i == 8)
                        return false;
                    length |= u64(head[used] & 0x7F) << (7 * i);
                    if ((head[used++] & 0x80) == 0)
                        break;
                }
                payloadAt = at + used;
                header = type == 1;
            }
            if (payloadAt > data.Size() || length > data.Size() - payloadAt)
                return false;
            if (header) {
                if (length > kMaxHeaderBytes)
                    return false;
                std::vector<unsigned char> unit(length);
                if (!data.Read(payloadAt, unit.data(), length) || !Unit(unit))
                    return false;
            }
            at = payloadAt + length;
        }
        return true;
    }
};

const Property* FindProperty(const Meta& m, const Item& item, std::uint32_t type)
{
    for (std::uint32_t index : item.properties)
        if (index >= 1 && index <= m.properties.size() && m.properties[index - 1].type == type)
            return &m.properties[index - 1];
    return nullptr;
}

// The largest picture the decoder of the coded item `id` allocates, from
// its configuration's headers and those in its data.
bool CodedSize(wxInputStream& s, wxFileOffset start, u64 fileSize, const Meta& m, std::uint32_t id,
               Size& out)
{
    const auto found = m.items.find(id);
    if (found == m.items.end())
        return false;
    const Item& item = found->second;
    CodedHeaders headers;
    headers.hevc = item.type == Fourcc("hvc1");
    if (!headers.hevc && item.type != Fourcc("av01"))
        return false;
    const Property* config = FindProperty(m, item, Fourcc(headers.hevc ? "hvcC" : "av1C"));
    if (config == nullptr)
        return false;
    Cursor c = config->body;
    if (headers.hevc) {
        // 22 bytes of profile, then the NAL units by type.
        c.Skip(21);
        headers.lengthSize = unsigned(c.Take(1) & 3) + 1;
        if (headers.lengthSize == 3)
            return false;
        const u64 arrays = c.Take(1);
        for (u64 a = 0; a < arrays && c.ok; ++a) {
            const unsigned type = unsigned(c.Take(1) & 0x3F);
            const u64 count = c.Take(2);
            for (u64 i = 0; i < count && c.ok; ++i) {
                const u64 length = c.Take(2);
                if (!c.ok || length > c.Left())
                    return false;
                if (type == 33 &&
                    !headers.Unit(std::vector<unsigned char>(c.p + c.at, c.p + c.at + length)))
                    return false;
                c.Skip(length);
            }
        }
    } else if (c.Skip(4) && c.Left() > 0) {
        // The configuration's OBUs: walked like the item's data.
        Item config;
        config.inIdat = true;
        config.extents.push_back({0, c.Left()});
        Meta inside;
        inside.idat = Cursor{c.p + c.at, c.Left()};
        ItemData obus(s, start, fileSize, inside, config);
        if (!headers.Walk(obus))
            return false;
    }
    if (!c.ok)
        return false;
    ItemData data(s, start, fileSize, m, item);
    if (!data.Valid() || !headers.Walk(data) || headers.found == 0)
        return false;
    out = headers.largest;
    return true;
}

// The size "ispe" gives an item, turned as its "irot" says.
bool ClaimedSize(const Meta& m, const Item& item, Size& out)
{
    const Property* ispe = FindProperty(m, item, Fourcc("ispe"));
    if (ispe == nullptr)
        return false;
    Cursor c = ispe->body;
    FullBoxVersion(c);
    out.width = c.Take(4);
    out.height = c.Take(4);
    const Property* irot = FindProperty(m, item, Fourcc("irot"));
    if (irot != nullptr && irot->body.size > 0 && (irot->body.p[0] & 1) != 0)
        std::swap(out.width, out.height);
    return c.ok;
}

// Whether the auxiliary item `id` is, or may be, an alpha plane: its "auxC"
// says so, or there is none (which libheif refuses, but not before here).
bool MayBeAlpha(const Meta& m, std::uint32_t id)
{
    const auto found = m.items.find(id);
    if (found == m.items.end())
        return true;
    const Property* auxC = FindProperty(m, found->second, Fourcc("auxC"));
    if (auxC == nullptr || auxC->body.size < 4)
        return true;
    const auto* text = reinterpret_cast<const char*>(auxC->body.p + 4);
    const std::string type(text, strnlen(text, std::size_t(auxC->body.size - 4)));
    return type == "urn:mpeg:hevc:2015:auxid:1" || type == "urn:mpeg:avc:2015:auxid:1" ||
           type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

u64 Pixels(const Size& s)
{
    return Mul(s.width, s.height);
}

// The picture item `id` (the primary picture, or its alpha plane) gives, in
// `size`, and in `tile` what decoding a grid's largest tile holds besides
// (0 for a coded picture, whose decoding is the picture's own cost).
bool TallyItem(wxInputStream& s, wxFileOffset start, u64 fileSize, const Meta& m, std::uint32_t id,
               Size& size, u64& tile)
{
    const auto found = m.items.find(id);
    if (found == m.items.end())
        return false;
    const Item& item = found->second;
    Size claimed;
    if (!ClaimedSize(m, item, claimed))
        return false;
    if (item.type != Fourcc("grid")) {
        if (!CodedSize(s, start, fileSize, m, id, size))
            return false;
        size.width = std::max(size.width, claimed.width);
        size.height = std::max(size.height, claimed.height);
        tile = 0;
        return true;
    }
    // A grid's description: version, flags (32-bit sizes), rows and
    // columns less one, and the whole picture's size.
    ItemData data(s, start, fileSize, m, item);
    unsigned char grid[12];
    if (!data.Valid() || data.Size() < 8 || !data.Read(0, grid, std::min<u64>(12, data.Size())))
        return false;
    const unsigned fieldSize = (grid[1] & 1) != 0 ? 4 : 2;
    if (data.Size() < 4 + 2 * u64(fieldSize))
        return false;
    const u64 tiles = u64(grid[2] + 1) * u64(grid[3] + 1);
    size.width = std::max(BeN(grid + 4, fieldSize), claimed.width);
    size.height = std::max(BeN(grid + 4 + fieldSize, fieldSize), claimed.height);
    const auto refs = m.references.find(Fourcc("dimg"));
    if (refs == m.references.end() || refs->second.count(id) == 0 ||
        refs->second.at(id).size() != tiles)
        return false;
    tile = 0;
    for (std::uint32_t part : refs->second.at(id)) {
        Size coded;
        if (part == id || !CodedSize(s, start, fileSize, m, part, coded))
            return false;
        tile = std::max(tile, Mul(Pixels(coded), kTilePerPixel));
    }
    return true;
}

} // namespace

// The file: "ftyp", then the "meta" box with the item tables, wherever it
// is among the top-level boxes; the pictures' data is read only where their
// coded headers lie.
bool CheckHeif(wxInputStream& s, Tally& t)
{
    const wxFileOffset start = s.TellI();
    const wxFileOffset end = s.GetLength();
    if (start == wxInvalidOffset || end == wxInvalidOffset || end < start)
        return false;
    const u64 fileSize = u64(end - start);
    unsigned char h[64];
    const u64 head = std::min<u64>(sizeof h, fileSize);
    if (!ReadExactly(s, h, head) || !IsHeifHeader(h, head))
        return false;
    std::vector<unsigned char> meta;
    int boxes = 0;
    for (u64 at = 0; at < fileSize && meta.empty();) {
        if (++boxes > kMaxTopLevelBoxes)
            return false;
        unsigned char box[16];
        if (fileSize - at < 8 || !SeekTo(s, start + wxFileOffset(at)) || !ReadExactly(s, box, 8))
            return false;
        u64 size = BeN(box, 4);
        u64 header = 8;
        if (size == 1) {
            if (fileSize - at < 16 || !ReadExactly(s, box + 8, 8))
                return false;
            size = BeN(box + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at)
            return false;
        if (std::memcmp(box + 4, "meta", 4) == 0) {
            if (size - header > kMaxMetaBytes || size == header)
                return false;
            meta.resize(size - header);
            if (!ReadExactly(s, meta.data(), meta.size()))
                return false;
        }
        at += size;
    }
    Meta m;
    if (meta.empty() || !ParseMeta(Cursor{meta.data(), meta.size()}, m) || !t.Bytes(meta.size()))
        return false;
    Size picture;
    u64 tile = 0;
    if (!TallyItem(s, start, fileSize, m, m.primary, picture, tile))
        return false;
    // Auxiliary pictures of the primary one: libheif decodes its alpha plane
    // with it, and no other (a depth map, a gain map).
    const auto aux = m.references.find(Fourcc("auxl"));
    if (aux != m.references.end()) {
        for (const auto& [from, to] : aux->second) {
            if (std::find(to.begin(), to.end(), m.primary) == to.end() || !MayBeAlpha(m, from))
                continue;
            Size alpha;
            u64 alphaTile = 0;
            if (from == m.primary || !TallyItem(s, start, fileSize, m, from, alpha, alphaTile) ||
                !PictureWithinBudget(std::int64_t(std::min<u64>(alpha.width, INT64_MAX)),
                                     std::int64_t(std::min<u64>(alpha.height, INT64_MAX))) ||
                !t.Bytes(Mul(Pixels(alpha), kAlphaPerPixel)) || !t.Bytes(alphaTile))
                return false;
        }
    }
    // Besides, libheif reads each picture's coded data into memory.
    return t.Picture(std::int64_t(std::min<u64>(picture.width, INT64_MAX)),
                     std::int64_t(std::min<u64>(picture.height, INT64_MAX)), kPicturePerPixel) &&
           t.Bytes(tile) && t.Bytes(fileSize);
}

} // namespace quillon::input
