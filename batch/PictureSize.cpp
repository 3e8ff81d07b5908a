/*
 * Finds a picture's dimensions by trying five small header parsers in turn and, if none succeeds,
 * decoding the whole file. Each parser reads through one shared read-only file object at absolute
 * offsets, so none depends on where an earlier one stopped. They hand their result to a common
 * range check that writes the caller's size only on success, which is why a failed parser leaves
 * nothing behind for the next. A damaged header of a known format therefore also ends at the full
 * loader.
 */
#include "batch/PictureSize.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <wx/image.h>

#include "batch/FileSystemName.h"
#include "batch/input/InputCheck.h"

namespace quillon {

namespace {

// A file read at chosen offsets; every read is checked.
class Bytes {
public:
    // Without blocking: a FIFO in the way is refused, not waited on.
    explicit Bytes(const std::string& path) : fd(OpenRegularFile(path.c_str())) {}
    ~Bytes()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor a second time.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    bool IsRegular() const { return fd >= 0; }
    bool Read(std::uint64_t at, void* into, std::size_t n) const
    {
        return ReadUpTo(at, into, n) == n;
    }
    /// As many of the `n` bytes at `at` as the file holds.
    std::size_t ReadUpTo(std::uint64_t at, void* into, std::size_t n) const
    {
        std::size_t done = 0;
        auto* p = static_cast<unsigned char*>(into);
        // pread may return fewer bytes than asked, so the loop goes on until n are read, the file
        // ends or an error comes. The bound on at keeps at + done within a signed 64-bit off_t,
        // since offsets taken from a file's header can be any 64-bit number.
        while (done < n && at <= std::uint64_t(LLONG_MAX) - n) {
            const ssize_t got = ::pread(fd, p + done, n - done, off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    int fd;
};

unsigned Be16(const unsigned char* p)
{
    return unsigned(p[0]) << 8 | p[1];
}
std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(Be16(p)) << 16 | Be16(p + 2);
}
unsigned Le16(const unsigned char* p)
{
    return unsigned(p[1]) << 8 | p[0];
}
std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(Le16(p + 2)) << 16 | Le16(p);
}

// Takes 64-bit values so that an unsigned 32-bit field above INT_MAX arrives unwrapped and is
// refused here, as are zero and negative sides.
bool Set(std::int64_t width, std::int64_t height, wxSize& size)
{
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return false;
    size = wxSize(int(width), int(height));
    return true;
}

// The header chunk, first after the signature.
bool PngSize(const Bytes& file, wxSize& size)
{
    // 8 bytes of signature, 4 of chunk length, 4 of chunk type, then width at 16 and height at 20,
    // both big-endian.
    unsigned char h[24];
    return file.Read(0, h, sizeof h) && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0 &&
           std::memcmp(h + 12, "IHDR", 4) == 0 && Set(Be32(h + 16), Be32(h + 20), size);
}

// The first start-of-frame segment, found by walking the segments.
bool JpegSize(const Bytes& file, wxSize& size)
{
    unsigned char m[2];
    if (!file.Read(0, m, 2) || m[0] != 0xFF || m[1] != 0xD8)
        return false;
    std::uint64_t at = 2;
    // The cap also counts fill bytes and markers without a length, so a long run of them cannot
    // keep the walk going.
    for (int segments = 0; segments < 4096; ++segments) {
        if (!file.Read(at, m, 2) || m[0] != 0xFF)
            return false;
        if (m[1] == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const unsigned marker = m[1];
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length of its own
        if (marker == 0xD9 || marker == 0xDA)
            return false; // image data before any frame header
        unsigned char s[7];
        if (!file.Read(at, s, 2) || Be16(s) < 2)
            return false;
        // C4, C8 and CC lie in the frame range but start no frame: they are Huffman tables, a
        // reserved marker and arithmetic coding conditions.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the 2-byte length and 1 byte of precision comes the height at 3, then the width at
        // 5.
        if (frame)
            return file.Read(at, s, sizeof s) && Set(Be16(s + 5), Be16(s + 3), size);
        // The length counts its own two bytes, and at stands on them. A segment with its marker at
        // 2 and length 16 has at = 4, so the next marker is at 20; a length below 2 was refused
        // above.
        at += Be16(s);
    }
    return false;
}

// The info header's size fields: 16-bit in the OS/2 1.x header, signed 32-bit
// (negative height for top-down rows) in the later ones.
bool BmpSize(const Bytes& file, wxSize& size)
{
    unsigned char h[26];
    if (!file.Read(0, h, sizeof h) || h[0] != 'B' || h[1] != 'M')
        return false;
    if (Le32(h + 14) == 12)
        return Set(Le16(h + 18), Le16(h + 20), size);
    // Widened before llabs: -600 becomes 600, and the lowest 32-bit value becomes 2147483648,
    // which Set refuses, instead of overflowing.
    const auto height = std::int64_t(std::int32_t(Le32(h + 22)));
    return Set(std::int32_t(Le32(h + 18)), std::llabs(height), size);
}

// Image width and length of the first directory, in either byte order, of
// a classic TIFF or a BigTIFF (64-bit offsets and counts, 20-byte entries).
bool TiffSize(const Bytes& file, wxSize& size)
{
    unsigned char h[16];
    if (!file.Read(0, h, 8))
        return false;
    const bool little = h[0] == 'I' && h[1] == 'I';
    if (!little && !(h[0] == 'M' && h[1] == 'M'))
        return false;
    const auto u16 = [little](const unsigned char* p) { return little ? Le16(p) : Be16(p); };
    const auto u32 = [little](const unsigned char* p) { return little ? Le32(p) : Be32(p); };
    const auto u64 = [&](const unsigned char* p) {
        return little ? std::uint64_t(u32(p + 4)) << 32 | u32(p)
                      : std::uint64_t(u32(p)) << 32 | u32(p + 4);
    };
    const unsigned version = u16(h + 2);
    const bool big = version == 43;
    // A BigTIFF must also state 8-byte offsets and a zero word; only then are the second 8 header
    // bytes read, which hold its directory offset.
    if (version != 42 && !(big && u16(h + 4) == 8 && u16(h + 6) == 0 && file.Read(8, h + 8, 8)))
        return false;
    const std::uint64_t directory = big ? u64(h + 8) : u32(h + 4);
    const std::size_t entrySize = big ? 20 : 12;
    unsigned char c[8];
    if (!file.Read(directory, c, big ? 8 : 2))
        return false;
    const std::uint64_t entries = big ? u64(c) : u16(c);
    std::int64_t width = 0, height = 0;
    // The cap matters for BigTIFF, whose 64-bit count could claim any number of entries; a classic
    // count has 16 bits and never reaches it.
    for (std::uint64_t i = 0; i < entries && i < 65536; ++i) {
        unsigned char e[20];
        const std::uint64_t at = directory + (big ? 8 : 2) + entrySize * i;
        if (!file.Read(at, e, entrySize))
            return false;
        const unsigned tag = u16(e), type = u16(e + 2);
        const std::uint64_t count = big ? u64(e + 4) : u32(e + 4);
        if ((tag != 256 && tag != 257) || count != 1)
            continue;
        const unsigned char* value = e + (big ? 12 : 8);
        // A 16-bit value fills the first two bytes of its field in either byte order, so it is
        // read from the same place as a 32-bit one. Any other type gives 0, which Set refuses.
        const std::int64_t v = type == 3 ? u16(value) : type == 4 ? u32(value) : 0;
        (tag == 256 ? width : height) = v;
    }
    return Set(width, height, size);
}

// "P1" to "P6", then width and height as decimal text, with blank space and
// comments between.
bool PnmSize(const Bytes& file, wxSize& size)
{
    unsigned char h[512];
    // A header may be shorter than the buffer, so a short read is no failure here.
    const std::size_t n = file.ReadUpTo(0, h, sizeof h);
    if (n < 2 || h[0] != 'P' || h[1] < '1' || h[1] > '6')
        return false;
    std::size_t i = 2;
    std::int64_t values[2];
    for (std::int64_t& value : values) {
        for (;;) {
            if (i < n && (h[i] == ' ' || h[i] == '\t' || h[i] == '\r' || h[i] == '\n'))
                ++i;
            else if (i < n && h[i] == '#')
                while (i < n && h[i] != '\n' && h[i] != '\r')
                    ++i;
            else
                break;
        }
        value = 0;
        const std::size_t start = i;
        // Ten digits at most, so value cannot overflow; 9999999999 still fits and is left to Set
        // to refuse.
        while (i < n && h[i] >= '0' && h[i] <= '9' && i - start < 10)
            value = value * 10 + (h[i++] - '0');
        // Refuses a missing number, one of more than ten digits, and one that touches the end of
        // the bytes read, as more digits might follow: "64" there could be the start of "640".
        if (i == start || i == n || (h[i] >= '0' && h[i] <= '9'))
            return false;
    }
    return Set(values[0], values[1], size);
}

} // namespace

bool ReadPictureSize(const wxString& path, wxSize& size)
{
    {
        const Bytes file(FileSystemBytes(path));
        if (!file.IsRegular())
            return false;
        if (PngSize(file, size) || JpegSize(file, size) || BmpSize(file, size) ||
            TiffSize(file, size) || PnmSize(file, size))
            return true;
    }
    // The inner block has closed the descriptor by now, before the loader opens the path itself.
    wxImage image;
    if (!LoadInputImage(path, image))
        return false;
    size = image.GetSize();
    return true;
}

} // namespace quillon
