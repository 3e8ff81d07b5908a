#include "ui/shell/Quillon.h"

#include <csignal>

#include <wx/image.h>

#include "batch/FileSystemName.h"
#include "batch/input/ImageHandlers.h"
#include "ui/panel/MyDialog.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/SettingsStore.h"

namespace quillon {

// Mouse events do not travel up the window hierarchy; one that its window
// leaves alone ends up here, from whichever window it came.
// clang-format off
wxBEGIN_EVENT_TABLE(Quillon, wxApp)
    EVT_MOUSEWHEEL(Quillon::OnMouseWheel)
    EVT_MOTION(Quillon::OnMouseMotion)
wxEND_EVENT_TABLE()
    // clang-format on

    void Quillon::PrepareToolkit()
{
    // Files whose names are not UTF-8 can be added, enlarged and shown.
    UseLosslessFileNames();
    InstallImageHandlers();
    wxTheApp->SetVendorName("Corvane");
    wxTheApp->SetAppName("Quillon");
    InstallSettingsStore();
}

bool Quillon::OnInit()
{
    // Past a file size limit a write fails (EFBIG) and the file gets its
    // line, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    PrepareToolkit();
    MyFrame* frame = CreateMainFrame();
    SetPanel(frame->Panel());
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}

int Quillon::OnExit()
{
    return wxApp::OnExit();
}

void Quillon::OnMouseWheel(wxMouseEvent& event)
{
    if (panel)
        panel->OnMouseWheel(event);
    event.Skip();
}

void Quillon::OnMouseMotion(wxMouseEvent& event)
{
    if (panel)
        panel->OnMouseMotion(event);
    event.Skip();
}

} // namespace quillon
