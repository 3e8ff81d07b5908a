/*
 * Supplies tests with scratch directories, repeatable synthetic pictures, whole-file access and
 * hand-built EXIF data, and a panel that records what it is told. The picture makers pass a
 * per-byte function to MakeImage, whose fixed visiting order makes a seed reproduce the same
 * pixels. The panel's recorded state is guarded by one mutex, and its readers return copies.
 */
#include "support/TestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <wx/mstream.h>

namespace quillon::test {

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so the string must be writable and holds the real name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Calls f row by row, pixel by pixel, red to blue. Callers with a running generator rely on that
// order. The image is created uncleared because the loop writes all its bytes.
wxImage MakeImage(int width, int height, const std::function<std::uint8_t(int, int, int)>& f)
{
    wxImage image(width, height, false);
    unsigned char* p = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                *p++ = f(x, y, c);
    return image;
}

wxImage MakeNaturalImage(int width, int height, std::uint32_t seed)
{
    // The generator is 32-bit arithmetic that wraps on purpose; seed 0 starts it at state 1.
    std::uint32_t state = seed * 2654435761u + 1;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        // Takes bits 24..28, since the low bits of such a generator repeat quickly. The result is
        // -16..15, which the caller halves to -8..7.5.
        return int((state >> 24) & 0x1F) - 16;
    };
    const double cx = width * 0.4, cy = height * 0.55, radius = std::min(width, height) * 0.3;
    return MakeImage(width, height, [&](int x, int y, int c) {
        // The disc, lines and checker replace the gradient in that order, so the last match wins;
        // the wave and noise are then added to whichever value stands.
        double v = 40 + 120.0 * x / std::max(1, width - 1) + 60.0 * y / std::max(1, height - 1);
        const double dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy < radius * radius)
            v = 200 - 30 * c; // a disc: curved edges
        if ((x + 2 * y) % 37 < 3)
            v = 20 + 10 * c; // thin slanted lines
        if (x > width * 3 / 4 && y < height / 3)
            v = ((x / 3 + y / 3) % 2) ? 230 : 30; // fine checker texture
        v += 50 * std::sin((x + 3 * c) * 0.21) * std::cos(y * 0.17) + noise() * 0.5;
        // The sum can leave the byte range, for example 230 + 50 + 7.5, and converting an
        // out-of-range double to an integer is undefined, so it is clamped first.
        return std::uint8_t(std::clamp(v, 0.0, 255.0));
    });
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The callback runs after the lock is released, so it can call Progress() or another reader
// without deadlocking on the mutex.
void RecordingPanel::SetFileProgress(int value)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(value);
    }
    if (onProgress)
        onProgress(value);
}

void RecordingPanel::ShowPreview(const wxImage& image)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++previews;
    }
    if (onPreview)
        onPreview(image);
}

// Size and alpha presence are compared first, which makes the memcmp lengths valid for both
// images. Two invalid images do not count as the same.
bool SamePixels(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize() || a.HasAlpha() != b.HasAlpha())
        return false;
    const std::size_t count = std::size_t(a.GetWidth()) * a.GetHeight();
    return std::memcmp(a.GetData(), b.GetData(), count * 3) == 0 &&
           (!a.HasAlpha() || std::memcmp(a.GetAlpha(), b.GetAlpha(), count) == 0);
}

void RecordingPanel::KeepPicture(std::unique_ptr<wxImage> picture, std::uint32_t shrink)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Copy() duplicates the pixels, where plain wxImage assignment would share them through a
    // reference count that is not thread-safe. Both lists grow under one lock, so equal indices
    // belong together.
    kept.push_back(picture->Copy());
    keptShrinks.push_back(shrink);
}

std::vector<std::uint32_t> RecordingPanel::KeptShrinks() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return keptShrinks;
}

std::vector<wxImage> RecordingPanel::Kept() const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<wxImage> copies;
    // Deep copies again, so the caller shares no pixel data with the recorded images.
    for (const wxImage& image : kept)
        copies.push_back(image.Copy());
    return copies;
}

std::vector<int> RecordingPanel::Progress() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return progress;
}

int RecordingPanel::PreviewCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return previews;
}

// Advances the generator once per byte and keeps its top eight bits.
wxImage MakeNoiseImage(int width, int height, std::uint32_t seed)
{
    std::uint32_t state = seed;
    return MakeImage(width, height, [&](int, int, int) {
        state = state * 1664525u + 1013904223u;
        return std::uint8_t(state >> 24);
    });
}

std::string JpegBytes(const wxImage& image)
{
    wxMemoryOutputStream stream;
    if (!image.SaveFile(stream, wxBITMAP_TYPE_JPEG))
        return {};
    std::string bytes(stream.GetLength(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Gives -1 when the path cannot be examined; for a symbolic link it is the size of the link
// itself.
long long FileSize(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Inserts the segment straight after the two-byte start marker. The length counts itself but not
// the marker, so a 40-byte tiff gives 46 + 2 = 48. It has two bytes, which limits tiff to 65527
// bytes.
std::string WithExifBlock(const std::string& jpeg, const std::string& tiff)
{
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    const std::string app1 =
        std::string("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

std::string ExifWithMake(const std::string& make)
{
    const auto u16 = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    const auto u32 = [&](unsigned v) { return u16(v & 0xffff) + u16(v >> 16); };
    // Little-endian header, one directory at 8 with the Make entry (ASCII),
    // no next directory, then the text.
    const std::string text = make + std::string(1, '\0');
    // The text offset 26 is the 8-byte header, 2 for the count, 12 for the entry and 4 for the
    // next-directory field. The stored count includes the closing NUL.
    return std::string("II*\0", 4) + u32(8) + u16(1) + u16(0x010f) + u16(2) +
           u32(unsigned(text.size())) + u32(26) + u32(0) + text;
}

} // namespace quillon::test
