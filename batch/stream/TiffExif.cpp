#include "batch/stream/TiffExif.h"

#include <algorithm>

namespace quillon {

namespace {

constexpr std::uint16_t kPhotoPointer = 34665;
constexpr std::uint16_t kGpsPointer = 34853;
constexpr std::uint16_t kOrientation = 274;
// Text tags of the image's directory that libtiff sets: description, make,
// model, software, date and time, artist, host computer, copyright.
constexpr std::uint16_t kTextTags[] = {270, 271, 272, 305, 306, 315, 316, 33432};
// Directories of more entries than this are not EXIF.
constexpr std::uint64_t kMaxEntries = 4096;

// Bytes of one value of a TIFF type, and the size of the units whose byte
// order is swapped (a rational is two longs); 0 for an unknown type.
std::pair<int, int> TypeSize(std::uint16_t type)
{
    switch (type) {
    case 1: // byte
    case 2: // ASCII
    case 6: // signed byte
    case 7: // undefined
        return {1, 1};
    case 3: // short
    case 8: // signed short
        return {2, 2};
    case 4:  // long
    case 9:  // signed long
    case 11: // float
    case 13: // directory
        return {4, 4};
    case 5:  // rational
    case 10: // signed rational
        return {8, 4};
    case 12: // double
    case 16: // long8
    case 17: // signed long8
    case 18: // directory8
        return {8, 8};
    default:
        return {0, 0};
    }
}

// Reads a classic TIFF structure in either byte order.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes(bytes) {}

    bool Header(std::uint32_t& firstDirectory)
    {
        if (bytes.size() < 8 || (bytes.compare(0, 2, "II") != 0 && bytes.compare(0, 2, "MM") != 0))
            return false;
        little = bytes[0] == 'I';
        std::uint64_t magic = 0, offset = 0;
        if (!Unsigned(2, 2, magic) || magic != 42 || !Unsigned(4, 4, offset))
            return false;
        firstDirectory = std::uint32_t(offset);
        return true;
    }

    bool Unsigned(std::uint64_t at, int size, std::uint64_t& value) const
    {
        if (at + std::uint64_t(size) > bytes.size())
            return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (little ? i : size - 1 - i);
            value |= std::uint64_t(std::uint8_t(bytes[std::size_t(at) + std::size_t(i)])) << shift;
        }
        return true;
    }

    // The entries of the directory at `at`.
    bool Directory(std::uint64_t at, std::vector<TiffExifEntry>& entries)
    {
        std::uint64_t count = 0;
        if (!Unsigned(at, 2, count) || count > kMaxEntries)
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = at + 2 + 12 * i;
            std::uint64_t tag = 0, type = 0, values = 0;
            if (!Unsigned(entry, 2, tag) || !Unsigned(entry + 2, 2, type) ||
                !Unsigned(entry + 4, 4, values))
                return false;
            const auto [valueSize, unit] = TypeSize(std::uint16_t(type));
            if (valueSize == 0)
                continue; // a type no reader would know either
            const std::uint64_t size = values * std::uint64_t(valueSize);
            // Values of a sound block do not overlap, so all of them together
            // are no larger than the block.
            if (values > bytes.size() || size > bytes.size() - copied)
                return false;
            copied += size;
            std::uint64_t from = entry + 8;
            if (size > 4 && !Unsigned(entry + 8, 4, from))
                return false;
            if (from + size > bytes.size())
                return false;
            TiffExifEntry e;
            e.tag = std::uint16_t(tag);
            e.type = std::uint16_t(type);
            e.count = values;
            e.data.resize(std::size_t(size));
            // Each unit in little-endian order.
            for (std::uint64_t u = 0; u < size; u += std::uint64_t(unit)) {
                std::uint64_t v = 0;
                Unsigned(from + u, unit, v);
                for (int k = 0; k < unit; ++k)
                    e.data[std::size_t(u) + std::size_t(k)] = std::uint8_t(v >> (8 * k));
            }
            entries.push_back(std::move(e));
        }
        return true;
    }

private:
    const std::string& bytes;
    bool little = true;
    std::uint64_t copied = 0; // bytes of values taken so far
};

std::uint64_t PointerValue(const TiffExifEntry& entry)
{
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < std::min<std::size_t>(entry.data.size(), 4); ++k)
        value |= std::uint64_t(entry.data[k]) << (8 * k);
    return value;
}

bool IsPointer(const TiffExifEntry& entry)
{
    return (entry.type == 4 || entry.type == 13) && entry.count == 1;
}

// A directory's entries, without pointers to further directories (they
// would point into the block), sorted by tag as TIFF wants them.
bool SubDirectory(Reader& reader, std::uint64_t at, std::vector<TiffExifEntry>& entries,
                  bool& partial)
{
    std::vector<TiffExifEntry> all;
    if (!reader.Directory(at, all))
        return false;
    for (TiffExifEntry& entry : all) {
        // Pointers: to the interoperability directory (the one EXIF has in
        // its photo directory), and those of the image's directory, which
        // have no place here.
        if (entry.tag == 40965 || entry.tag == kPhotoPointer || entry.tag == kGpsPointer ||
            entry.tag == 330) {
            partial = true;
            continue;
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffExifEntry& a, const TiffExifEntry& b) { return a.tag < b.tag; });
    return true;
}

