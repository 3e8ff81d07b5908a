// Starts the real main window, adds the pictures named on the command line
// through the add-files path, optionally opens the first one in the preview
// (as a double click does) and writes a PNG of the window. Used by
// scripts/screenshot.sh to look at the window as a person would.
//
//   quillon-screenshot OUT.png [--open-first] [--dialogs] [PICTURE...]
//
// With --dialogs the About box and the target resolution dialog are written
// too, as OUT-about.png and OUT-dpi.png.
#include <cstdio>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "ui/panel/MyDialog.h"
#include "ui/shell/Dialogs.h"
#include "ui/shell/Dialogs.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/Quillon.h"

namespace {

void PumpFor(int ms)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (wxGetLocalTimeMillis() < end) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(10);
    }
}

class ScreenshotApp : public quillon::Quillon {
public:
    bool OnInit() override
    {
        if (argc < 2) {
            std::fputs("usage: quillon-screenshot OUT.png [--open-first] [PICTURE...]\n", stderr);
            return false;
        }
        PrepareToolkit();
        frame = quillon::CreateMainFrame();
        SetPanel(frame->Panel());
        frame->Show(true);
        SetTopWindow(frame);
        output = argv[1];
        for (int i = 2; i < argc; ++i) {
            if (argv[i] == "--open-first")
                openFirst = true;
            else if (argv[i] == "--dialogs")
                dialogs = true;
            else
                pictures.Add(wxFileName(argv[i]).GetAbsolutePath());
        }
        CallAfter([this] { Shoot(); });
        return true;
    }

private:
    void Shoot()
    {
        quillon::MyDialog* panel = frame->Panel();
        PumpFor(300);
        panel->StartAddFiles(pictures);
        while (panel->adding.load() > 0)
            PumpFor(50);
        PumpFor(300);
        wxTreeItemIdValue cookie;
        const wxTreeItemId first = panel->inputList->GetFirstChild(panel->rootItem, cookie);
        if (openFirst && first.IsOk()) {
            panel->inputList->SelectItem(first);
            wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, panel->inputList, first);
            panel->inputList->GetEventHandler()->ProcessEvent(activate);
        }
        PumpFor(500);

        bool saved = Capture(frame, output);
        if (dialogs) {
            const wxString stem = output.BeforeLast('.');
            quillon::About about(frame, 10017, _("About Quillon..."), wxDefaultPosition,
                                 wxSize(500, 300), wxDEFAULT_DIALOG_STYLE);
            saved = CaptureModal(&about, stem + "-about.png") && saved;
            quillon::TargetDPI dpi(frame, 10015, _("Quillon"), wxDefaultPosition, wxSize(400, 300),
                                   wxDEFAULT_DIALOG_STYLE);
            dpi.spin->SetValue(frame->Panel()->targetDpi.load());
            saved = CaptureModal(&dpi, stem + "-dpi.png") && saved;
        }
        exitCode = saved ? 0 : 1;
        frame->Destroy();
    }

    // A dialog as it is on screen while it runs modally, as it does for real.
    // The toolkit's screen device misses dialogs on GTK, so the X server is
    // asked through ImageMagick's import instead.
    static bool CaptureModal(wxDialog* dialog, const wxString& path)
    {
        bool saved = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            const wxPoint origin = dialog->ClientToScreen(wxPoint(0, 0)) - dialog->GetClientAreaOrigin();
            const wxSize size = dialog->GetSize();
            const wxString command = wxString::Format(
                "import-im6.q16 -window root -crop %dx%d+%d+%d +repage \"%s\"", size.x, size.y,
                origin.x, origin.y, path);
            saved = wxExecute(command, wxEXEC_SYNC) == 0;
            std::printf(saved ? "Wrote %s\n" : "Could not write %s\n", path.utf8_str().data());
            dialog->EndModal(wxID_CANCEL);
        });
        timer.StartOnce(800);
        dialog->ShowModal();
        return saved;
    }

    // A window as it is on screen (a frame with its menu bar).
    static bool Capture(wxWindow* window, const wxString& path)
    {
        const wxRect area(window->GetScreenPosition(), window->GetSize());
        wxBitmap shot(area.width, area.height);
        {
            wxScreenDC screen;
            wxMemoryDC memory(shot);
            memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
        }
        const bool saved = shot.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
        std::printf(saved ? "Wrote %s\n" : "Could not write %s\n", path.utf8_str().data());
        return saved;
    }

    int OnRun() override
    {
        Quillon::OnRun();
        return exitCode;
    }

    quillon::MyFrame* frame = nullptr;
    wxString output;
    wxArrayString pictures;
    bool openFirst = false;
    bool dialogs = false;
    int exitCode = 1;
};

} // namespace

wxIMPLEMENT_APP(ScreenshotApp);
