#include "batch/input/InputCheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "batch/input/FormatChecks.h"
#include "batch/input/LoadBudget.h"

namespace quillon {

namespace {

// Whether the address space for `bytes` (and a margin for what the loader
// allocates besides) is there now. The toolkit's loaders do not check every
// allocation (TGA's alpha plane is written through whatever malloc gave), so
// under a memory cap a file that does not fit must fail before its loader
// starts. The mapping is released at once and never touched, so it costs no
// memory.
bool AddressSpaceFor(std::uint64_t bytes)
{
    const std::uint64_t margin = bytes / 4 + (std::uint64_t(16) << 20);
    if (bytes > SIZE_MAX - margin)
        return false;
    const std::size_t size = std::size_t(bytes + margin);
    void* probe = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    ::munmap(probe, size);
    return true;
}

// Whether `handler` recognises the bytes at the stream's position, leaving
// the stream where it was. The toolkit's PNM probe recurses once for every
// leading comment line and runs out of stack on a file of them, whatever
// its name, so PNM is recognised here.
bool Recognises(wxImageHandler& handler, wxInputStream& stream)
{
    if (handler.GetType() == wxBITMAP_TYPE_PNM)
        return input::IsPnm(stream);
    return handler.CanRead(stream);
}

// Loads with the toolkit's `handler` only what its check lets through, and
// only when the memory it will take is there; PNM, JPEG, IFF and XPM are
// read by the input library itself (FormatChecks.h says why).
bool LoadWith(wxImageHandler& handler, wxInputStream& stream, wxImage& image,
              std::uint64_t maxPixels)
{
    switch (handler.GetType()) {
    case wxBITMAP_TYPE_PNM:
        return input::LoadPnm(stream, image, maxPixels);
    case wxBITMAP_TYPE_JPEG:
        return input::LoadJpeg(stream, image, maxPixels);
    case wxBITMAP_TYPE_IFF:
        return input::LoadIff(stream, image, maxPixels);
    case wxBITMAP_TYPE_XPM:
        return input::LoadXpm(stream, image, maxPixels);
    default:
        break;
    }
    input::Tally tally(maxPixels);
    return input::TallyLoad(stream, handler.GetType(), tally) && AddressSpaceFor(tally.bytes) &&
           handler.LoadFile(&image, stream, false, -1);
}

} // namespace

// What wxImage::LoadFile(path, wxBITMAP_TYPE_ANY) does: each handler in turn
// that recognises the contents tries to load the first image. It is done by
// hand to call the handlers non-verbosely, to ask what the header claims
// before the loader allocates it, and to read the families the toolkit's
// loaders cannot be trusted with.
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
        if (!Recognises(*handler, stream))
            continue;
        // Over budget counts as unreadable for this handler; another one
        // that recognises the bytes gets its own check. Running out of
        // memory inside a loader (the toolkit's allocate with new) is a
        // file that cannot be loaded, like any other.
        bool loaded = false;
        try {
            loaded = LoadWith(*handler, stream, image, maxPixels) && image.IsOk();
        } catch (const std::bad_alloc&) {
            loaded = false;
        }
        if (loaded)
            return true;
        image.Destroy();
        stream.SeekI(start);
    }
    return false;
}

bool LoadInputImage(const wxString& path, wxImage& image, PictureLimit limit)
{
    image.Destroy();
    // Opening a FIFO for reading waits for a writer, and a device may never
    // end, so only regular files (or links to them) reach the loader.
    const int fd = path.empty() ? -1 : OpenRegularFile(path.fn_str());
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    wxLogNull quiet; // an unreadable file is only a refusal
    // Buffered by stdio, as the toolkit's own file loading is: some readers
    // (BMP) read a few bytes at a time. The stream closes the file.
    wxFFileInputStream stream(file);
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

int OpenRegularFile(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    ::close(fd);
    return -1;
}

bool RecognisedAsPicture(wxInputStream& stream)
{
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext())
        if (Recognises(*static_cast<wxImageHandler*>(node->GetData()), stream))
            return true;
    return false;
}

} // namespace quillon
