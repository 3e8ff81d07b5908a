// Writing an output so that its name never holds a partial image: the image
// goes to a hidden temporary file beside it, is flushed to disk, and only
// then renamed onto the name. A crash, a kill or a full disk leaves at most
// the temporary file, which the next save into that directory removes.
//
// The temporary file is ".<output name>.quillon-XXXXXX". While any program
// writes one, it holds a shared lock on the directory; whoever gets the lock
// exclusively knows every temporary file there is left over.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

class wxImage;

namespace quillon {

/// Works on a written image file, given its path, before it is put in place
/// (adds metadata, say). False when it failed; the file may then be damaged.
using SaveFinisher = std::function<bool(const std::string& writtenPath)>;

/// Saves `image` under `target` in the format of its extension. The target
/// must be absent or the empty file that claimed the name; anything else is
/// never replaced. False, with nothing new left behind, when there is no
/// writer for the extension or any step fails (including the final flush).
/// When `finish` fails, the image is written again without it and still
/// saved; `finished` (if given) tells whether `finish` succeeded.
/// Logs nothing of its own; the caller decides about the toolkit's logging.
bool SaveAtomically(wxImage& image, const wxString& target, const SaveFinisher& finish = nullptr,
                    bool* finished = nullptr);

/// Removes what interrupted saves left in `dir`: their temporary files, and
/// the empty file that had claimed each one's name. Does nothing while a
/// save into `dir` is going on in any process.
void RemoveStaleTemporaries(const wxString& dir);

} // namespace quillon
