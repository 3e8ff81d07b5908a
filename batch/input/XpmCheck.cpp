// XPM: the text as the toolkit's decoder's two passes over it see it, and
// the picture read from those lines here, with the toolkit's own colours.
#include "batch/input/FormatChecks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <wx/image.h>
#include <wx/xpmdecod.h>

namespace quillon::input {

namespace {

// What the toolkit's colour reader may spend on the colour lines: it takes
// the spaces out of a colour name one at a time, moving the rest of the
// name each time, so a line costs its length times its spaces. Real colour
// lines are a few dozen characters; this allows millions of them.
constexpr u64 kMaxColourWork = u64(1) << 28;

// The toolkit's decoder reads the whole file (to its first NUL) and makes
// two passes over it in place: one cuts /* */ comments, skipping quoted
// text, the next copies out every "..." string as a line. Neither pass stops
// at the end of the buffer when a comment or a string is left open (or a
// string closes on the last byte), the first does not look at the byte after
// a comment, and the second skips the byte after each string. Both passes
// are replayed here, as a stream, and the lines they would give are the
// lines read: whatever could take them past the end, or give fewer or
// shorter lines than the first line's counts promise, is refused, and so
// are backslashes (escapes the two passes read differently) and strings
// spanning lines.
//
// The passes are replayed rather than run: the comment pass moves the rest
// of the file for every comment, and the string pass copies with strncpy
// over overlapping text.
class XpmScanner {
public:
    /// With `keep`, the lines are kept there, each ended by a NUL.
    XpmScanner(wxInputStream& s, std::string* keep) : bytes(s), length(s.GetLength()), keep(keep) {}

    bool Check(Tally& t)
    {
        maxPixels = t.maxPixels;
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
        // An open string, or one closed on the last byte, runs the second
        // pass past the end.
        if (inString || skipNext)
            return false;
        return strings >= 1 + colours + height && t.ok &&
               t.Picture(std::int64_t(width), std::int64_t(height), 3) &&
               t.Bytes(Mul(colours, 128)) && t.Bytes(longest);
    }

    u64 Width() const { return width; }
    u64 Height() const { return height; }
    u64 Colours() const { return colours; }
    u64 CharsPerPixel() const { return cpp; }

private:
    static constexpr int kEnd = -1;
    static constexpr int kBad = -2;

    int Get()
    {
        const int c = bytes.Get();
        if (c == -1 || c == 0)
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
                spaces = 0;
            }
            return true;
        }
        if (c == '\n' || c == '\r')
            return false;
        if (c != '"') {
            if (strings == 0 && first.size() < 256)
                first.push_back(char(c));
            if (keep != nullptr && Wanted())
                keep->push_back(char(c));
            spaces += c == ' ' ? 1 : 0;
            ++current;
            return true;
        }
        inString = false;
        skipNext = true;
        if (keep != nullptr && Wanted())
            keep->push_back('\0');
        return EndOfString();
    }

    // Whether the reader looks at the string being read: the values, the
    // colours and the rows, nothing after them.
    bool Wanted() const { return strings == 0 || strings <= colours + height; }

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
            colourWork += current * (spaces + 1);
            if (current < cpp || colourWork > kMaxColourWork)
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
    BufferedBytes bytes;
    const wxFileOffset length;
    std::string* const keep;
    int peeked = kNone;
    bool inString = false;
    bool skipNext = false;
    u64 current = 0;
    u64 spaces = 0;
    u64 longest = 0;
    u64 strings = 0;
    u64 colourWork = 0;
    std::string first;
    u64 width = 0, height = 0, colours = 0, cpp = 0;
    u64 maxPixels = kMaxInputPixels; // the tally's, taken by Check
};

// Reads the picture from the lines the toolkit's passes would give. The
// colours are the toolkit's own: its reader is given the colour lines and a
// picture one pixel wide with each key once, so its table of names and its
// treatment of "None" apply as they are. The rows are read here, in one
// pass: the toolkit's reader measures a row's length again for every pixel
// in it, which is quadratic in the row's length.
bool ReadPicture(const std::string& text, const XpmScanner& xpm, wxImage& image)
{
    const std::size_t colours = std::size_t(xpm.Colours());
    const std::size_t cpp = std::size_t(xpm.CharsPerPixel());
    const std::size_t width = std::size_t(xpm.Width());
    const std::size_t height = std::size_t(xpm.Height());
    std::vector<const char*> lines;
    lines.reserve(1 + colours + height);
    for (std::size_t at = 0; lines.size() < 1 + colours + height; at += std::strlen(&text[at]) + 1)
        lines.push_back(&text[at]);

    // Each key's row in the colour picture. A key defined twice makes the
    // toolkit's reader assert, and so does a key of characters past ASCII,
    // which it converts to text by the locale (two such keys may become
    // one); the format allows printable ASCII only.
    std::unordered_map<std::string_view, std::size_t> keys;
    keys.reserve(colours);
    for (std::size_t i = 0; i < colours; ++i) {
        const std::string_view key(lines[1 + i], cpp);
        if (std::any_of(key.begin(), key.end(), [](char c) { return c < ' ' || c > '~'; }) ||
            !keys.emplace(key, i).second)
            return false;
    }

    // One pixel a row, so the reader's measuring of rows costs nothing; one
    // row more than colours (the first key again), since the reader
    // refuses a header whose width x height x colours is 0 in 32 bits, as
    // colours x colours is for a multiple of 65536.
    const auto colourLines = lines.begin() + 1;
    const std::string values =
        wxString::Format("1 %zu %zu %zu", colours + 1, colours, cpp).ToStdString();
    std::vector<const char*> palette{values.c_str()};
    palette.insert(palette.end(), colourLines, colourLines + std::ptrdiff_t(colours));
    palette.insert(palette.end(), colourLines, colourLines + std::ptrdiff_t(colours));
    palette.push_back(lines[1]);
    palette.push_back(nullptr);
    const wxImage colourImage = wxXPMDecoder().ReadData(palette.data());
    if (!colourImage.IsOk() || std::size_t(colourImage.GetHeight()) != colours + 1)
        return false;
    const unsigned char* rgb = colourImage.GetData();

    if (!image.Create(int(width), int(height), false))
        return false;
    unsigned char* out = image.GetData();
    for (std::size_t y = 0; y < height; ++y) {
        const char* row = lines[1 + colours + y];
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            const auto found = keys.find(std::string_view(row + x * cpp, cpp));
            if (found == keys.end())
                return false;
            std::memcpy(out, rgb + 3 * found->second, 3);
        }
    }
    if (colourImage.HasMask())
        image.SetMaskColour(colourImage.GetMaskRed(), colourImage.GetMaskGreen(),
                            colourImage.GetMaskBlue());
    return true;
}

} // namespace

bool CheckXpm(wxInputStream& s, Tally& t)
{
    return XpmScanner(s, nullptr).Check(t);
}

bool LoadXpm(wxInputStream& s, wxImage& image, u64 maxPixels)
{
    std::string text;
    XpmScanner scanner(s, &text);
    Tally tally(maxPixels);
    return scanner.Check(tally) && ReadPicture(text, scanner, image);
}

} // namespace quillon::input
