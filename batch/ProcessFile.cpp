#include "batch/ProcessFile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/imagtiff.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "batch/FileSystemName.h"
#include "batch/Metadata.h"
#include "batch/OutputName.h"
#include "batch/SafeSave.h"
#include "batch/input/InputCheck.h"
#include "batch/input/WebpHandler.h"
#include "engine/EnlargementEngine.h"
#include "engine/LargeBuffer.h"
#include "engine/SharedPicture.h"
#include "engine/WorkerPool.h"

namespace quillon {

namespace {

// The path is inserted as an argument, never used as a format.
wxString FailureLine(const wxString& format, const wxString& path)
{
    return wxString::Format(format, path);
}

// The output image, cleared to black, in memory that takes huge pages.
bool CreateBlack(wxImage& image, std::uint64_t width, std::uint64_t height)
{
    const std::size_t bytes = std::size_t(width * height * 3);
    std::uint8_t* data = AllocateLarge(bytes);
    if (data == nullptr)
        return false;
    // Clearing faults in every page of fresh memory; done by the pool, it
    // costs a fraction of the time on one thread.
    constexpr std::int64_t kChunk = 1 << 21;
    const auto chunks = std::int64_t((bytes + kChunk - 1) / kChunk);
    WorkerPool::Shared().ForEachBlock(chunks, 1, [&](std::int64_t b, std::int64_t e) {
        const std::size_t begin = std::size_t(b * kChunk);
        const std::size_t end = std::min(bytes, std::size_t(e * kChunk));
        std::memset(data + begin, 0, end - begin);
    });
    image.SetData(data, int(width), int(height)); // the image frees it
    return image.IsOk();
}

void SetProgress(JobPanel* panel, int value)
{
    if (panel != nullptr)
        panel->SetFileProgress(value);
}

// Detaches the shown picture from the output's pixels when they go, unless
// the output was handed over whole (its pixels then stay with the window).
struct PictureRelease {
    const std::shared_ptr<SharedPicture>& picture;
    const wxImage& output;
    ~PictureRelease()
    {
        if (picture && output.IsOk())
            picture->Detach();
    }
};

} // namespace

void RemoveOutput(const wxString& path)
{
    ReleaseOutputName(path);
}

namespace {

// Whether the output's name is longer than its directory takes: its save
// could only fail.
bool NameTooLong(const wxFileName& output)
{
    const std::string dir = FileSystemBytes(output.GetPath().empty() ? "." : output.GetPath());
    const long most = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    const std::size_t limit = most > 0 ? std::size_t(most) : std::size_t(NAME_MAX);
    return FileSystemBytes(output.GetFullName()).size() > limit;
}

// The output names a job worked with, each given up when the job ends, also
// when it throws.
struct ClaimedNames {
    std::vector<wxString> paths;
    ~ClaimedNames()
    {
        for (const wxString& path : paths)
            ReleaseOutputName(path);
    }
};

bool EnlargeAndSave(wxImage source, const wxFileName& input, const wxFileName& output, int exponent,
                    CancelFlag* abort, JobPanel* panel, wxArrayString& failures,
                    wxArrayString* withoutMetadata, wxFileName* written)
{
    const wxString path = input.GetFullPath();
    ClaimedNames claimed{{output.GetFullPath()}};
    auto engine = std::make_unique<EnlargementEngine>();
    wxImage enlarged;
    std::shared_ptr<SharedPicture> picture;
    // Whatever was not handed over goes with this function, also when it
    // throws: nobody may read it from then on.
    const PictureRelease release{picture, enlarged};
    bool result = false;

    const bool loaded = source.IsOk();
    const std::uint64_t ow = loaded ? std::uint64_t(source.GetWidth()) << exponent : 0;
    const std::uint64_t oh = loaded ? std::uint64_t(source.GetHeight()) << exponent : 0;

    // A JPEG or WebP side beyond what the format stores would fail only at
    // the save, after all the work; say so before any of it.
    // The writer is found as the save will find it: by the lower-case extension.
    const wxImageHandler* writer = wxImage::FindHandler(output.GetExt().Lower(), wxBITMAP_TYPE_ANY);
    const bool jpeg = writer != nullptr && writer->GetType() == wxBITMAP_TYPE_JPEG;
    const bool webp = writer != nullptr && writer->GetType() == kWebpBitmapType;
    const std::uint64_t longestSide = jpeg ? kMaxJpegSide : webp ? kMaxWebpSide : UINT64_MAX;

    if (!loaded) {
        failures.Add(FailureLine(_("%s - Out of memory"), path));
    } else if (ow > longestSide || oh > longestSide || NameTooLong(output)) {
        failures.Add(path + " - Saving failed.");
    } else if (ow * oh > kMaxOutputPixels || !CreateBlack(enlarged, ow, oh)) {
        failures.Add(FailureLine(_("%s - Out of memory"), path));
    } else if (picture = std::make_shared<SharedPicture>(enlarged.GetData(), int(ow), int(oh));
               // Whole planes only where the window shows the picture growing
               // pass by pass; otherwise bands of rows, with the same bytes.
               !engine->Setup(EngineJob{&source, &enlarged, std::uint32_t(exponent), abort, panel,
                                        picture.get(),
                                        panel == nullptr || !panel->PreviewEnabled()})) {
        failures.Add(FailureLine(_("%s - Out of memory"), path));
    } else {
        if (panel != nullptr)
            panel->ShowPicture(picture);
        if (!engine->Run())
            failures.Add(FailureLine(engine->OutOfMemory() ? _("%s - Out of memory")
                                                           : _("%s - Processing interrupted"),
                                     path));
        engine.reset();
        result = !IsCancelled(abort);

        // A cancelled or failed file is discarded by the caller anyway; its
        // save would only be a long, useless write.
        if (result) {
            const int dpi = panel != nullptr ? panel->TargetDpi() : 300;
            // JFIF's 16 bits would wrap a higher resolution: such a JPEG
            // records none there (its EXIF carries it).
            if (!jpeg || dpi <= kMaxJfifDensity) {
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
            }
            enlarged.SetOption(wxIMAGE_OPTION_QUALITY, JpegQuality(source));
            enlarged.SetOption(wxIMAGE_OPTION_COMPRESSION, 1);
            // A WebP stored losslessly is written losslessly.
            if (source.HasOption(kWebpLosslessOption))
                enlarged.SetOption(kWebpLosslessOption, source.GetOptionInt(kWebpLosslessOption));

            const EnlargedFacts facts{std::uint32_t(ow), std::uint32_t(oh), dpi};
            const std::string inputBytes = FileSystemBytes(path);
            const std::string extension = FileSystemBytes(output.GetExt());
            SaveRequest request;
            request.finish = [&](const std::string& written) {
                return CopyMetadata(inputBytes, written, extension, facts) !=
                       MetadataResult::Failed;
            };
            request.cancel = abort;
            request.nextName = [&](const wxString& taken) {
                const wxString next = ChooseNextOutputName(wxFileName(taken)).GetFullPath();
                claimed.paths.push_back(next);
                return next;
            };
            SaveResult saved;
            {
                wxLogNull quiet;
                // Written without a name, given the input's metadata, and
                // linked under the name when complete, so nothing is ever
                // under the name but the whole image.
                saved = SaveAtomically(enlarged, output.GetFullPath(), request);
            }
            if (saved.outcome == SaveOutcome::Cancelled) {
                result = false;
            } else if (saved.outcome == SaveOutcome::Failed) {
                failures.Add(path + " - Saving failed.");
            } else if (IsCancelled(abort)) {
                // Cancelled as the save ended: the file is discarded like any
                // cancelled one, and only this job knows it is its own.
                wxLogNull quiet;
                wxRemoveFile(saved.path);
                result = false;
            } else {
                if (written != nullptr)
                    *written = wxFileName(saved.path);
                // Only a file that is kept is named for its missing metadata.
                if (!saved.finished && withoutMetadata != nullptr)
                    withoutMetadata->Add(path);
                if (panel != nullptr) {
                    // Hand the picture over whole: afterwards only the window
                    // holds a reference to its pixels, so no count is shared
                    // between threads.
                    auto kept = std::make_unique<wxImage>(enlarged);
                    enlarged = wxImage();
                    panel->KeepPicture(std::move(kept));
                }
            }
        }
        SetProgress(panel, 100);
    }

    if (engine)
        engine->Teardown();
    if (!result)
        RaiseCancel(abort);
    return result;
}

} // namespace

bool ProcessFile(const wxFileName& input, const wxFileName& output, int exponent, CancelFlag* abort,
                 JobPanel* panel, wxArrayString& failures, wxArrayString* withoutMetadata,
                 wxFileName* written)
{
    SetProgress(panel, 0);
    // The same quiet, guarded loader as the check when files are added: a
    // file replaced since then is refused before any large allocation, and
    // no toolkit message pops up from this thread.
    wxImage source;
    LoadInputImage(input.GetFullPath(), source);
    return EnlargeAndSave(source, input, output, exponent, abort, panel, failures, withoutMetadata,
                          written);
}

bool ProcessFile(const wxImage& source, const wxFileName& input, const wxFileName& output,
                 int exponent, CancelFlag* abort, JobPanel* panel, wxArrayString& failures,
                 wxArrayString* withoutMetadata, wxFileName* written)
{
    SetProgress(panel, 0);
    return EnlargeAndSave(source, input, output, exponent, abort, panel, failures, withoutMetadata,
                          written);
}

} // namespace quillon
