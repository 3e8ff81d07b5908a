#include "ui/shell/UserManual.h"

#include <memory>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mimetype.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace quillon {

wxString ExecutableDir()
{
    // The toolkit reads /proc/self/exe, which names the real file behind any
    // symbolic link the program was started through.
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

void OpenUserManual()
{
    // A plain path: the open command quotes it, while a file: URL would be
    // put in unquoted.
    OpenHtmlDocument(wxFileName(ExecutableDir(), "UserManual.htm").GetFullPath());
}

bool OpenHtmlDocument(const wxString& document)
{
    wxLogNull quiet; // no associated program is not worth a message
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension("htm"));
    if (!type)
        return false;
    // On a bare system the type is known but has no program: an empty command.
    const wxString command = type->GetOpenCommand(document);
    if (command.empty())
        return false;
    wxExecute(command, wxEXEC_ASYNC);
    return true;
}

} // namespace quillon
