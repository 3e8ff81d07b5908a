#include "batch/ProcessFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "batch/FileSystemName.h"
#include "batch/Metadata.h"
#include "batch/OutputName.h"
#include "batch/SafeSave.h"
#include "batch/StraightAlpha.h"
#include "batch/input/InputCheck.h"
#include "batch/input/WebpHandler.h"
#include "batch/stream/RowFileWriter.h"
#include "engine/EnlargementEngine.h"
#include "engine/HiddenColour.h"
#include "engine/ImageRowSink.h"
#include "engine/LargeBuffer.h"
#include "engine/ReducingRowSink.h"
#include "engine/SharedPicture.h"
#include "engine/TeeRowSink.h"
#include "engine/WorkerPool.h"

namespace quillon {

namespace {

// The largest output held as one toolkit image, and the band height of
// files written row by row (0: the engine's choice); tests lower both.
std::atomic<std::uint64_t> imagePixelLimit{kMaxOutputPixels};
std::atomic<std::uint32_t> streamedBandRows{0};

// The path is inserted as an argument, never used as a format.
wxString FailureLine(const wxString& format, const wxString& path)
{
    return wxString::Format(format, path);
}

// `bytes` of memory that takes huge pages, cleared to 0, or null.
std::uint8_t* AllocateCleared(std::size_t bytes)
{
    std::uint8_t* data = AllocateLarge(bytes);
    if (data == nullptr)
        return nullptr;
    // Clearing faults in every page of fresh memory; done by the pool, it
    // costs a fraction of the time on one thread.
    constexpr std::int64_t kChunk = 1 << 21;
    const auto chunks = std::int64_t((bytes + kChunk - 1) / kChunk);
    WorkerPool::Shared().ForEachBlock(chunks, 1, [&](std::int64_t b, std::int64_t e) {
        const std::size_t begin = std::size_t(b * kChunk);
        const std::size_t end = std::min(bytes, std::size_t(e * kChunk));
        std::memset(data + begin, 0, end - begin);
    });
    return data;
}

// The output image, cleared to black (and, `withAlpha`, to transparent),
// in memory that takes huge pages.
bool CreateBlack(wxImage& image, std::uint64_t width, std::uint64_t height, bool withAlpha)
{
    std::uint8_t* data = AllocateCleared(std::size_t(width * height * 3));
    if (data == nullptr)
        return false;
    image.SetData(data, int(width), int(height)); // the image frees it
    if (!image.IsOk() || !withAlpha)
        return image.IsOk();
    std::uint8_t* alpha = AllocateCleared(std::size_t(width * height));
    if (alpha == nullptr) {
        image = wxImage();
        return false;
    }
    image.SetAlpha(alpha); // the image frees it
    return true;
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

void SetImagePixelLimitForTests(std::uint64_t pixels)
{
    imagePixelLimit.store(pixels);
}

void SetStreamedBandRowsForTests(std::uint32_t rows)
{
    streamedBandRows.store(rows);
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

// The row writer that makes an output of this kind, if one does.
bool RowFormatOf(const wxImageHandler* writer, RowFileFormat& format)
{
    if (writer == nullptr)
        return false;
    switch (writer->GetType()) {
    case wxBITMAP_TYPE_PNG:
        format = RowFileFormat::png;
        return true;
    case wxBITMAP_TYPE_TIF:
        format = RowFileFormat::tiff;
        return true;
    case wxBITMAP_TYPE_JPEG:
        format = RowFileFormat::jpeg;
        return true;
    case wxBITMAP_TYPE_PNM:
        format = RowFileFormat::pnm;
        return true;
    default:
        return false;
    }
}

// What one file's job knows while it works.
struct FileJob {
    /// As loaded; its options say how to save.
    wxImage& source;
    const wxFileName& input;
    const wxFileName& output;
    int exponent;
    CancelFlag* abort;
    JobPanel* panel;
    wxArrayString& failures;
    wxArrayString* withoutMetadata;
    wxFileName* written;

    wxString path = wxString();
    std::uint64_t ow = 0;
    std::uint64_t oh = 0;
    bool jpeg = false;
    /// The source's alpha is enlarged into the output (PrepareAlpha).
    bool alpha = false;
    /// The job's own copy of the source's pixels, where their transparency
    /// had to be changed and the source is shared with the caller.
    wxImage prepared = wxImage();
    ClaimedNames claimed = {};

    /// The pixels the engine enlarges.
    wxImage* Pixels() { return prepared.IsOk() ? &prepared : &source; }

    SaveRequest Request(SaveFinisher finish)
    {
        SaveRequest request;
        request.finish = std::move(finish);
        request.cancel = abort;
        request.nextName = [this](const wxString& taken) {
            const wxString next = ChooseNextOutputName(wxFileName(taken)).GetFullPath();
            claimed.paths.push_back(next);
            return next;
        };
        return request;
    }

    // After a save: true when the file is kept. A file cancelled as its save
    // ended is discarded like any cancelled one, and only this job knows it
    // is its own.
    bool Kept(const SaveResult& saved, bool withMetadata)
    {
        if (saved.outcome == SaveOutcome::Cancelled)
            return false;
        if (saved.outcome == SaveOutcome::Failed) {
            failures.Add(path + " - Saving failed.");
            return true; // enlarged; the line says the rest
        }
        if (IsCancelled(abort)) {
            wxLogNull quiet;
            wxRemoveFile(saved.path);
            return false;
        }
        if (written != nullptr)
            *written = wxFileName(saved.path);
        // Only a file that is kept is named for its missing metadata.
        if (!withMetadata && withoutMetadata != nullptr)
            withoutMetadata->Add(path);
        return true;
    }

    // Hands the finished picture over whole: afterwards only the window
    // holds a reference to its pixels, so no count is shared between
    // threads.
    void HandOver(wxImage& picture, std::uint32_t shrink = 1)
    {
        if (panel == nullptr || !panel->KeepsPictures() || !picture.IsOk())
            return;
        auto kept = std::make_unique<wxImage>(picture);
        picture = wxImage();
        panel->KeepPicture(std::move(kept), shrink);
    }
};

// The output as one toolkit image, enlarged on whole planes (the window's
// picture growing pass by pass) or in bands, and saved by the toolkit's
// writer of its kind; the metadata step works on the written file.
bool EnlargeIntoImage(FileJob& job)
{
    auto engine = std::make_unique<EnlargementEngine>();
    wxImage enlarged;
    std::shared_ptr<SharedPicture> picture;
    // Whatever was not handed over goes with this function, also when it
    // throws: nobody may read it from then on.
    const PictureRelease release{picture, enlarged};
    JobPanel* panel = job.panel;
    bool result = false;

    const bool created = CreateBlack(enlarged, job.ow, job.oh, job.alpha);
    if (created)
        picture = std::make_shared<SharedPicture>(enlarged.GetData(), int(job.ow), int(job.oh),
                                                  enlarged.GetAlpha());
    EngineJob engineJob{job.Pixels(), &enlarged, std::uint32_t(job.exponent),
                        job.abort,    panel,     picture.get()};
    // Whole planes only where the window shows the picture growing pass by
    // pass; otherwise bands of rows, with the same bytes.
    engineJob.inBands = panel == nullptr || !panel->PreviewEnabled();
    engineJob.withAlpha = job.alpha;
    if (!created || !engine->Setup(engineJob)) {
        job.failures.Add(FailureLine(_("%s - Out of memory"), job.path));
    } else {
        if (panel != nullptr && panel->KeepsPictures())
            panel->ShowPicture(picture);
        if (!engine->Run())
            job.failures.Add(FailureLine(engine->OutOfMemory() ? _("%s - Out of memory")
                                                               : _("%s - Processing interrupted"),
                                         job.path));
        engine.reset();
        result = !IsCancelled(job.abort);

        // A cancelled or failed file is discarded by the caller anyway; its
        // save would only be a long, useless write.
        if (result) {
            const int dpi = panel != nullptr ? panel->TargetDpi() : 300;
            // JFIF's 16 bits would wrap a higher resolution: such a JPEG
            // records none there (its EXIF carries it).
            if (!job.jpeg || dpi <= kMaxJfifDensity) {
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
                enlarged.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
            }
            enlarged.SetOption(wxIMAGE_OPTION_QUALITY, JpegQuality(job.source));
            enlarged.SetOption(wxIMAGE_OPTION_COMPRESSION, 1);
            // A WebP stored losslessly is written losslessly.
            if (job.source.HasOption(kWebpLosslessOption))
                enlarged.SetOption(kWebpLosslessOption,
                                   job.source.GetOptionInt(kWebpLosslessOption));

            const EnlargedFacts facts{std::uint32_t(job.ow), std::uint32_t(job.oh), dpi};
            const std::string inputBytes = FileSystemBytes(job.path);
            const std::string extension = FileSystemBytes(job.output.GetExt());
            const SaveRequest request = job.Request([&](const std::string& writtenPath) {
                return CopyMetadata(inputBytes, writtenPath, extension, facts) !=
                       MetadataResult::Failed;
            });
            SaveResult saved;
            {
                wxLogNull quiet;
                // Written without a name, given the input's metadata, and
                // linked under the name when complete, so nothing is ever
                // under the name but the whole image.
                saved = SaveAtomically(enlarged, job.output.GetFullPath(), request);
            }
            result = job.Kept(saved, saved.finished);
            if (result && saved.outcome == SaveOutcome::Saved)
                job.HandOver(enlarged);
        }
        SetProgress(panel, 100);
    }

    if (engine)
        engine->Teardown();
    return result;
}

// Hands rows on to the picture a window shows, and tells the window now
// and then that more of it is there (each time it looks, it rebuilds its
// view).
class ShownRows final : public RowSink {
public:
    ShownRows(RowSink* shown, JobPanel* panel, const wxImage* image, bool growing)
        : shown(shown), panel(panel), image(image), growing(growing)
    {
    }

    bool TakeRows(std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb,
                  std::size_t stride) override
    {
        if (!shown->TakeRows(first, count, rgb, stride))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (growing && now >= next) {
            panel->ShowPreview(*image);
            next = now + std::chrono::milliseconds(250);
        }
        return true;
    }

private:
    RowSink* shown;
    JobPanel* panel;
    const wxImage* image;
    const bool growing;
    std::chrono::steady_clock::time_point next{};
};

// The output encoded row by row as the bands are finished, with the
// input's metadata written while encoding: memory bounded by the width,
// whatever the size. A window that shows pictures also gets the picture:
// the output itself when it fits one toolkit image and memory, else the
// output reduced to fit the display budget as its rows come; the reduced
// one grows row by row with "Preview images" on.
bool EnlargeIntoFile(FileJob& job, RowFileFormat format)
{
    JobPanel* panel = job.panel;
    std::unique_ptr<RowFileWriter> writer = RowFileWriter::For(format);
    wxImage shown;
    std::shared_ptr<SharedPicture> picture;
    const PictureRelease release{picture, shown};
    std::unique_ptr<ImageRowSink> whole;
    std::unique_ptr<ReducingRowSink> reduced;
    std::unique_ptr<ShownRows> growing;
    std::uint32_t shrink = 1;
    if (panel != nullptr && panel->KeepsPictures()) {
        const std::uint64_t limit = imagePixelLimit.load();
        if (job.ow * job.oh <= limit && CreateBlack(shown, job.ow, job.oh, job.alpha)) {
            picture = std::make_shared<SharedPicture>(shown.GetData(), int(job.ow), int(job.oh),
                                                      shown.GetAlpha());
            whole = std::make_unique<ImageRowSink>(&shown, picture.get());
        } else {
            // Never larger than one toolkit image may be, and halved again
            // where memory is short even for that. Colour only: what lies
            // under transparent pixels is the colour filled in from the
            // visible ones.
            shrink = ReducingRowSink::FactorFor(
                job.ow, job.oh,
                std::max<std::uint64_t>(4, std::min(ReducingRowSink::kMaxPixels, limit)));
            for (int tries = 0; tries < 4 && !reduced; ++tries) {
                const std::uint64_t rw = ReducingRowSink::ReducedSide(job.ow, shrink);
                const std::uint64_t rh = ReducingRowSink::ReducedSide(job.oh, shrink);
                if (CreateBlack(shown, rw, rh, false)) {
                    picture = std::make_shared<SharedPicture>(shown.GetData(), int(rw), int(rh));
                    reduced = std::make_unique<ReducingRowSink>(job.ow, job.oh, shrink,
                                                                shown.GetData(), picture.get());
                    if (reduced->Setup())
                        break;
                    reduced.reset();
                    picture.reset();
                    shown = wxImage();
                }
                shrink *= 2;
            }
            if (reduced)
                growing = std::make_unique<ShownRows>(reduced.get(), panel, &shown,
                                                      panel->PreviewEnabled());
            else
                shrink = 1;
        }
    }
    RowSink* toWindow = growing ? static_cast<RowSink*>(growing.get()) : whole.get();
    TeeRowSink rows(writer.get(), toWindow);

    EngineJob engineJob{job.Pixels(),
                        shown.IsOk() ? &shown : nullptr,
                        std::uint32_t(job.exponent),
                        job.abort,
                        panel,
                        picture.get(),
                        true};
    engineJob.rowSink = &rows;
    engineJob.bandRows = streamedBandRows.load();
    engineJob.withAlpha = job.alpha;
    auto engine = std::make_unique<EnlargementEngine>();
    if (!engine->Setup(engineJob)) {
        job.failures.Add(FailureLine(_("%s - Out of memory"), job.path));
        engine->Teardown();
        return false;
    }
    if (picture)
        panel->ShowPicture(picture, shrink);

    // Why the file was not written, when it was not.
    enum class Stop { none, memory, interrupted } stop = Stop::none;
    bool enlarged = false;
    MetadataResult metadata = MetadataResult::NothingToCopy;
    const FileWriter write = [&](int fd) {
        const int dpi = panel != nullptr ? panel->TargetDpi() : 300;
        const EnlargedFacts facts{std::uint32_t(job.ow), std::uint32_t(job.oh), dpi};
        CarriedMetadata carried;
        metadata = ReadCarriedMetadata(FileSystemBytes(job.path),
                                       FileSystemBytes(job.output.GetExt()), facts, carried);
        RowFileSettings settings;
        // JFIF's 16 bits would wrap a higher resolution: EXIF carries it.
        settings.dpi = job.jpeg && dpi > kMaxJfifDensity ? -1 : dpi;
        settings.jpegQuality = JpegQuality(job.source);
        settings.exif = std::move(carried.exif);
        settings.xmp = std::move(carried.xmp);
        settings.iptc = std::move(carried.iptc);
        settings.icc = std::move(carried.icc);
        settings.alpha = job.alpha;
        if (!writer->Start(fd, std::uint32_t(job.ow), std::uint32_t(job.oh), settings))
            return WriteOutcome::Failed;
        if (!engine->Run()) {
            // The writer's own failure stops the run too; that one is the
            // save's.
            if (!writer->Failure().empty())
                return WriteOutcome::Failed;
            stop = engine->OutOfMemory() ? Stop::memory : Stop::interrupted;
            return WriteOutcome::Cancelled;
        }
        enlarged = true;
        return writer->Finish() ? WriteOutcome::Written : WriteOutcome::Failed;
    };
    SaveResult saved;
    {
        wxLogNull quiet;
        saved = SaveFileAtomically(job.output.GetFullPath(), write, job.Request(nullptr));
    }
    engine->Teardown();
    engine.reset();
    // Cancelled before the enlargement was done: it was interrupted, as on
    // whole planes. A cancel during the last flush drops the file quietly.
    if (saved.outcome == SaveOutcome::Cancelled && !enlarged && stop == Stop::none)
        stop = Stop::interrupted;

    bool result = false;
    if (stop != Stop::none) {
        job.failures.Add(FailureLine(stop == Stop::memory ? _("%s - Out of memory")
                                                          : _("%s - Processing interrupted"),
                                     job.path));
    } else {
        const bool withMetadata = metadata != MetadataResult::Failed && writer->LeftOut().empty();
        result = job.Kept(saved, withMetadata);
        if (result && saved.outcome == SaveOutcome::Saved)
            job.HandOver(shown, shrink);
    }
    SetProgress(panel, 100);
    return result;
}

// Whether the output keeps an input's alpha channel: its format holds one
// (PNG, TIFF, WebP) or the toolkit's writer for it decides (BMP, TGA, XPM
// and the like). JPEG and PPM outputs hold none and are made as if the input
// had none.
bool OutputTakesAlpha(const wxImageHandler* writer)
{
    return writer != nullptr && writer->GetType() != wxBITMAP_TYPE_JPEG &&
           writer->GetType() != wxBITMAP_TYPE_PNM;
}

// A copy of the picture's pixels, alpha and mask colour (not its options), or
// an empty image when memory is short. The toolkit's own copy would stop at
// an assertion then.
wxImage CopyOfPixels(const wxImage& picture)
{
    const std::size_t count = std::size_t(picture.GetWidth()) * std::size_t(picture.GetHeight());
    auto* rgb = static_cast<unsigned char*>(std::malloc(count * 3));
    auto* alpha = picture.HasAlpha() ? static_cast<unsigned char*>(std::malloc(count)) : nullptr;
    if (rgb == nullptr || (picture.HasAlpha() && alpha == nullptr)) {
        std::free(rgb);
        std::free(alpha);
        return wxImage();
    }
    std::memcpy(rgb, picture.GetData(), count * 3);
    wxImage copy;
    copy.SetData(rgb, picture.GetWidth(), picture.GetHeight()); // the copy frees them
    if (alpha != nullptr) {
        std::memcpy(alpha, picture.GetAlpha(), count);
        copy.SetAlpha(alpha);
    }
    if (picture.HasMask())
        copy.SetMaskColour(picture.GetMaskRed(), picture.GetMaskGreen(), picture.GetMaskBlue());
    return copy;
}

// Readies the source's transparency, where the output keeps it and the
// source has any (job.alpha then): a mask colour (a GIF's transparent
// colour, say) becomes alpha 0, over alpha 255 or the alpha a picture has
// besides (an icon's); the colour of a TIFF whose alpha is unassociated,
// which the toolkit's reader hands multiplied by the alpha, is divided by it
// again; and the colour under fully transparent pixels is filled in from
// the visible ones (engine/HiddenColour.h). A picture opaque
// everywhere is left alone and enlarged as one without alpha. The pixels
// changed are the job's own: where the caller holds the source too, a copy
// of them. False when memory is short; a cancel stops the fill, and then the
// enlargement at once, as it stops at any cancel.
bool PrepareAlpha(FileJob& job, bool outputTakesAlpha)
{
    const wxImage& source = job.source;
    if (!outputTakesAlpha || (!source.HasAlpha() && !source.HasMask()))
        return true;
    const int w = source.GetWidth();
    const int h = source.GetHeight();
    const std::size_t count = std::size_t(w) * std::size_t(h);
    const bool mask = source.HasMask();
    const unsigned char key[3] = {source.GetMaskRed(), source.GetMaskGreen(), source.GetMaskBlue()};
    const unsigned char* rgb = source.GetData();
    const auto masked = [&](std::size_t i) {
        return mask && std::memcmp(rgb + 3 * i, key, 3) == 0;
    };
    AlphaUse use;
    if (!mask) {
        use = SurveyAlpha(source.GetAlpha(), count);
    } else {
        const unsigned char* alpha = source.HasAlpha() ? source.GetAlpha() : nullptr;
        for (std::size_t i = 0; i < count && !use.hidden; ++i) {
            use.hidden = masked(i) || (alpha != nullptr && alpha[i] == 0);
            use.translucent =
                use.translucent || use.hidden || (alpha != nullptr && alpha[i] != 255);
        }
    }
    if (!use.translucent)
        return true;
    job.alpha = true;
    const bool multiplied = ColourMultipliedByAlpha(source, job.path);
    if (!mask && !use.hidden && !multiplied)
        return true; // enlarged as it is

    // The toolkit's image shares its pixels between copies of it.
    const bool shared = source.GetRefData()->GetRefCount() > 1;
    if (shared) {
        job.prepared = CopyOfPixels(source);
        if (!job.prepared.IsOk())
            return false;
    }
    wxImage& own = *job.Pixels();
    if (mask) {
        unsigned char* alpha =
            own.HasAlpha() ? own.GetAlpha() : static_cast<unsigned char*>(std::malloc(count));
        if (alpha == nullptr)
            return false;
        const bool fresh = !own.HasAlpha();
        for (std::size_t i = 0; i < count; ++i) {
            if (masked(i))
                alpha[i] = 0;
            else if (fresh)
                alpha[i] = 255;
        }
        if (fresh)
            own.SetAlpha(alpha); // the image frees it
        own.SetMask(false);
    }
    if (multiplied)
        DivideByAlpha(own.GetData(), own.GetAlpha(), count);
    return FillHiddenColour(own.GetData(), own.GetAlpha(), std::uint32_t(w), std::uint32_t(h),
                            job.abort) ||
           IsCancelled(job.abort);
}

bool EnlargeAndSave(wxImage& source, const wxFileName& input, const wxFileName& output,
                    int exponent, CancelFlag* abort, JobPanel* panel, wxArrayString& failures,
                    wxArrayString* withoutMetadata, wxFileName* written)
{
    FileJob job{source, input,    output,          exponent, abort,
                panel,  failures, withoutMetadata, written,  input.GetFullPath()};
    job.claimed.paths.push_back(output.GetFullPath());

    const bool loaded = source.IsOk();
    job.ow = loaded ? std::uint64_t(source.GetWidth()) << exponent : 0;
    job.oh = loaded ? std::uint64_t(source.GetHeight()) << exponent : 0;

    // The writer is found as the save will find it: by the lower-case
    // extension.
    const wxImageHandler* writer = wxImage::FindHandler(output.GetExt().Lower(), wxBITMAP_TYPE_ANY);
    job.jpeg = writer != nullptr && writer->GetType() == wxBITMAP_TYPE_JPEG;
    const bool webp = writer != nullptr && writer->GetType() == kWebpBitmapType;
    RowFileFormat rowFormat = RowFileFormat::png;
    const bool byRows = RowFormatOf(writer, rowFormat);
    const bool fitsImage = job.ow * job.oh <= imagePixelLimit.load();
    // Whole planes where the window shows the picture growing pass by pass.
    const bool growing = panel != nullptr && panel->PreviewEnabled() && fitsImage;

    // An output its format cannot hold would fail only at the save, after
    // all the work; say so before any of it. The toolkit's writers take one
    // toolkit image at most.
    const std::uint64_t longestSide = job.jpeg ? kMaxJpegSide : webp ? kMaxWebpSide : UINT64_MAX;
    const bool holds = byRows ? RowFileWriter::Holds(rowFormat, job.ow, job.oh) : fitsImage;

    bool result = false;
    if (!loaded) {
        failures.Add(FailureLine(_("%s - Out of memory"), job.path));
    } else if (job.ow > longestSide || job.oh > longestSide || !holds || NameTooLong(output)) {
        failures.Add(job.path + " - Saving failed.");
    } else if (!PrepareAlpha(job, OutputTakesAlpha(writer))) {
        failures.Add(FailureLine(_("%s - Out of memory"), job.path));
    } else if (byRows && !growing) {
        result = EnlargeIntoFile(job, rowFormat);
    } else {
        result = EnlargeIntoImage(job);
    }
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
    // The job's own reference: the caller's pixels are never changed.
    wxImage own = source;
    return EnlargeAndSave(own, input, output, exponent, abort, panel, failures, withoutMetadata,
                          written);
}

} // namespace quillon
