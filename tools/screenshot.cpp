// Starts the real main window, adds the pictures named on the command line
// through the add-files path, optionally opens the first one in the preview
// (as a double click does) and writes a PNG of the window. Used by
// scripts/screenshot.sh to look at the window as a person would.
//
//   quillon-screenshot OUT.png [--open-first] [--tooltip] [--dialogs] [--run]
//                      [--preview-states] [--menu] [PICTURE...]
//
// With --dialogs the About box and the target resolution dialog are written
// too, as OUT-about.png and OUT-dpi.png; with --run the window is also shot
// in the middle of a batch run at 16x, as OUT-run.png (the outputs go to a
// folder "out" in the working directory), and once that run is cancelled, as
// OUT-cancelled.png; with --tooltip the window with the first entry's
// information text showing, as OUT-tooltip.png. With --preview-states the
// preview is shot while a large picture loads (OUT-loading.png), for a file
// that cannot be shown (OUT-cannot-show.png) and in the middle of a run with
// the live preview off (OUT-run-no-preview.png). With --menu the Options
// menu is opened from the keyboard, with its "Output format" submenu, as
// OUT-menu.png.
#include <cstdint>
#include <cstdio>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"
#include "ui/panel/PreviewCanvas.h"
#include "ui/shell/About.h"
#include "ui/shell/MyFrame.h"
#include "ui/shell/Quillon.h"
#include "ui/shell/TargetDPI.h"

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
            else if (argv[i] == "--run")
                run = true;
            else if (argv[i] == "--tooltip")
                tooltip = true;
            else if (argv[i] == "--preview-states")
                previewStates = true;
            else if (argv[i] == "--menu")
                menu = true;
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
        if (tooltip && first.IsOk()) {
            // The pointer rests on the first entry until its information
            // text shows; the shot is of the window with the text over it.
            wxRect entry;
            panel->inputList->GetBoundingRect(first, entry, true);
            wxUIActionSimulator mouse;
            mouse.MouseMove(panel->inputList->ClientToScreen(entry.GetPosition() +
                                                             wxPoint(10, entry.height / 2)));
            PumpFor(2500);
            saved = Capture(frame, output.BeforeLast('.') + "-tooltip.png") && saved;
            mouse.MouseMove(frame->GetScreenPosition() + wxPoint(600, 600));
            PumpFor(300);
        }
        const wxString stem = output.BeforeLast('.');
        if (menu) {
            // Alt+O opens Options, O its "Output format"; Escape twice
            // closes both again.
            wxUIActionSimulator keys;
            frame->Raise();
            PumpFor(200);
            keys.Char('o', wxMOD_ALT);
            PumpFor(600);
            keys.Char('o');
            PumpFor(800);
            saved = Capture(frame, stem + "-menu.png") && saved;
            keys.Char(WXK_ESCAPE);
            PumpFor(200);
            keys.Char(WXK_ESCAPE);
            PumpFor(300);
        }
        if (run) {
            saved = ShootRun(panel, stem + "-run.png", stem + "-cancelled.png") && saved;
        }
        if (previewStates) {
            // A picture far larger than any input, on disk in a few bytes: an
            // 8-bit run-length BMP whose data ends at once.
            const wxString big = wxGetCwd() + "/big - 16 1.bmp";
            WriteEmptyRunLengthBmp(big, 20000, 20000);
            panel->previewCanvas->OpenFile(big);
            PumpFor(150);
            saved = Capture(frame, stem + "-loading.png") && saved;
            while (panel->previewCanvas->IsLoading())
                PumpFor(50);
            wxRemoveFile(big);
            panel->previewCanvas->OpenFile(wxGetCwd() + "/gone - 4 1.png");
            while (panel->previewCanvas->IsLoading())
                PumpFor(50);
            PumpFor(300);
            saved = Capture(frame, stem + "-cannot-show.png") && saved;
            if (first.IsOk()) {
                wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, panel->inputList, first);
                panel->inputList->GetEventHandler()->ProcessEvent(activate);
                while (panel->previewCanvas->IsLoading())
                    PumpFor(50);
            }
            panel->previewEnabled = false;
            saved = ShootRun(panel, stem + "-run-no-preview.png", wxString()) && saved;
            panel->previewEnabled = true;
        }
        if (dialogs) {
            quillon::About about(frame, quillon::ids::kAboutDialog, _("About Quillon..."),
                                 wxDefaultPosition, wxSize(500, 300), wxDEFAULT_DIALOG_STYLE);
            saved = CaptureModal(&about, stem + "-about.png") && saved;
            quillon::TargetDPI dpi(frame, quillon::ids::kTargetDpiDialog, _("Quillon"),
                                   wxDefaultPosition, wxSize(400, 300), wxDEFAULT_DIALOG_STYLE);
            dpi.spin->SetValue(frame->Panel()->targetDpi.load());
            saved = CaptureModal(&dpi, stem + "-dpi.png") && saved;
        }
        exitCode = saved ? 0 : 1;
        frame->Destroy();
    }

    // Starts a run at 16x, shoots the window part way through the first
    // file's passes, cancels the run and, unless `cancelled` is empty, shoots
    // the window once it is idle again.
    bool ShootRun(quillon::MyDialog* panel, const wxString& during, const wxString& cancelled)
    {
        panel->outputDirText->SetValue(wxGetCwd() + "/out");
        wxFileName::Mkdir(panel->outputDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        panel->enlargementSlider->SetValue(4);
        wxCommandEvent moved(wxEVT_SLIDER, quillon::ids::kEnlargementSlider);
        panel->enlargementSlider->ProcessWindowEvent(moved);
        wxCommandEvent process(wxEVT_BUTTON, quillon::ids::kProcessButton);
        panel->processButton->ProcessWindowEvent(process);
        while (panel->running.load() && panel->fileGauge->GetValue() < 45)
            PumpFor(20);
        PumpFor(300);
        bool saved = Capture(frame, during);
        // The end-of-run box would wait for a click.
        struct AnswerBoxes : wxModalDialogHook {
            AnswerBoxes() { Register(); }
            ~AnswerBoxes() override { Unregister(); }
            int Enter(wxDialog*) override { return wxID_OK; }
            void Exit(wxDialog*) override {}
        } answer;
        wxCommandEvent cancel(wxEVT_BUTTON, quillon::ids::kProcessButton);
        panel->processButton->ProcessWindowEvent(cancel);
        while (panel->running.load())
            PumpFor(50);
        PumpFor(300);
        if (!cancelled.empty())
            saved = Capture(frame, cancelled) && saved;
        return saved;
    }

    static void WriteEmptyRunLengthBmp(const wxString& path, std::uint32_t width,
                                       std::uint32_t height)
    {
        unsigned char b[14 + 40 + 8 + 2] = {'B', 'M'};
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = static_cast<unsigned char>(v >> (8 * i));
        };
        put32(2, sizeof b);
        put32(10, 14 + 40 + 8);
        put32(14, 40);
        put32(18, width);
        put32(22, height);
        b[26] = 1;           // planes
        b[28] = 8;           // bits per pixel
        put32(30, 1);        // run-length, 8 bits
        put32(34, 2);        // data size
        put32(46, 2);        // colours used
        b[sizeof b - 1] = 1; // "0 1": the end of the picture
        wxFFile file(path, "wb");
        file.Write(b, sizeof b);
    }

    // A dialog as it is on screen while it runs modally, as it does for real.
    static bool CaptureModal(wxDialog* dialog, const wxString& path)
    {
        bool saved = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            saved = Capture(dialog, path);
            dialog->EndModal(wxID_CANCEL);
        });
        timer.StartOnce(800);
        dialog->ShowModal();
        return saved;
    }

    // A window as it is on screen (a frame with its menu bar). The toolkit's
    // screen device misses dialogs and later repaints on GTK, so the X server
    // is asked through ImageMagick's import instead. The windows stay enabled
    // meanwhile: a synchronous wxExecute would otherwise disable them all,
    // and the shot would show every control greyed out and the gauges empty.
    static bool Capture(wxWindow* window, const wxString& path)
    {
        // A dialog's reported position is the one it asked for, while GTK may
        // have put it elsewhere; its client origin is asked of the X server.
        const wxPoint origin = dynamic_cast<wxDialog*>(window) != nullptr
                                   ? window->ClientToScreen(wxPoint(0, 0))
                                   : window->GetScreenPosition();
        const wxSize size = window->GetSize();
        const wxString command =
            wxString::Format("import-im6.q16 -window root -crop %dx%d+%d+%d +repage \"%s\"", size.x,
                             size.y, origin.x, origin.y, path);
        const bool saved = wxExecute(command, wxEXEC_SYNC | wxEXEC_NODISABLE) == 0;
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
    bool run = false;
    bool tooltip = false;
    bool previewStates = false;
    bool menu = false;
    int exitCode = 1;
};

} // namespace

wxIMPLEMENT_APP(ScreenshotApp);
