#include "batch/input/InputCheck.h"

#include <sys/stat.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "batch/input/FormatChecks.h"
#include "batch/input/LoadBudget.h"

namespace quillon {

namespace {

// Opening a FIFO for reading waits for a writer, and a device may never end,
// so only regular files (or links to them) are handed to the loader.
bool IsRegularFile(const wxString& path)
{
    if (path.empty())
        return false;
    struct stat st;
    return ::stat(path.fn_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// What wxImage::LoadFile(path, wxBITMAP_TYPE_ANY) does: each handler in turn
// that recognises the contents tries to load the first image. It is done by
// hand to call the handlers non-verbosely (libjpeg otherwise writes its
// complaints about a broken file straight to stderr, past wxLogNull), and to
// ask what the header claims before the loader allocates it.
bool LoadInputImage(wxInputStream& stream, wxImage& image, PictureLimit limit)
{
    const std::uint64_t maxPixels =
        limit == PictureLimit::output ? kMaxOutputPixels : kMaxInputPixels;
    image.Destroy();
    wxLogNull quiet; // the refusal line says it all
    if (!stream.IsOk() || !stream.IsSeekable())
        return false;
    const wxFileOffset start = stream.TellI();
    if (start == wxInvalidOffset)
        return false;
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        wxImageHandler* handler = static_cast<wxImageHandler*>(node->GetData());
        if (!handler->CanRead(stream)) // leaves the stream where it was
            continue;
        // Over budget counts as unreadable for this handler; another one
        // that recognises the bytes gets its own check. XPM text is handed
        // over in a form its reader copies safely (input::LoadXpm).
        const bool loaded = handler->GetType() == wxBITMAP_TYPE_XPM
                                ? input::LoadXpm(*handler, stream, image, maxPixels)
                                : WithinLoadBudget(stream, handler->GetType(), maxPixels) &&
                                      handler->LoadFile(&image, stream, false, -1);
        if (loaded && image.IsOk())
            return true;
        image.Destroy();
        stream.SeekI(start);
    }
    return false;
}

bool LoadInputImage(const wxString& path, wxImage& image, PictureLimit limit)
{
    image.Destroy();
    if (!IsRegularFile(path))
        return false;
    wxLogNull quiet; // an unreadable file is only a refusal
    // Buffered by stdio, as the toolkit's own file loading is: some readers
    // (BMP) read a few bytes at a time.
    wxFFileInputStream stream(path);
    return stream.IsOk() && LoadInputImage(stream, image, limit);
}

bool CheckInput(const wxString& path, wxString& refusal, wxImage* loaded)
{
    wxImage image;
    if (LoadInputImage(path, image)) {
        refusal.clear();
        if (loaded != nullptr)
            *loaded = image;
        return true;
    }
    refusal = path + " - Could not load file.";
    return false;
}

} // namespace quillon
