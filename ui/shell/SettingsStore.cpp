/*
 * Derives the settings file's path from the application object's names and makes that file the
 * default configuration, which other code then reaches through wxConfigBase::Get.
 */
#include "ui/shell/SettingsStore.h"

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

namespace quillon {

wxString SettingsFilePath()
{
    wxStandardPaths& paths = wxStandardPaths::Get();
    // The layout must be chosen before the directory is asked for; the classic layout would give
    // the home directory itself.
    paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
    wxFileName file(paths.GetUserConfigDir(), wxTheApp->GetAppName() + ".conf");
    file.AppendDir(wxTheApp->GetVendorName());
    return file.GetFullPath();
}

void InstallSettingsStore()
{
    const wxString path = SettingsFilePath();
    // The full flag creates missing parent directories too and accepts a directory that already
    // exists.
    wxFileName::Mkdir(wxFileName(path).GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Set returns the previous default object, now owned by the caller, so it is deleted here; on
    // a first call that may be null, which delete ignores.
    delete wxConfigBase::Set(new wxFileConfig(wxTheApp->GetAppName(), wxTheApp->GetVendorName(),
                                              path, wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
}

} // namespace quillon
