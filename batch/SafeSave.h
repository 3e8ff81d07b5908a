// Writing an output so that nothing appears under its name before the whole
// image is there, and claiming output names without putting anything under
// them. Beside the outputs only hidden files of this program appear:
//
// - ".<name>.quillon-claim" (".<16 hex digits>.quillon-claim" for a name
//   too long to embed) claims <name>. It appears whole, holding the one line
//   "Quillon output claim <token>", and its owner keeps it locked (flock)
//   for as long as it works on the name.
// - ".<name>.quillon-<token>" (".quillon-<token>" when too long) holds the
//   image while it is written, and only where the file system cannot make an
//   anonymous file (O_TMPFILE); elsewhere the image has no name at all until
//   it is linked under <name>, whole and flushed to disk.
//
// The image gets its name by a link or rename that never replaces anything.
// A claim whose lock is free has lost its owner (a crash, a kill): the next
// run into the directory removes it and the temporary file its token names.
// Nothing else is ever removed.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

#include "core/CancelFlag.h"

class wxImage;

namespace quillon {

enum class ClaimResult {
    Claimed,
    Taken,   // something is under the name, or a claim of this or another process holds it
    Refused, // the directory takes no new file (no permission, no space, no such directory)
};

/// Claims the output name `path` for this process until ReleaseOutputName.
/// Safe to call from any thread.
ClaimResult ClaimOutputName(const wxString& path);

/// Gives up this process's claim on `path`; nothing else is touched. Does
/// nothing when the name is not claimed here.
void ReleaseOutputName(const wxString& path);

/// Works on a written image file, given a path that opens it, before it is
/// put in place (adds metadata, say). False when it failed; the file may then
/// be damaged.
using SaveFinisher = std::function<bool(const std::string& writtenPath)>;

struct SaveRequest {
    /// Run on the written file; when it fails, the image is written again
    /// without it and still saved.
    SaveFinisher finish;
    /// Polled between the writer's buffers: once raised, the file is dropped.
    const CancelFlag* cancel = nullptr;
    /// Asked when something appeared under the name while the file was made:
    /// another name in the same directory, claimed, or empty to give up.
    std::function<wxString(const wxString& taken)> nextName;
};

enum class SaveOutcome { Saved, Failed, Cancelled };

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Failed;
    wxString path;         // where the image was saved
    bool finished = false; // the saved file went through the finisher
};

/// Saves `image` under `target` in the format of its extension, and never
/// over anything: the name must be claimed by this process or free (it is
/// then claimed for the save). Failed, with nothing new left behind, when
/// there is no writer for the extension or any step fails (including the
/// final flush). Logs nothing of its own; the caller decides about the
/// toolkit's logging.
SaveResult SaveAtomically(wxImage& image, const wxString& target,
                          const SaveRequest& request = SaveRequest());

enum class WriteOutcome { Written, Failed, Cancelled };

/// Writes a whole file to `fd`, a new, empty file open for reading and
/// writing, from its start; it neither closes nor syncs it. Polls the
/// request's cancel flag itself.
using FileWriter = std::function<WriteOutcome(int fd)>;

/// SaveAtomically for a file that `write` makes, such as one encoded row by
/// row while its picture is computed. The same rules: nothing appears under
/// `target` (or the next name offered) before the whole file is there and
/// on disk, nothing is ever replaced, and nothing of a failed or cancelled
/// save is left. `write` runs once, or twice when the request's finisher
/// fails (the second file goes without it).
SaveResult SaveFileAtomically(const wxString& target, const FileWriter& write,
                              const SaveRequest& request = SaveRequest());

/// Removes what interrupted runs left in `dir`: each claim whose owner is
/// gone, and the temporary file its token names. Does nothing while another
/// process cleans the directory.
void RemoveStaleTemporaries(const wxString& dir);

/// Tests only: write through the named temporary file even where the file
/// system makes anonymous ones.
void UseNamedTemporaries(bool named);

} // namespace quillon
