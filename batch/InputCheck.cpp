#include "batch/InputCheck.h"

#include <sys/stat.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>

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

// What wxImage::LoadFile(path, wxBITMAP_TYPE_ANY) does: each handler in turn
// that recognises the contents tries to load the first image. It is done by
// hand only to call the handlers non-verbosely: libjpeg otherwise writes its
// complaints about a broken file straight to stderr, past wxLogNull.
bool LoadQuietly(const wxString& path, wxImage& image)
{
    wxLogNull quiet; // the refusal line says it all
    // Buffered by stdio, as the toolkit's own file loading is: some readers
    // (BMP) read a few bytes at a time.
    wxFFileInputStream stream(path);
    if (!stream.IsOk())
        return false;
    const wxFileOffset start = stream.TellI();
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        wxImageHandler* handler = static_cast<wxImageHandler*>(node->GetData());
        if (!handler->CanRead(stream)) // leaves the stream where it was
            continue;
        if (handler->LoadFile(&image, stream, false, -1) && image.IsOk())
            return true;
        image.Destroy();
        stream.SeekI(start);
    }
    return false;
}

} // namespace

bool LoadInputImage(const wxString& path, wxImage& image)
{
    image.Destroy();
    return IsRegularFile(path) && LoadQuietly(path, image);
}

bool CheckInput(const wxString& path, wxString& refusal)
{
    wxImage image;
    if (LoadInputImage(path, image)) {
        refusal.clear();
        return true;
    }
    refusal = path + " - Could not load file.";
    return false;
}

} // namespace quillon
