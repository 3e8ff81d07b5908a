// A live progress line on a terminal's standard error: file k of N, its name,
// the per-file percentage and the time spent on it, redrawn in place by a
// small ticker thread while the file runs, and erased when it ends so the
// output line takes its place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <wx/string.h>

namespace quillon::cli {

class ProgressLine {
public:
    /// `progress` is the per-file value (0 to 100) written by the workers.
    explicit ProgressLine(const std::atomic<int>& progress) : progress(progress) {}
    ~ProgressLine() { Stop(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Shows file `index` (from 1) of `count`, named `name`, until Stop.
    void Start(int index, int count, const wxString& name);
    /// Stops the ticker and erases the line. Does nothing when not started.
    void Stop();

private:
    void Tick();
    void Draw();

    const std::atomic<int>& progress;
    std::thread ticker;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    wxString prefix;
    wxString name;
    std::chrono::steady_clock::time_point started;
    std::size_t drawnColumns = 0; // what the next erase must cover
};

} // namespace quillon::cli
