#include "ui/panel/PictureLoad.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "batch/ReducedLoad.h"
#include "batch/StraightAlpha.h"
#include "batch/input/InputCheck.h"
#include "batch/input/Limits.h"

namespace quillon {

namespace {

// A file stream whose reads fail once `stop` is set: the toolkit's loaders
// cannot be interrupted otherwise, and a large picture takes seconds.
class StoppableFileStream : public wxFFileInputStream {
public:
    StoppableFileStream(const wxString& path, const std::atomic<bool>& stop)
        : wxFFileInputStream(path), stop(stop)
    {
    }

protected:
    size_t OnSysRead(void* buffer, size_t size) override
    {
        if (stop.load(std::memory_order_relaxed)) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        return wxFFileInputStream::OnSysRead(buffer, size);
    }

private:
    const std::atomic<bool>& stop;
};

} // namespace

bool LoadPictureToShow(const wxString& path, const std::atomic<bool>& stop, wxImage& image,
                       std::uint32_t& shrink, wxString& why)
{
    image.Destroy();
    shrink = 1;
    wxLogNull quiet; // the line in the window says it; no box from this thread
    if (!wxFileName::Exists(path)) {
        why = _("The file is missing.");
        return false;
    }
    // Only a regular file is opened: a FIFO would block the open.
    if (!wxFileName::FileExists(path)) {
        why = _("It is not a file.");
        return false;
    }
    ReducedPicture reduced;
    auto showReduced = [&] {
        if (!LoadReduced(path, stop, reduced, why))
            return false;
        image = reduced.image;
        shrink = reduced.factor;
        return true;
    };
    // Beyond the output limit only a reduced picture can be had; the reduced
    // loader's line says why it cannot.
    std::uint64_t width = 0, height = 0;
    const bool reducible = ReadReducibleSize(path, width, height);
    if (reducible && width * height > kMaxOutputPixels)
        return showReduced();
    {
        StoppableFileStream stream(path, stop);
        if (!stream.IsOk()) {
            why = _("The file cannot be opened.");
            return false;
        }
        if (LoadInputImage(stream, image, PictureLimit::output) && !stop.load()) {
            KeepStoredColour(image, path);
            return true;
        }
    }
    image.Destroy();
    // Within the limit, but not to be had whole: reduced, if it can be; if
    // not, the line says what the whole load could not tell apart.
    if (reducible && !stop.load() && showReduced())
        return true;
    why = _("It is damaged, in a format Quillon cannot read, or too large for the memory "
            "available.");
    return false;
}

} // namespace quillon
