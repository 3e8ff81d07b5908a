// The user manual: an HTML document beside the program, opened in the
// desktop's program for HTML documents.
#pragma once

#include <wx/string.h>

namespace quillon {

/// The directory of the running program's executable (a symbolic link to it
/// is followed to the real file).
wxString ExecutableDir();
/// Opens the user manual beside the executable in the desktop's program for
/// HTML documents; does nothing, silently, when there is none.
void OpenUserManual();
/// Opens `document` with the program associated with ".htm" documents. False
/// when no program is associated (nothing is launched or reported).
bool OpenHtmlDocument(const wxString& document);

} // namespace quillon
