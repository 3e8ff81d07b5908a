// XPM: the text as the decoder's two passes over it see it, and a load that
// keeps its in-place copying apart.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <wx/image.h>

namespace quillon::input {

namespace {

// The decoder reads the whole file (to its first NUL) and makes two passes
// over it in place: one cuts /* */ comments, skipping quoted text, the next
// copies out every "..." string as a line. Neither pass stops at the end of
// the buffer when a comment or a string is left open (or a string closes on
// the last byte), the first does not look at the byte after a comment, the
// second skips the byte after each string; and the picture's reader then
// trusts the first line's counts when it indexes the others. Both passes are
// replayed here, as a stream, and whatever could take them past the end, or
// give the reader fewer or shorter lines than the counts promise, is
// refused. Backslashes (escapes the two passes read differently) and strings
// spanning lines are refused too.
//
// The second pass moves each string down to the end of the lines before it
// with strncpy, which is undefined when the two overlap: when a string is
// longer than the distance it moves. That distance starts at the first
// string's offset and grows with every string, so the load (LoadXpm) puts
// blanks in front of the text as long as the longest string, which the
// passes drop like any text outside quotes.
class XpmScanner {
public:
    explicit XpmScanner(wxInputStream& s) : s(s) {}

    bool Check(Tally& t)
    {
        maxPixels = t.maxPixels;
        const wxFileOffset length = s.GetLength();
        if (length <= 0 || !t.Bytes(2 * u64(length)))
            return false;
        // First pass: comments out, quoted text kept as it is.
        enum { Plain, Double, Single, AfterComment } state = Plain;
        int c;
        while ((c = Next()) != kEnd) {
            if (c == kBad)
                return false;
            switch (state) {
            case Plain:
                if (c == '"' || c == '\'') {
                    state = c == '"' ? Double : Single;
                    if (!Emit(c))
                        return false;
                } else if (c == '/' && Peek() == '*') {
                    Next();
                    // To the closing "*/", which must be there.
                    int prev = 0;
                    for (;;) {
                        const int d = Next();
                        if (d == kEnd || d == kBad)
                            return false;
                        if (prev == '*' && d == '/')
                            break;
                        prev = d;
                    }
                    state = AfterComment;
                } else if (!Emit(c)) {
                    return false;
                }
                break;
            case Double:
            case Single:
                if (!Emit(c))
                    return false;
                if (c == (state == Double ? '"' : '\''))
                    state = Plain;
                break;
            case AfterComment: // kept, but not looked at by the first pass
                if (!Emit(c))
                    return false;
                state = Plain;
                break;
            }
        }
        if (!FinishLines())
            return false;
        return strings >= 1 + colours + height && t.ok &&
               t.Picture(std::int64_t(width), std::int64_t(height), 3) && t.Bytes(colours * 64) &&
               t.Bytes(longest);
    }

    /// The longest string's length, as the second pass copies it.
    u64 Longest() const { return longest; }

private:
    static constexpr int kEnd = -1;
    static constexpr int kBad = -2;

    int Get()
    {
        const int c = s.GetC();
        if (s.LastRead() != 1 || c == 0)
            return kEnd; // the decoder's text ends at the first NUL
        return c == '\\' ? kBad : c;
    }
    int Next()
    {
        if (peeked != kNone) {
            const int c = peeked;
            peeked = kNone;
            return c;
        }
        return Get();
    }
    int Peek()
    {
        if (peeked == kNone)
            peeked = Get();
        return peeked;
    }

    // Second pass, fed with what the first one keeps.
    bool Emit(int c)
    {
        if (skipNext) {
            skipNext = false;
            return true;
        }
        if (!inString) {
            if (c == '"') {
                inString = true;
                current = 0;
            }
            return true;
        }
        if (c == '\n' || c == '\r')
            return false;
        if (c != '"') {
            if (strings == 0 && first.size() < 256)
                first.push_back(char(c));
            ++current;
            return true;
        }
        inString = false;
        skipNext = true;
        return EndOfString();
    }

