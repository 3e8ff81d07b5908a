// The job's view of the command line: the target resolution from --dpi, no
// preview, and the per-file progress kept for the progress line.
#pragma once

#include <atomic>

#include "batch/JobPanel.h"

namespace quillon::cli {

class ConsolePanel final : public JobPanel {
public:
    explicit ConsolePanel(int dpi) : dpi(dpi) {}

    int TargetDpi() const override { return dpi; }
    bool PreviewEnabled() const override { return false; }
    void ShowPreview(const wxImage&) override {}
    // Called from the channel workers; the progress line reads it.
    void SetFileProgress(int value) override { progress.store(value, std::memory_order_relaxed); }

    const std::atomic<int>& Progress() const { return progress; }

private:
    const int dpi;
    std::atomic<int> progress{0};
};

} // namespace quillon::cli
