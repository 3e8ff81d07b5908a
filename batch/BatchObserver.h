// What a front end hears of a batch run (batch/BatchRun.h): a file starts,
// its output name is chosen, it ends, and at last the run ends with its
// report. The window hands each call over to its GUI thread; the command line
// prints on the calling thread.
#pragma once

#include <cstddef>

#include <wx/arrstr.h>
#include <wx/filename.h>

namespace quillon {

/// How one file of a run ended.
enum class FileOutcome {
    Kept,      // enlarged and written under its output name
    Failed,    // not written; its lines say why
    Cancelled, // not written because the run was asked to stop
};

struct FileResult {
    FileOutcome outcome = FileOutcome::Failed;
    /// This file's lines of the report ("<path> - <reason>"), in order. A
    /// cancelled file may have one ("Processing interrupted") or none.
    wxArrayString failures;
    /// Kept, but without the input's metadata.
    bool withoutMetadata = false;
    /// Where a kept file was written: the name OutputChosen announced, or the
    /// next free one when another program took that name meanwhile.
    wxFileName output;
};

struct BatchReport {
    wxArrayString failures;        // every file's lines, in the order of the files
    wxArrayString withoutMetadata; // input paths of files kept without their metadata
    bool interrupted = false;      // a stop was asked for during the run
    std::size_t notStarted = 0;    // files whose turn never came
};

/// Every call comes on the thread that runs the batch. The calls about one
/// file carry its index in the run's inputs: FileStarts, then OutputChosen
/// unless the file is refused before it gets a name, then FileEnds. RunEnds
/// comes once, last. Calls about different files may interleave, so an
/// observer keeps what it needs per index. An exception thrown by a call ends
/// the run at once and goes on to the caller of the run.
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
