// PNM: the header as the loader's text reader reads it.
#include "batch/input/FormatChecks.h"

namespace quillon::input {

namespace {

// Mirrors the loader's reading: comment lines first, "P" and a digit, the
// rest of that line ignored, comment lines, then width and height as words.
// Anything it might read differently (signs, odd separators, long numbers)
// is refused. The loader skips comment lines recursively, so a long run of
// them is refused too, and it divides by the maximum value, so that must be
// there and positive.
class PnmReader {
public:
    explicit PnmReader(wxInputStream& s) : s(s) {}

    bool Check(Tally& t)
    {
        if (!SkipComments())
            return false;
        if (Get() != 'P')
            return false;
        const int kind = Get();
        if (kind < '1' || kind > '6')
            return false;
        if (!SkipLine() || !SkipComments())
            return false;
        std::int64_t w, h;
        if (!Number(w) || !Number(h) || !t.Picture(w, h, 3))
            return false;
        // The loader divides by the maximum value; a missing one reads as 0.
        std::int64_t maxValue = 1;
        if ((kind != '1' && kind != '4' && !Number(maxValue)) || maxValue <= 0)
            return false;
        // The loader fills a binary picture from whatever is there, zeros
        // past the end: a short one is a truncated file.
        if (kind == '5' || kind == '6') {
            const wxFileOffset length = s.GetLength(), at = s.TellI();
            const u64 sample = maxValue > 255 ? 2 : 1;
            const u64 needed = u64(w) * u64(h) * (kind == '6' ? 3 : 1) * sample;
            if (length == wxInvalidOffset || at == wxInvalidOffset || peeked != kNone ||
                u64(length - at) < needed)
                return false;
        }
        return true;
    }

private:
    int Get()
    {
        if (peeked != kNone) {
            const int c = peeked;
            peeked = kNone;
            return c;
        }
        const int c = s.GetC();
        if (s.LastRead() != 1)
            return wxEOF;
        // The loader decodes the header as text: a NUL or a byte that is not
        // ASCII may end or swallow a line there.
        if (c == 0 || c >= 0x80)
            return kBad;
        // A lone CR ends a line for its text reader, which then keeps the
        // next byte to itself, out of sight of the comment skipping: the two
        // part ways. CR LF is one line end to both.
        if (c == '\r') {
            const int lf = s.GetC();
            return s.LastRead() == 1 && lf == '\n' ? '\n' : kBad;
        }
        return c;
    }
    int Peek()
    {
        if (peeked == kNone)
            peeked = Get();
        return peeked;
    }

    bool SkipLine()
    {
        for (;;) {
            const int c = Get();
            if (c == wxEOF || c == kBad)
                return false;
            if (c == '\n')
                return true;
        }
    }

    bool SkipComments()
    {
        for (int lines = 0; Peek() == '#'; ++lines)
            if (lines >= 1000 || !SkipLine())
                return false;
        return true;
    }

    static bool Space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool Number(std::int64_t& out)
    {
        int c;
        int spaces = 0;
        while (Space(c = Get()))
            if (++spaces > 4096)
                return false;
        out = 0;
        int digits = 0;
        for (; c >= '0' && c <= '9'; c = Get()) {
            if (++digits > 9)
                return false;
            out = out * 10 + (c - '0');
        }
        return digits > 0 && (c == wxEOF || Space(c));
    }

    static constexpr int kNone = -2;
    static constexpr int kBad = -3;
    wxInputStream& s;
    int peeked = kNone;
};

} // namespace

bool CheckPnm(wxInputStream& s, Tally& t)
{
    return PnmReader(s).Check(t);
}

} // namespace quillon::input
