// A live progress line on a terminal's standard error: the files being
// enlarged (their number k of N, name and percentage) and the time spent,
// redrawn in place by a small ticker thread, and erased whenever a line of
// output must take its place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <wx/string.h>

namespace quillon::cli {

class ProgressLine {
public:
    ProgressLine() = default;
    ~ProgressLine() { Finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// Shows file `index` (from 0) of `count`, named `name` (as printable
    /// text), whose per-file value (0 to 100) the workers write to
    /// `progress`, which must outlive its Hide.
    void Show(std::size_t index, std::size_t count, const wxString& name,
              const std::atomic<int>& progress);
    /// Stops showing file `index`: erases the line, calls `whileErased` (to
    /// print something in its place), then draws the files still shown.
    void Hide(std::size_t index, const std::function<void()>& whileErased = {});
    /// Stops the ticker and erases the line.
    void Finish();

private:
    struct Entry {
        wxString name;
        const std::atomic<int>* progress;
        std::chrono::steady_clock::time_point started;
    };

    // With the mutex held.
    void Tick();
    void Draw();
    void Erase();

    std::thread ticker;
    std::mutex mutex; // over everything below
    std::condition_variable wake;
    bool stopping = false;
    std::size_t count = 0;
    std::map<std::size_t, Entry> shown;
    std::size_t drawnColumns = 0; // what the next erase must cover
};

} // namespace quillon::cli
