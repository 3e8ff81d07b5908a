// The batch run: every input enlarged in turn into the output directory,
// each under a name that never replaces a file, with one report at the end.
// The window and the command line run their files through this one loop and
// differ only in what their observers do with its calls.
#pragma once

#include <atomic>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

#include "batch/BatchObserver.h"
#include "batch/JobPanel.h"
#include "core/CancelFlag.h"

namespace quillon {

struct BatchInput {
    wxFileName file;
    /// A line that fails the file without touching it (a name the file
    /// system cannot be asked about); empty for a file to enlarge.
    wxString refusal;
};

struct BatchSettings {
    wxString outputDir; // an existing directory
    int factor = 2;     // 2, 4, 8 or 16
    /// True: each input is checked and read, once, before its output is
    /// named, and one the check refuses fails with its "Could not load file."
    /// line and gets no name (the command line, whose inputs come unchecked).
    /// False: the inputs were checked when listed and the job reads each; one
    /// that cannot be read any more fails with "Out of memory" (the window).
    bool checkInputs = false;
};

/// Asks a run to stop: `stop` first, then the current file's `cancel`. The
/// run clears `cancel` before it looks at `stop` for the next file, so in
/// this order a request is never lost between two files. Safe in a signal
/// handler.
inline void RequestStop(std::atomic<bool>& stop, CancelFlag& cancel)
{
    stop.store(true);
    cancel.store(1);
}

/// Runs `inputs` in order on the calling thread and returns the report the
/// observer got. First removes what interrupted saves left in the output
/// directory. Before each file, clears `cancel` and ends the run if `stop`
/// is set. A file that is not kept leaves nothing under its name. The file's
/// progress on `panel` is reset to 0 before its output is announced.
///
/// An exception that escapes a file's work ends that file as failed, with the
/// line "<path> - Out of memory" for std::bad_alloc and "<path> - Processing
/// interrupted" for anything else, and the run goes on. An exception from an
/// observer call ends the run at once and reaches the caller.
BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel,
                     BatchObserver& observer);

/// How many threads compute every enlargement: 0 means one per processor.
/// The bytes written never depend on it. Call while no run is going on.
void SetComputingThreads(unsigned threads);

} // namespace quillon
