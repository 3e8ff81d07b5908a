// The batch run: every input enlarged into the output directory, in turn or
// several at once, each under a name that never replaces a file, with one
// report at the end. The window and the command line run their files through
// this one loop and differ only in what their observers do with its calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include <wx/filename.h>
#include <wx/string.h>

#include "batch/BatchObserver.h"
#include "batch/JobPanel.h"
#include "batch/OutputFormat.h"
#include "core/CancelFlag.h"

namespace quillon {

struct BatchInput {
    wxFileName file;
    /// A line that fails the file without touching it; empty for a file to
    /// enlarge.
    wxString refusal;
    /// The folder its output goes to, made with its parents when missing;
    /// empty for the run's output directory.
    wxString outputDir{};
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
    /// How many files are enlarged at the same time. 1: one after the other,
    /// on the calling thread. More: each running file has a thread of its own
    /// and a cancel flag of its own, while the computing threads stay the one
    /// shared pool; the bytes written are the same either way.
    unsigned jobs = 1;
    /// Skips an input that has a complete output under its first output
    /// name at this factor ("name - F 1.ext" in its output folder), or,
    /// where that name holds something else, under one of the next numbers
    /// up to the first free one: a regular file whose header gives the
    /// input's size times the factor. Outputs only ever appear under their
    /// names complete, so that is all a repeated run needs to do only what
    /// is left.
    bool skipDone = false;
    /// The format every output is written in, and with it the extension of
    /// its name (batch/OutputName.h: OutputExtension); the save options
    /// (resolution, JPEG quality, TIFF compression) are the same whatever
    /// the format.
    OutputFormat format = OutputFormat::Same;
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

/// The panel file `index` reports to while it runs. Asked on the thread that
/// runs the batch, right after FileStarts; the panel must stay valid until
/// the file's FileEnds has returned.
using PanelFor = std::function<JobPanel*(std::size_t index)>;

/// Runs `inputs` in order and returns the report the observer got. First
/// removes what interrupted saves left in the output directory (and in each
/// input's own output folder, when it first comes up). With one job, before
/// each file, clears `cancel` and ends the run if `stop` is set; with more,
/// no file starts once `stop` is set, and every running file's own cancel
/// flag is raised within a moment (`cancel` is not used). A file that is not
/// kept leaves nothing under its name. The file's progress on its panel is
/// reset to 0 before its output is announced.
///
/// An exception that escapes a file's work ends that file as failed, with the
/// line "<path> - Out of memory" for std::bad_alloc and "<path> - Processing
/// interrupted" for anything else, and the run goes on. An exception from an
/// observer call (or from `panelFor`) ends the run at once and reaches the
/// caller, once the files still running have stopped and left nothing
/// unfinished behind.
BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, const PanelFor& panelFor,
                     BatchObserver& observer);

/// The same run with every file on one panel (null for none).
BatchReport RunBatch(const std::vector<BatchInput>& inputs, const BatchSettings& settings,
                     CancelFlag& cancel, const std::atomic<bool>& stop, JobPanel* panel,
                     BatchObserver& observer);

/// How many threads compute every enlargement: 0 means one per processor.
/// The bytes written never depend on it. Call while no run is going on.
void SetComputingThreads(unsigned threads);

} // namespace quillon
