/*
 * Moves the panel's choices between its controls, its fields and the wxConfig store. Loading fills
 * the output folder field only through the text control's change event, so the two agree; saving
 * then reads the fields, not the controls. The input folder has no field here: it is the process's
 * working directory, set on load and read back on save.
 */
#include "ui/panel/MyDialog.h"

#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include "ui/panel/OutputFormatSetting.h"

namespace quillon {

wxString MyDialog::DefaultDirectory()
{
    return wxStandardPaths::Get().GetDocumentsDir();
}

void MyDialog::LoadSettings()
{
    wxConfigBase* config = wxConfigBase::Get();
    const wxString fallback = DefaultDirectory();
    outputDirText->SetValue(config->Read("Dialog/OutDir", fallback)); // runs OnOutputDirChanged
    {
        wxLogNull quiet; // a folder that is gone keeps the current one
        wxSetWorkingDirectory(config->Read("Dialog/InDir", fallback));
    }
    targetDpi = static_cast<int>(config->ReadLong("Dialog/TargetDPI", 300));
    previewEnabled = config->ReadLong("Dialog/Preview", 1) != 0;
    outputFormat = ReadOutputFormat(*config);
}

void MyDialog::SaveSettings()
{
    wxConfigBase* config = wxConfigBase::Get();
    config->Write("Dialog/OutDir", outputDir);
    config->Write("Dialog/InDir", wxGetCwd());
    config->Write("Dialog/TargetDPI", targetDpi.load());
    config->Write("Dialog/Preview", previewEnabled ? 1 : 0);
    WriteOutputFormat(*config, outputFormat);
}

void MyDialog::OnEnlargementChanged(wxCommandEvent& event)
{
    // The slider holds an exponent: position 3 gives 1 << 3 = 8 and the label "8x".
    factor = 1 << enlargementSlider->GetValue();
    factorLabel->SetLabel(wxString::Format("%dx", factor));
    // Skip lets further handlers of this event run too; the handlers below do the same.
    event.Skip();
}

void MyDialog::OnOutputDirChanged(wxCommandEvent& event)
{
    outputDir = outputDirText->GetValue();
    outputDirText->SetToolTip(outputDir);
    event.Skip();
}

void MyDialog::ChooseOutputDir(wxCommandEvent& event)
{
    outputDir = outputDirText->GetValue();
    wxDirDialog dialog(this, "Choose output directory", outputDir,
                       wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxDD_NEW_DIR_BUTTON,
                       wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    // Cancelling leaves the text control as it was.
    if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
        outputDir = dialog.GetPath();
        outputDirText->SetValue(outputDir);
        outputDirText->SetToolTip(outputDir);
    }
    event.Skip();
}

} // namespace quillon