void PutLittle(std::vector<std::uint8_t>& to, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        to.push_back(std::uint8_t(value >> (8 * i)));
}

} // namespace

bool SplitTiffExif(const std::string& block, TiffExif& exif)
{
    Reader reader(block);
    std::uint32_t first = 0;
    std::vector<TiffExifEntry> image;
    if (!reader.Header(first) || !reader.Directory(first, image))
        return false;
    for (const TiffExifEntry& entry : image) {
        if (entry.tag == kPhotoPointer && IsPointer(entry)) {
            if (!SubDirectory(reader, PointerValue(entry), exif.photo, exif.partial))
                return false;
        } else if (entry.tag == kGpsPointer && IsPointer(entry)) {
            if (!SubDirectory(reader, PointerValue(entry), exif.gps, exif.partial))
                return false;
        } else if (entry.tag == kOrientation && entry.type == 3 && entry.count == 1) {
            exif.orientation = std::uint16_t(entry.data[0] | (entry.data[1] << 8));
        } else if (entry.type == 2 && std::find(std::begin(kTextTags), std::end(kTextTags),
                                                entry.tag) != std::end(kTextTags)) {
            std::string text(entry.data.begin(), entry.data.end());
            text.resize(std::min(text.size(), text.find('\0')));
            exif.text.emplace_back(entry.tag, std::move(text));
        } else {
            exif.partial = true;
        }
    }
    return true;
}

bool AppendTiffDirectory(FileOutput& output, bool bigTiff, std::uint16_t pointerTag,
                         const std::vector<TiffExifEntry>& entries)
{
    // The first directory, and the value field of its pointer entry.
    std::uint8_t header[16] = {};
    if (!output.Seek(0) || output.Read(header, sizeof header) != sizeof header ||
        header[0] != 'I' || header[1] != 'I')
        return false;
    const auto little = [](const std::uint8_t* p, int size) {
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= std::uint64_t(p[i]) << (8 * i);
        return v;
    };
    const std::uint64_t first = bigTiff ? little(header + 8, 8) : little(header + 4, 4);
    const int countSize = bigTiff ? 8 : 2;
    const int entrySize = bigTiff ? 20 : 12;
    const int valueSize = bigTiff ? 8 : 4;
    std::uint8_t countBytes[8] = {};
    if (!output.Seek(first) ||
        output.Read(countBytes, std::size_t(countSize)) != std::size_t(countSize))
        return false;
    const std::uint64_t count = little(countBytes, countSize);
    if (count > kMaxEntries)
        return false;
    std::vector<std::uint8_t> directory(std::size_t(count) * std::size_t(entrySize));
    if (output.Read(directory.data(), directory.size()) != directory.size())
        return false;
    std::uint64_t valueAt = 0;
    for (std::uint64_t i = 0; i < count && valueAt == 0; ++i)
        if (little(directory.data() + i * std::uint64_t(entrySize), 2) == pointerTag)
            valueAt = first + std::uint64_t(countSize) + i * std::uint64_t(entrySize) +
                      std::uint64_t(bigTiff ? 12 : 8);
    if (valueAt == 0)
        return false;

    // The new directory at the end of the file (on a word boundary), its
    // values longer than a value field after it.
    std::uint64_t start = output.Size() + output.Size() % 2;
    const std::uint64_t directoryBytes = std::uint64_t(countSize) +
                                         entries.size() * std::uint64_t(entrySize) +
                                         std::uint64_t(valueSize);
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> values;
    PutLittle(table, entries.size(), countSize);
    for (const TiffExifEntry& entry : entries) {
        PutLittle(table, entry.tag, 2);
        PutLittle(table, entry.type, 2);
        PutLittle(table, entry.count, bigTiff ? 8 : 4);
        if (entry.data.size() <= std::size_t(valueSize)) {
            table.insert(table.end(), entry.data.begin(), entry.data.end());
            table.resize(table.size() + std::size_t(valueSize) - entry.data.size());
        } else {
            PutLittle(table, start + directoryBytes + values.size(), valueSize);
            values.insert(values.end(), entry.data.begin(), entry.data.end());
            values.resize(values.size() + values.size() % 2);
        }
    }
    PutLittle(table, 0, valueSize); // no next directory
    std::uint8_t pointer[8] = {};
    for (int i = 0; i < valueSize; ++i)
        pointer[i] = std::uint8_t(start >> (8 * i));
    const std::uint8_t pad = 0;
    return output.Seek(output.Size()) && (output.Size() % 2 == 0 || output.Write(&pad, 1)) &&
           output.Write(table.data(), table.size()) && output.Write(values.data(), values.size()) &&
           output.Seek(valueAt) && output.Write(pointer, std::size_t(valueSize));
}

} // namespace quillon
