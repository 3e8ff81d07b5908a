// What a front end hears of a batch run (batch/BatchRun.h): a file starts,
// its output name is chosen, it ends, and at last the run ends with its
// report. The window hands each call over to its GUI thread; the command line
// prints on the calling thread.
#pragma once

#include <cstddef>

#include <wx/arrstr.h>
#include <wx/filename.h>
#include <wx/gdicmn.h>

namespace quillon {

/// How one file of a run ended.
enum class FileOutcome {
    Kept,      // enlarged and written under its output name
    Failed,    // not written; its lines say why
    Cancelled, // not written because the run was asked to stop
    Skipped,   // not enlarged: a complete output of it was already there
};

struct FileResult {
    FileOutcome outcome = FileOutcome::Failed;
    /// This file's lines of the report ("<path> - <reason>"), in order. A
    /// cancelled file may have one ("Processing interrupted") or none.
    wxArrayString failures;
    /// Kept, but without the input's metadata.
    bool withoutMetadata = false;
    /// The file written (Kept: the name OutputChosen announced, or the next
    /// free one when another program took that name meanwhile) or found
    /// (Skipped); empty otherwise.
    wxFileName output;
    /// The width and height of `output`, when the run knows them (it always
    /// does when it checks the inputs itself, see BatchSettings).
    wxSize size;
};

struct BatchReport {
    wxArrayString failures;        // every file's lines, in the order of the files
    wxArrayString withoutMetadata; // input paths of files kept without their metadata
    bool interrupted = false;      // a stop was asked for during the run
    std::size_t notStarted = 0;    // files whose turn never came
    std::size_t skipped = 0;       // files skipped as already done
};

/// Every call comes on the thread that runs the batch. The calls about one
/// file carry its index in the run's inputs: FileStarts, then OutputChosen
/// unless the file is refused or skipped before it gets a name, then
/// FileEnds. RunEnds comes once, last. Calls about different files
/// interleave when several run at once, so an observer keeps what it needs
/// per index. An exception thrown by a call ends the run at once and goes on
/// to the caller of the run.
class BatchObserver {
public:
    virtual void FileStarts(std::size_t index, const wxFileName& input) = 0;
    /// The output name, claimed on disk, just before the job starts on it.
    virtual void OutputChosen(std::size_t index, const wxFileName& output) = 0;
    /// The file is done; whatever was not kept is gone from disk by now.
    virtual void FileEnds(std::size_t index, const FileResult& result) = 0;
    virtual void RunEnds(const BatchReport& report) = 0;

protected:
    ~BatchObserver() = default;
};

} // namespace quillon
