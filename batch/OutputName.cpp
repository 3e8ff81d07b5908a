#include "batch/OutputName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <wx/image.h>

namespace quillon {

wxString OutputExtension(const wxString& inputExtension)
{
    if (inputExtension.empty())
        return "png";
    const wxImageHandler* handler = wxImage::FindHandler(inputExtension.Lower(), wxBITMAP_TYPE_ANY);
    if (handler == nullptr)
        return "png";
    switch (handler->GetType()) {
    case wxBITMAP_TYPE_GIF: // saves only paletted images of 256 colours or fewer
    case wxBITMAP_TYPE_IFF: // read-only
    case wxBITMAP_TYPE_ANI: // read-only
        return "png";
    default:
        return inputExtension;
    }
}

wxFileName ChooseOutputName(const wxString& outputDir, const wxFileName& input, int factor)
{
    const wxString ext = OutputExtension(input.GetExt());
    const wxString stem =
        outputDir + "/" + input.GetName() + " - " + wxString::Format("%d", factor) + " ";
    for (unsigned long k = 1;; ++k) {
        const wxString candidate = stem + wxString::Format("%lu", k) + "." + ext;
        // Creating the name exclusively claims it against every other writer,
        // other programs and runs included; O_NOFOLLOW makes a dangling link
        // count as taken instead of being followed.
        const int fd =
            ::open(candidate.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return wxFileName(candidate);
        }
        if (errno == EEXIST)
            continue;
        // The directory refuses new files (no permission, no space, a name
        // too long): the name stays unclaimed and its save fails, with the
        // file's line, without touching anything.
        return wxFileName(candidate);
    }
}

} // namespace quillon
