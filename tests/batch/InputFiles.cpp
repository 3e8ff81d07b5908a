/*
 * Builds image files as byte strings for the input tests and runs the input check on files in a
 * forked child. The builders either encode a small picture with the toolkit and overwrite size
 * fields in its header, or assemble an icon or bitmap field by field from the little-endian
 * helpers. The patching helpers write in place, so the bytes must already exist. The child sends
 * one fixed-size record per path through a pipe, so results obtained before a crash still reach
 * the parent, along with the signal that ended it.
 */
#include "batch/InputFiles.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <wx/mstream.h>

#include "batch/input/InputCheck.h"
#include "support/Sanitizers.h"

namespace quillon::test {

void PutLe16(Bytes& b, size_t at, unsigned v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8 & 0xFF);
}
void PutLe32(Bytes& b, size_t at, std::uint32_t v)
{
    PutLe16(b, at, v & 0xFFFF);
    PutLe16(b, at + 2, v >> 16);
}
void PutBe16(Bytes& b, size_t at, unsigned v)
{
    b[at] = char(v >> 8 & 0xFF);
    b[at + 1] = char(v & 0xFF);
}
void PutBe32(Bytes& b, size_t at, std::uint32_t v)
{
    PutBe16(b, at, v >> 16);
    PutBe16(b, at + 2, v & 0xFFFF);
}
std::uint32_t GetLe32(const Bytes& b, size_t at)
{
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 78 56 34 12 reads as 0x12345678. The cast to an unsigned
    // byte keeps a char of 0x80 or more from sign-extending over the bytes already gathered.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[at + size_t(i)]);
    return v;
}
Bytes Le16(unsigned v)
{
    Bytes b(2, '\0');
    PutLe16(b, 0, v);
    return b;
}
Bytes Le32(std::uint32_t v)
{
    Bytes b(4, '\0');
    PutLe32(b, 0, v);
    return b;
}
Bytes Be16(unsigned v)
{
    Bytes b(2, '\0');
    PutBe16(b, 0, v);
    return b;
}

wxImage Small(int w, int h)
{
    // The sum wraps at 256: x = 10, y = 5, c = 2 gives 355, stored as 99.
    return MakeImage(w, h,
                     [](int x, int y, int c) { return std::uint8_t(x * 20 + y * 7 + c * 60); });
}

Bytes Encode(const wxImage& image, wxBitmapType type)
{
    wxMemoryOutputStream out;
    wxImageHandler* handler = wxImage::FindHandler(type);
    EXPECT_NE(handler, nullptr);
    // SaveFile takes a pointer to a non-const image, so it gets a copy. Without a handler the test
    // is marked failed and the result is empty.
    wxImage copy = image.Copy();
    EXPECT_TRUE(handler != nullptr && handler->SaveFile(&copy, out, false));
    Bytes b(size_t(out.GetSize()), '\0');
    out.CopyTo(b.data(), b.size());
    return b;
}

namespace {

std::uint32_t Crc32(const Bytes& b, size_t from, size_t to)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (size_t i = from; i < to; ++i) {
        crc ^= std::uint8_t(b[i]);
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

template <class Case> void Append(std::vector<Case>& all, const std::vector<Case>& family)
{
    all.insert(all.end(), family.begin(), family.end());
}

} // namespace

Bytes TiffClaiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_TIFF);
    EXPECT_EQ(b.substr(0, 2), "II");
    const size_t ifd = GetLe32(b, 4);
    const unsigned count = std::uint8_t(b[ifd]) | std::uint8_t(b[ifd + 1]) << 8;
    for (unsigned i = 0; i < count; ++i) {
        // The directory is a two-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // value at 8.
        const size_t e = ifd + 2 + 12 * i;
        const unsigned tag = std::uint8_t(b[e]) | std::uint8_t(b[e + 1]) << 8;
        if (tag == 256 || tag == 257) {
            // The encoder may have stored the size as a 16-bit value; widening the type lets the
            // whole 32-bit claim count.
            PutLe16(b, e + 2, 4); // LONG
            PutLe32(b, e + 8, tag == 256 ? w : h);
        }
    }
    return b;
}

