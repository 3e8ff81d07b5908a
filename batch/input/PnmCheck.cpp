// PNM: read here rather than by the toolkit, whose reader cannot be made
// safe from outside. Its probe recurses once for every leading comment line
// (a file of them overflows the stack), it keeps the maximum value in 16
// bits and divides by it (a multiple of 65536 is a division by zero), it
// reads 16-bit samples as 8-bit ones, and it allocates and clears the whole
// picture before it finds a plain-text file's samples missing.
#include "batch/input/FormatChecks.h"

#include <vector>

#include <wx/image.h>

namespace quillon::input {

namespace {

// The kinds the toolkit reads (grey and colour, as text or as bytes); the
// bitmaps (P1, P4) and PAM it does not read, and neither does this reader.
bool ReadableKind(int kind)
{
    return kind == '2' || kind == '3' || kind == '5' || kind == '6';
}

bool Space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A PNM as netpbm defines it: the magic number, then width, height and
// maximum value as decimal numbers, with white space and "#" comments (to
// the end of their line) between them, and one white-space character before
// the samples. Comment lines before the magic number are taken too, as the
// toolkit's probe takes them. Everything is read in one pass, a byte at a
// time, so no run of comments or white space costs more than its length.
class PnmReader {
public:
    explicit PnmReader(wxInputStream& s) : s(s), bytes(s) {}

    /// Reads the magic number only.
    bool Magic()
    {
        while (bytes.Peek() == '#')
            SkipComment();
        if (bytes.Get() != 'P')
            return false;
        kind = bytes.Get();
        return ReadableKind(kind);
    }

    /// Reads the header and checks that the file can hold the samples it
    /// claims: every byte of a raw picture, and for a plain one at least a
    /// digit and a separator for each sample.
    bool Header(Tally& t)
    {
        const wxFileOffset start = s.TellI();
        const wxFileOffset length = s.GetLength();
        if (start == wxInvalidOffset || length == wxInvalidOffset || !Magic())
            return false;
        if (!Number(width) || !Number(height) || !Number(maxValue))
            return false;
        if (maxValue < 1 || maxValue > 65535 || !t.Picture(width, height, 3))
            return false;
        if (!Space(bytes.Get())) // the one character before the samples
            return false;
        const u64 samples = u64(width) * u64(height) * Channels();
        const u64 needed = Plain() ? 2 * samples - 1 : samples * SampleBytes();
        return u64(length - start) >= bytes.Taken() &&
               u64(length - start) - bytes.Taken() >= needed;
    }

    /// Reads the samples into `image`, scaled to eight bits: rounded down up
    /// to a maximum of 255, as the toolkit's reader scales them (so an
    /// 8-bit file gives the bytes it gives any program built on it), and to
    /// nearest above. A sample above the maximum is damage.
    bool Samples(wxImage& image)
    {
        if (!image.Create(int(width), int(height), false))
            return false;
        std::vector<unsigned char> scale(std::size_t(maxValue) + 1);
        for (unsigned v = 0; v <= unsigned(maxValue); ++v)
            scale[v] = maxValue <= 255 ? (unsigned char)(255 * v / maxValue)
                                       : (unsigned char)((255 * v + maxValue / 2) / maxValue);
        const std::size_t perRow = std::size_t(width) * Channels();
        std::vector<unsigned char> raw(Plain() ? 0 : perRow * SampleBytes());
        unsigned char* out = image.GetData();
        for (std::int64_t y = 0; y < height; ++y) {
            if (!Plain() && !bytes.Read(raw.data(), raw.size()))
                return false;
            for (std::size_t i = 0; i < perRow; ++i) {
                unsigned v;
                if (Plain()) {
                    std::int64_t n;
                    if (!Number(n))
                        return false;
                    v = unsigned(std::min<std::int64_t>(n, 65536));
                } else {
                    v = SampleBytes() == 1 ? raw[i] : Be16(&raw[2 * i]);
                }
                if (v > unsigned(maxValue))
                    return false;
                *out++ = scale[v];
                if (Channels() == 1) {
                    out[0] = out[1] = out[-1];
                    out += 2;
                }
            }
        }
        return true;
    }

private:
    bool Plain() const { return kind == '2' || kind == '3'; }
    unsigned Channels() const { return kind == '3' || kind == '6' ? 3 : 1; }
    unsigned SampleBytes() const { return maxValue > 255 ? 2 : 1; }

    void SkipComment()
    {
        for (int c = bytes.Get(); c != -1 && c != '\n' && c != '\r'; c = bytes.Get()) {
        }
    }

    // A decimal number after white space and comments, ended by white space
    // or a comment (not taken) or by the end of the data.
    bool Number(std::int64_t& out)
    {
        for (int c = bytes.Peek(); Space(c) || c == '#'; c = bytes.Peek()) {
            if (c == '#')
                SkipComment();
            else
                bytes.Get();
        }
        out = 0;
        int digits = 0;
        for (int c = bytes.Peek(); c >= '0' && c <= '9'; c = bytes.Peek()) {
            if (++digits > 9)
                return false;
            out = out * 10 + (bytes.Get() - '0');
        }
        const int next = bytes.Peek();
        return digits > 0 && (next == -1 || Space(next) || next == '#');
    }

    wxInputStream& s;
    BufferedBytes bytes;
    int kind = 0;
    std::int64_t width = 0, height = 0, maxValue = 0;
};

} // namespace

bool IsPnm(wxInputStream& s)
{
    const wxFileOffset start = s.TellI();
    const bool magic = start != wxInvalidOffset && PnmReader(s).Magic();
    return s.SeekI(start) != wxInvalidOffset && magic;
}

bool CheckPnm(wxInputStream& s, Tally& t)
{
    return PnmReader(s).Header(t);
}

bool LoadPnm(wxInputStream& s, wxImage& image, u64 maxPixels)
{
    PnmReader reader(s);
    Tally tally(maxPixels);
    return reader.Header(tally) && reader.Samples(image);
}

} // namespace quillon::input
