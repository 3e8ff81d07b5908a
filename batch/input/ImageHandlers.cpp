/*
 * Registers the toolkit's handlers, then WebP and HEIF where no handler of that type is found;
 * wxImage owns the added objects.
 */
#include "batch/input/ImageHandlers.h"

#include <wx/image.h>

#include "batch/input/HeifHandler.h"
#include "batch/input/WebpHandler.h"

namespace quillon {

void InstallImageHandlers()
{
    wxInitAllImageHandlers();
    if (wxImage::FindHandler(kWebpBitmapType) == nullptr)
        wxImage::AddHandler(new WebpHandler);
    if (wxImage::FindHandler(kHeifBitmapType) == nullptr)
        wxImage::AddHandler(new HeifHandler);
}

} // namespace quillon
