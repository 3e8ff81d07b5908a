#include "batch/OutputName.h"

#include <wx/image.h>

#include "batch/SafeSave.h"
#include "batch/input/HeifHandler.h"
#include "batch/input/WebpHandler.h"

namespace quillon {

namespace {

// The first name of the series "<stem><k>.<ext>" from k = `first` on that
// can be claimed; the first free one, unclaimed, when the directory refuses.
wxFileName ClaimFirstFree(const wxString& stem, const wxString& ext, unsigned long first)
{
    for (unsigned long k = first;; ++k) {
        const wxString candidate = stem + wxString::Format("%lu", k) + "." + ext;
        switch (ClaimOutputName(candidate)) {
        case ClaimResult::Claimed:
            return wxFileName(candidate);
        case ClaimResult::Taken:
            continue;
        case ClaimResult::Refused:
            // No permission, no space, no such directory: the name stays
            // unclaimed and its save fails, with the file's line, without
            // touching anything.
            return wxFileName(candidate);
        }
    }
}

} // namespace

wxString OutputExtension(const wxString& inputExtension, OutputFormat format)
{
    const wxImageHandler* handler =
        inputExtension.empty() ? nullptr
                               : wxImage::FindHandler(inputExtension.Lower(), wxBITMAP_TYPE_ANY);
    const wxBitmapType inputType = handler != nullptr ? handler->GetType() : wxBITMAP_TYPE_INVALID;
    if (format != OutputFormat::Same) {
        const wxBitmapType chosen = format == OutputFormat::Png    ? wxBITMAP_TYPE_PNG
                                    : format == OutputFormat::Jpeg ? wxBITMAP_TYPE_JPEG
                                    : format == OutputFormat::Tiff ? wxBITMAP_TYPE_TIFF
                                                                   : kWebpBitmapType;
        return chosen == inputType ? inputExtension : wxString(OutputFormatWord(format));
    }
    switch (inputType) {
    case wxBITMAP_TYPE_INVALID: // no extension, or none the toolkit knows
    case wxBITMAP_TYPE_GIF:     // saves only paletted images of 256 colours or fewer
    case wxBITMAP_TYPE_IFF:     // read-only
    case wxBITMAP_TYPE_ANI:     // read-only
    case wxBITMAP_TYPE_ICO:     // at most 256 pixels a side
    case wxBITMAP_TYPE_CUR:
        return "png";
    default:
        // HEIF and AVIF are read only; their photos become JPEG.
        return inputType == kHeifBitmapType ? wxString("jpg") : inputExtension;
    }
}

int JpegQuality(const wxImage& input)
{
    return input.HasOption(kHeifInputOption) ? kHeifJpegQuality : kJpegQuality;
}

wxFileName ChooseOutputName(const wxString& outputDir, const wxFileName& input, int factor,
                            OutputFormat format)
{
    const wxString stem =
        outputDir + "/" + input.GetName() + " - " + wxString::Format("%d", factor) + " ";
    return ClaimFirstFree(stem, OutputExtension(input.GetExt(), format), 1);
}

wxFileName ChooseNextOutputName(const wxFileName& taken)
{
    // "<name> - <factor> <k>": the number is what follows the last space. A
    // name of no series starts one: "<name> 2", "<name> 3" and so on.
    const wxString name = taken.GetName();
    const int space = name.Find(' ', true);
    unsigned long k = 0;
    if (space != wxNOT_FOUND && name.Mid(space + 1).ToULong(&k))
        return ClaimFirstFree(taken.GetPathWithSep() + name.Left(space + 1), taken.GetExt(), k + 1);
    return ClaimFirstFree(taken.GetPathWithSep() + name + " ", taken.GetExt(), 2);
}

} // namespace quillon
