// Starts the real main window, adds the pictures named on the command line
// through the add-files path, optionally opens the first one in the preview
// (as a double click does) and writes a PNG of the window. Used by
// scripts/screenshot.sh to look at the window as a person would.
//
//   quillon-screenshot OUT.png [--open-first] [PICTURE...]
#include <cstdio>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "ui/panel/MyDialog.h"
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

        // The frame as it is on screen, menu bar included.
        const wxRect area(frame->GetScreenPosition(), frame->GetSize());
        wxBitmap shot(area.width, area.height);
        {
            wxScreenDC screen;
            wxMemoryDC memory(shot);
            memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
        }
        const bool saved = shot.ConvertToImage().SaveFile(output, wxBITMAP_TYPE_PNG);
        std::printf(saved ? "Wrote %s\n" : "Could not write %s\n", output.utf8_str().data());
        exitCode = saved ? 0 : 1;
        frame->Destroy();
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
    int exitCode = 1;
};

} // namespace

wxIMPLEMENT_APP(ScreenshotApp);
