// Feeds arbitrary bytes to the input loader (every handler that recognises
// them, each behind its load budget) and to the budget parser of every
// handler type whether or not the handler recognises the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "batch/input/ImageHandlers.h"
#include "batch/input/InputCheck.h"
#include "batch/input/LoadBudget.h"

namespace {

// A toolkit assertion reached from file contents is a finding, not a dialog.
void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg)
{
    std::fprintf(stderr, "wx assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!wxInitialize())
        std::abort();
    wxSetAssertHandler(AbortOnAssert);
    quillon::InstallImageHandlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    wxLogNull quiet;
    {
        wxMemoryInputStream stream(data, size);
        wxImage image;
        if (quillon::LoadInputImage(stream, image) &&
            !quillon::PictureWithinBudget(image.GetWidth(), image.GetHeight()))
            std::abort(); // loaded something the budget should have refused
    }
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node;
         node = node->GetNext()) {
        const auto* handler = static_cast<const wxImageHandler*>(node->GetData());
        wxMemoryInputStream stream(data, size);
        const wxFileOffset before = stream.TellI();
        quillon::WithinLoadBudget(stream, handler->GetType());
        if (stream.TellI() != before)
            std::abort(); // the position must come back
    }
    return 0;
}