    bool FinishLines()
    {
        // An open string, or one closed on the last byte, runs the second
        // pass past the end.
        return !inString && !skipNext;
    }

    bool EndOfString()
    {
        if (strings == 0) {
            // "%u %u %u %u": leading white space, then digits.
            u64* fields[4] = {&width, &height, &colours, &cpp};
            size_t i = 0;
            for (u64* f : fields) {
                while (i < first.size() && std::strchr(" \t\n\v\f\r", first[i]) != nullptr)
                    ++i;
                int digits = 0;
                for (*f = 0; i < first.size() && first[i] >= '0' && first[i] <= '9'; ++i) {
                    if (++digits > 9)
                        return false;
                    *f = *f * 10 + u64(first[i] - '0');
                }
                if (digits == 0)
                    return false;
            }
            if (!PictureWithinBudget(std::int64_t(width), std::int64_t(height), maxPixels) ||
                colours == 0 || colours > (1u << 24) || cpp == 0 || cpp > 32)
                return false;
        } else if (strings <= colours) {
            if (current < cpp)
                return false;
        } else if (strings <= colours + height) {
            if (current < width * cpp)
                return false;
        }
        longest = std::max(longest, current);
        ++strings;
        return true;
    }

    static constexpr int kNone = -3;
    wxInputStream& s;
    int peeked = kNone;
    bool inString = false;
    bool skipNext = false;
    u64 current = 0;
    u64 longest = 0;
    u64 strings = 0;
    std::string first;
    u64 width = 0, height = 0, colours = 0, cpp = 0;
    u64 maxPixels = kMaxInputPixels; // the tally's, taken by Check
};

// The bytes of a file from the underlying stream's position on, behind
// `blanks` spaces: read once, front to back, as the toolkit's reader reads.
class BlankPrefixed : public wxInputStream {
public:
    BlankPrefixed(wxInputStream& file, u64 blanks, u64 fileBytes)
        : file(file), blanks(blanks), fileBytes(fileBytes)
    {
    }

    wxFileOffset GetLength() const override { return wxFileOffset(blanks + fileBytes); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        char* out = static_cast<char*>(buffer);
        size_t done = 0;
        if (given < blanks) {
            done = std::size_t(std::min<u64>(size, blanks - given));
            std::memset(out, ' ', done);
            given += done;
        }
        if (done < size) {
            file.Read(out + done, size - done);
            const size_t got = file.LastRead();
            if (got < size - done)
                m_lasterror =
                    file.GetLastError() == wxSTREAM_NO_ERROR ? wxSTREAM_EOF : file.GetLastError();
            done += got;
        }
        return done;
    }

private:
    wxInputStream& file;
    const u64 blanks;
    const u64 fileBytes;
    u64 given = 0;
};

} // namespace

bool CheckXpm(wxInputStream& s, Tally& t, std::uint64_t* longestString)
{
    XpmScanner scanner(s);
    const bool ok = scanner.Check(t);
    if (longestString != nullptr)
        *longestString = scanner.Longest();
    return ok;
}

bool LoadXpm(wxImageHandler& handler, wxInputStream& stream, wxImage& image,
             std::uint64_t maxPixels)
{
    const wxFileOffset start = stream.TellI();
    const wxFileOffset length = stream.GetLength();
    if (start == wxInvalidOffset || length == wxInvalidOffset || length < start)
        return false;
    Tally tally(maxPixels);
    u64 longest = 0;
    const bool ok = CheckXpm(stream, tally, &longest) && tally.ok;
    if (!SeekTo(stream, start) || !ok)
        return false;
    BlankPrefixed text(stream, longest, u64(length - start));
    return handler.LoadFile(&image, text, false, -1) && image.IsOk();
}

} // namespace quillon::input
