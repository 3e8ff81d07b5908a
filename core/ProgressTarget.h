// Where the per-file progress value (0 to 100) goes.
//
// The enlargement reports through this interface only; it never touches a
// window. Implementations are called from worker threads and must hand the
// value to their own thread (a GUI implementation marshals it to the GUI
// thread). Calls are sparse: a few per pass, about ten per split or join.
#pragma once

namespace quillon {

class ProgressTarget {
public:
    /// Sets the per-file progress value. Called from any thread.
    virtual void SetFileProgress(int value) = 0;

protected:
    ~ProgressTarget() = default;
};

} // namespace quillon
