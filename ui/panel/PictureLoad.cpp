#include "ui/panel/PictureLoad.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "batch/input/InputCheck.h"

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
                       wxString& why)
{
    image.Destroy();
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
    StoppableFileStream stream(path, stop);
    if (!stream.IsOk()) {
        why = _("The file cannot be opened.");
        return false;
    }
    if (LoadInputImage(stream, image, PictureLimit::output) && !stop.load())
        return true;
    image.Destroy();
    why = _("It is damaged, in a format Quillon cannot read, or too large for the memory "
            "available.");
    return false;
}

} // namespace quillon
