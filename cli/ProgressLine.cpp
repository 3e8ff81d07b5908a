#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillon::cli {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(200);

void WriteAll(const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed terminal is no reason to stop enlarging
        p += n;
        left -= std::size_t(n);
    }
}

// A line that wraps cannot be redrawn with '\r', so it must stay narrower
// than the terminal.
std::size_t UsableColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}

} // namespace

void ProgressLine::Start(int index, int count, const wxString& fileName)
{
    Stop();
    prefix = wxString::Format("File %d of %d: ", index, count);
    name = fileName;
    started = std::chrono::steady_clock::now();
    stopping = false;
    // Drawn once here, so even a file done before the first tick shows.
    Draw();
    ticker = std::thread([this] { Tick(); });
}

void ProgressLine::Stop()
{
    if (!ticker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    ticker.join();
    if (drawnColumns > 0)
        WriteAll("\r" + std::string(drawnColumns, ' ') + "\r");
    drawnColumns = 0;
}

void ProgressLine::Tick()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kTickInterval, [this] { return stopping; }))
        Draw();
}

void ProgressLine::Draw()
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    const wxString status = wxString::Format(
        "  %3d%%  %02lld:%02lld", progress.load(std::memory_order_relaxed),
        static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    // The name gives way first, keeping its end (the extension and the
    // distinguishing tail are usually there).
    const std::size_t columns = UsableColumns();
    wxString shown = name;
    const std::size_t fixed = prefix.length() + status.length();
    if (fixed + shown.length() > columns) {
        const std::size_t room = columns > fixed + 3 ? columns - fixed - 3 : 0;
        shown = "..." + shown.Right(room);
    }
    wxString line = prefix + shown + status;
    if (line.length() > columns)
        line.Truncate(columns);

    std::string bytes = "\r";
    bytes += line.utf8_str().data();
    // Cover what a longer earlier drawing left behind.
    if (line.length() < drawnColumns)
        bytes += std::string(drawnColumns - line.length(), ' ');
    drawnColumns = std::max(drawnColumns, line.length());
    WriteAll(bytes);
}

} // namespace quillon::cli
