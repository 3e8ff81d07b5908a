#include "batch/OutputName.h"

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

wxFileName ChooseOutputName(const wxString& outputDir, const wxFileName& input,
                            int factor)
{
    const wxString ext = OutputExtension(input.GetExt());
    const wxString stem = outputDir + "/" + input.GetName() + " - " +
                          wxString::Format("%d", factor) + " ";
    for (unsigned long k = 1;; ++k) {
        const wxString candidate = stem + wxString::Format("%lu", k) + "." + ext;
        if (!wxFileName::Exists(candidate, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW))
            return wxFileName(candidate);
    }
}

} // namespace quillon
