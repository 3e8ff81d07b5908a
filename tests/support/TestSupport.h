// Helpers shared by the test programs: temporary directories, images made
// in code, and a panel that records what the enlargement reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/image.h>

#include "batch/JobPanel.h"

namespace quillon::test {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

/// An RGB image whose pixel (x, y) is f(x, y) in each of its three channels
/// (with the channel index passed as the third argument).
wxImage MakeImage(int width, int height, const std::function<std::uint8_t(int x, int y, int c)>& f);
/// A deterministic, natural-looking test picture: smooth gradients, edges at
/// several angles and some texture, different in each channel.
wxImage MakeNaturalImage(int width, int height, std::uint32_t seed = 1);

/// Random bytes in every channel: they do not compress, so their PNG is
/// about as large as the pixels and slow to write.
wxImage MakeNoiseImage(int width, int height, std::uint32_t seed = 1);
/// Whether two pictures have the same size and the same bytes in every pixel,
/// alpha included (one with alpha is never the same as one without).
bool SamePixels(const wxImage& a, const wxImage& b);
/// The image encoded as a JPEG file's bytes.
std::string JpegBytes(const wxImage& image);

/// Writes `bytes` to a file (for corrupt and truncated inputs).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
/// A JPEG file's bytes with an EXIF block (APP1 "Exif\0\0" followed by the
/// TIFF structure `tiff`, taken as it is, even broken) inserted after its
/// start marker.
std::string WithExifBlock(const std::string& jpeg, const std::string& tiff);
/// The TIFF structure of an EXIF block whose camera make is `make`.
std::string ExifWithMake(const std::string& make);
bool Exists(const std::string& path);
/// The size of the file itself (a link is not followed), or -1 if none.
long long FileSize(const std::string& path);
std::vector<std::string> ListDir(const std::string& path);

/// A JobPanel that records every call. Safe to call from several threads.
class RecordingPanel : public JobPanel {
public:
    void SetFileProgress(int value) override;
    bool PreviewEnabled() const override { return previewEnabled; }
    void ShowPreview(const wxImage& image) override;
    int TargetDpi() const override { return targetDpi; }
    bool KeepsPictures() const override { return keepsPictures; }
    void KeepPicture(std::unique_ptr<wxImage> picture, std::uint32_t shrink) override;

    std::vector<int> Progress() const;
    int PreviewCount() const;
    /// The pictures handed over by KeepPicture, in order, and the shrink
    /// factor each came with.
    std::vector<wxImage> Kept() const;
    std::vector<std::uint32_t> KeptShrinks() const;

    bool previewEnabled = false;
    bool keepsPictures = false;
    int targetDpi = 300;
    /// Called with each progress value after it is recorded (for tests that
    /// cancel at a chosen moment).
    std::function<void(int)> onProgress;
    /// Called with each picture shown, on the thread that shows it.
    std::function<void(const wxImage&)> onPreview;

private:
    mutable std::mutex mutex;
    std::vector<int> progress;
    int previews = 0;
    std::vector<wxImage> kept;
    std::vector<std::uint32_t> keptShrinks;
};

} // namespace quillon::test
