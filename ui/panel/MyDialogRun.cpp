#include "ui/panel/MyDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "batch/BatchRun.h"
#include "ui/WindowIds.h"
#include "ui/panel/BatchThread.h"
#include "ui/panel/PanelHost.h"
#include "ui/panel/PreviewCanvas.h"

namespace quillon {

void MyDialog::OnProcess(wxCommandEvent& event)
{
    if (running.load()) {
        // Cancel: the current file stops at its next test, no other starts.
        RequestStop(stop, abort);
        processButton->SetLabel(_("Cancelling"));
        processButton->Disable();
        event.Skip();
        return;
    }
    outputDir = outputDirText->GetValue();
    if (!wxDirExists(outputDir)) {
        if (wxMessageDialog(this, "Output directory does not exist, create?", "Quillon",
                            wxYES_NO | wxICON_QUESTION)
                .ShowModal() != wxID_YES)
            return;
        bool made;
        {
            wxLogNull quiet; // the box below says it
            made = wxFileName::Mkdir(outputDir, 0777, wxPATH_MKDIR_FULL);
        }
        if (!made) {
            wxMessageDialog(this, "Output directory could not be created.", "Quillon",
                            wxOK | wxICON_ERROR)
                .ShowModal();
            return;
        }
    }
    abort = 0;
    stop = false;
    running = true;
    runFactor = factor;
    auto* thread = new BatchThread(this, outputDir, factor, outputFormat);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread; // a detached thread that never ran is not deleted for us
        running = false;
        wxMessageDialog(this,
                        _("The files could not be processed: the system refused to start a "
                          "new thread. Close some programs and try again."),
                        "Error", wxOK | wxICON_ERROR)
            .ShowModal();
    }
    event.Skip();
}

void MyDialog::ShowRunning()
{
    processButton->SetLabel(_("Cancel"));
    processButton->SetToolTip(_("Stop enlarging"));
    for (int id : ids::kRunLockedControls)
        FindWindow(id)->Disable();
    if (host != nullptr)
        host->EnableMenus(false);
    Refresh(false);
}

void MyDialog::ShowIdle()
{
    processButton->SetLabel(_("Process"));
    processButton->SetToolTip(_("Process all of the files in the input list"));
    for (int id : ids::kRunLockedControls)
        FindWindow(id)->Enable();
    processButton->Enable();
    if (host != nullptr)
        host->EnableMenus(true);
    Refresh(false);
}

std::vector<wxFileName> MyDialog::StartRun()
{
    runEntries.clear();
    runEnded = 0;
    std::vector<wxFileName> files;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = inputList->GetFirstChild(rootItem, cookie); item.IsOk();
         item = inputList->GetNextChild(rootItem, cookie)) {
        const auto* record = static_cast<MyTreeItemData*>(inputList->GetItemData(item));
        if (record == nullptr)
            continue;
        runEntries.push_back(
            {item, wxTreeItemId(), wxString(), record->width, record->height, record->imageIndex});
        files.push_back(record->fileName);
    }
    ShowRunning();
    totalGauge->SetRange(files.empty() ? 1 : int(files.size()));
    totalGauge->SetValue(0);
    return files;
}

wxTreeItemId MyDialog::AddOutputEntry(std::size_t index, const wxFileName& output)
{
    RunEntry& entry = runEntries.at(index);
    entry.outputName = output.GetFullName();
    entry.output = AppendEntry(entry.input, "Creating file " + entry.outputName,
                               new MyTreeItemData(output, entry.width * runFactor,
                                                  entry.height * runFactor, entry.imageIndex));
    return entry.output;
}

void MyDialog::EndOutputEntry(std::size_t index, bool written, const wxFileName& output)
{
    totalGauge->SetValue(++runEnded);
    if (!written)
        previewCanvas->DropSharedImage(); // its picture goes with it
    RunEntry& entry = runEntries.at(index);
    if (!entry.output.IsOk())
        return;
    if (written) {
        // Another program may have taken the announced name meanwhile.
        inputList->SetItemText(entry.output, output.GetFullName());
        previewCanvas->RenamePicture(entry.outputName, output.GetFullName());
        static_cast<MyTreeItemData*>(inputList->GetItemData(entry.output))->fileName = output;
    } else
        inputList->Delete(entry.output); // nothing was left under its name
    entry.output = wxTreeItemId();
}

void MyDialog::EndRun(const wxString& report)
{
    // One step on the GUI thread: a cancel click cannot fall between the
    // idle state and the cleared flag (it would find the run still going and
    // leave the button disabled for good), and the batch thread touches the
    // panel no more once the window is free to close.
    ShowIdle();
    previewCanvas->DropSharedImage(); // in case its file never ended
    fileGauge->SetValue(0);
    totalGauge->SetValue(0);
    PostRefresh();
    if (!report.empty())
        PostError(report);
    runEntries.clear();
    running = false;
}

void MyDialog::SetFileProgress(int value)
{
    // Tiny pictures step past 100 while joining; the gauge must not.
    CallAfter([this, value] { fileGauge->SetValue(std::clamp(value, 0, fileGauge->GetRange())); });
}

void MyDialog::ShowPreview(const wxImage&)
{
    // The canvas reads this picture through its guard; it only needs to know
    // that it is filled. A picture shown after a cancel may be cut short (a
    // join stopped half-way); the canvas keeps what it shows instead.
    if (IsCancelled(&abort))
        return;
    CallAfter([this] { previewCanvas->FrameFilled(); });
}

wxString MyDialog::CurrentOutputName() const
{
    // Files are made one at a time: the one being made has its entry.
    for (const RunEntry& entry : runEntries)
        if (entry.output.IsOk())
            return entry.outputName;
    return wxString();
}

void MyDialog::ShowPicture(std::shared_ptr<SharedPicture> picture, std::uint32_t shrink)
{
    // Held back by the canvas until it is filled: it starts black.
    CallAfter([this, picture, shrink] {
        previewCanvas->SetSharedImage(picture, shrink, CurrentOutputName());
    });
}

void MyDialog::KeepPicture(std::unique_ptr<wxImage> picture, std::uint32_t shrink)
{
    // A raw pointer crosses over, so the image's last reference is dropped on
    // the GUI thread, never on this one.
    wxImage* handed = picture.release();
    CallAfter([this, handed, shrink] {
        std::unique_ptr<wxImage> owned(handed);
        previewCanvas->SetImage(owned.get(), shrink, CurrentOutputName());
    });
}

} // namespace quillon