Bytes PngClaiming(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Encode(Small(), wxBITMAP_TYPE_PNG);
    PutBe32(b, 16, w);
    PutBe32(b, 20, h);
    // The checksum covers the chunk's type and data, bytes 12 to 28, so it has to be computed
    // after both sizes are in place. With a stale one a reader could reject the file for its
    // checksum instead of its claimed size.
    PutBe32(b, 29, Crc32(b, 12, 29));
    return b;
}

Bytes Dib(int w, int h, int bpp, int colours, const std::vector<int>& indices, bool icon)
{
    // Rows are padded to four bytes: 5 pixels of 4 bits are 20 bits, and 51 / 32 * 4 gives 4.
    const int stride = (w * bpp + 31) / 32 * 4;
    Bytes rows;
    for (int y = 0; y < h; ++y) {
        Bytes row(size_t(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const int index = indices[size_t(y * w + x)];
            const int bit = x * bpp;
            // The leftmost pixel takes the highest bits: at 4 bits per pixel, x = 0 shifts by 4
            // and x = 1 by 0. This needs a depth that divides 8 and indices that fit in it, or
            // bits would spill into a neighbour.
            row[size_t(bit / 8)] = char(row[size_t(bit / 8)] | index << (8 - bpp - bit % 8));
        }
        rows += row;
    }
    // An icon's bitmap is followed by a one-bit mask with rows padded the same way; zero bits
    // leave every pixel opaque. The header's height counts both parts, hence the doubling below.
    if (icon)
        rows += Bytes(size_t((w + 31) / 32 * 4 * h), '\0');
    Bytes palette;
    for (int i = 0; i < colours; ++i)
        palette += Bytes{char(i), char(i), char(i), 0};
    return Le32(40) + Le32(std::uint32_t(w)) + Le32(std::uint32_t(icon ? 2 * h : h)) + Le16(1) +
           Le16(std::uint16_t(bpp)) + Le32(0) + Le32(std::uint32_t(rows.size())) + Le32(2835) +
           Le32(2835) + Le32(std::uint32_t(colours)) + Le32(0) + palette + rows;
}

Bytes IcoIndexed(int w, int h, int bpp, int colours, const std::vector<int>& indices)
{
    const Bytes dib = Dib(w, h, bpp, colours, indices, true);
    // The image starts at 22: 6 bytes of icon header plus one directory entry of 16.
    return Le16(0) + Le16(1) + Le16(1) + Bytes{char(w), char(h), char(colours), 0} + Le16(1) +
           Le16(std::uint16_t(bpp)) + Le32(std::uint32_t(dib.size())) + Le32(22) + dib;
}

Bytes IcoWithPng(const Bytes& png)
{
    Bytes b = Le16(0) + Le16(1) + Le16(1);
    b += Bytes{16, 16, 0, 0} + Le16(1) + Le16(32) + Le32(std::uint32_t(png.size())) + Le32(22);
    return b + png;
}

Bytes IcoClaiming(wxBitmapType type, std::int32_t w, std::int32_t h)
{
    Bytes b = Encode(Small(16, 16), type);
    // The first entry follows the 6-byte header and keeps its image offset at byte 12. Only the
    // bitmap header is changed, so the directory still gives the encoded size.
    const size_t dib = GetLe32(b, 6 + 12);
    PutLe32(b, dib + 4, std::uint32_t(w));
    PutLe32(b, dib + 8, std::uint32_t(2 * h));
    return b;
}

std::vector<Hostile> AllHostileFiles()
{
    std::vector<Hostile> all;
    for (const auto* family :
         {&PngHostileFiles(), &JpegHostileFiles(), &BmpHostileFiles(), &TiffHostileFiles(),
          &GifHostileFiles(), &PnmHostileFiles(), &PcxHostileFiles(), &AniHostileFiles(),
          &TgaHostileFiles(), &XpmHostileFiles(), &IffHostileFiles(), &WebpHostileFiles(),
          &HeifHostileFiles()})
        Append(all, *family);
    return all;
}

std::vector<Valid> AllValidFiles()
{
    std::vector<Valid> all;
    for (const auto* family :
         {&BmpValidFiles(), &PngValidFiles(), &JpegValidFiles(), &TiffValidFiles(),
          &GifValidFiles(), &PnmValidFiles(), &PcxValidFiles(), &AniValidFiles(), &TgaValidFiles(),
          &XpmValidFiles(), &IffValidFiles(), &WebpValidFiles(), &HeifValidFiles()})
        Append(all, *family);
    return all;
}

ChildRun CheckInChild(const std::vector<std::string>& paths, std::uint64_t extraAddressSpace)
{
    ChildRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    std::fflush(nullptr); // or the child's exit might write the parent's output again
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        alarm(60); // a hang ends as a signal
        if (extraAddressSpace > 0) {
            std::ifstream in("/proc/self/status");
            std::string line;
            std::uint64_t kb = 0;
            while (std::getline(in, line))
                if (line.rfind("VmSize:", 0) == 0)
                    kb = std::strtoull(line.c_str() + 7, nullptr, 10);
            // The limit is the size the child already has plus the allowance, since the address
            // space inherited from the parent counts too.
            const rlimit cap{kb * 1024 + extraAddressSpace, kb * 1024 + extraAddressSpace};
            if (kb == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
                _exit(3);
        }
        try {
            for (const std::string& path : paths) {
                wxImage image;
                wxString refusal;
                ChildCheck check;
                check.accepted = CheckInput(wxString::FromUTF8(path), refusal, &image);
                check.width = check.accepted ? image.GetWidth() : 0;
                check.height = check.accepted ? image.GetHeight() : 0;
                if (write(fds[1], &check, sizeof check) != sizeof check)
                    _exit(2);
            }
        } catch (...) {
            std::abort(); // as an exception out of a thread of the program would end it
        }
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        _exit(0);
    }
    // The parent's copy of the write end must go first, or the read loop would never see the end
    // of the pipe.
    close(fds[1]);
    ChildCheck check;
    // Reading comes before waitpid because a child blocked on a full pipe would never exit.
    while (child > 0 && read(fds[0], &check, sizeof check) == sizeof check)
        run.checks.push_back(check);
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        ADD_FAILURE() << "no child";
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    else if (WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the child could not report (exit " << WEXITSTATUS(status) << ")";
    return run;
}

void ExpectRefusedUnderCapAndNextLoads(const Bytes& file, std::uint64_t extra)
{
    if (kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime reserves address space of its own";
    TempDir dir;
    WriteFile(dir / "hungry", file);
    WriteFile(dir / "small.png", Encode(Small(), wxBITMAP_TYPE_PNG));
    // One child checks both files in order, so the second result shows that a refusal under the
    // cap leaves the process able to load an ordinary picture.
    const ChildRun run = CheckInChild({dir / "hungry", dir / "small.png"}, extra);
    ASSERT_EQ(run.signal, 0) << "the check died under the cap";
    ASSERT_EQ(run.checks.size(), 2u);
    EXPECT_FALSE(run.checks[0].accepted);
    EXPECT_TRUE(run.checks[1].accepted);
}

FailOnToolkitAssert::FailOnToolkitAssert()
    : previous(wxSetAssertHandler([](const wxString& file, int line, const wxString&,
                                     const wxString& cond, const wxString&) {
          ADD_FAILURE() << "toolkit assertion " << cond << " at " << file << ":" << line;
      }))
{
}

FailOnToolkitAssert::~FailOnToolkitAssert()
{
    // Puts back the handler that was current at construction, so nested instances must end in
    // reverse order.
    wxSetAssertHandler(previous);
}

} // namespace quillon::test
