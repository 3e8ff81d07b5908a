#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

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

// The name gives way first, keeping its end (the extension and the
// distinguishing tail are usually there).
wxString Shortened(const wxString& name, std::size_t room)
{
    if (name.length() <= room)
        return name;
    return "..." + name.Right(room > 3 ? room - 3 : 0);
}

} // namespace

void ProgressLine::Show(std::size_t index, std::size_t total, const wxString& name,
                        const std::atomic<int>& progress)
{
    std::lock_guard<std::mutex> lock(mutex);
    count = total;
    shown[index] = Entry{name, &progress, std::chrono::steady_clock::now()};
    // Drawn once here, so even a file done before the first tick shows.
    Draw();
    if (!ticker.joinable())
        ticker = std::thread([this] { Tick(); });
}

void ProgressLine::Hide(std::size_t index, const std::function<void()>& whileErased)
{
    std::lock_guard<std::mutex> lock(mutex);
    shown.erase(index);
    Erase();
    if (whileErased)
        whileErased();
    if (!shown.empty())
        Draw();
}

void ProgressLine::Finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        shown.clear();
        Erase();
    }
    wake.notify_all();
    if (ticker.joinable())
        ticker.join();
}

void ProgressLine::Tick()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!wake.wait_for(lock, kTickInterval, [this] { return stopping; }))
        if (!shown.empty())
            Draw();
}

void ProgressLine::Erase()
{
    if (drawnColumns > 0)
        WriteAll("\r" + std::string(drawnColumns, ' ') + "\r");
    drawnColumns = 0;
}

void ProgressLine::Draw()
{
    // "File k of N: name  p%  mm:ss", or with several files
    // "Files k, m of N: name  p%, name  q%  mm:ss", timed from the first of
    // them to start.
    wxString prefix = shown.size() == 1 ? "File " : "Files ";
    auto first = std::chrono::steady_clock::time_point::max();
    std::vector<wxString> statuses;
    std::size_t fixed = 0;
    for (const auto& [index, entry] : shown) {
        prefix += (statuses.empty() ? "" : ", ") + std::to_string(index + 1);
        first = std::min(first, entry.started);
        statuses.push_back(
            wxString::Format("  %3d%%", entry.progress->load(std::memory_order_relaxed)));
        fixed += statuses.back().length() + (statuses.size() > 1 ? 2 : 0);
    }
    prefix += " of " + std::to_string(count) + ": ";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - first)
            .count();
    const wxString time = wxString::Format("  %02lld:%02lld", static_cast<long long>(seconds / 60),
                                           static_cast<long long>(seconds % 60));
    fixed += prefix.length() + time.length();

    const std::size_t columns = UsableColumns();
    const std::size_t room = columns > fixed ? (columns - fixed) / shown.size() : 0;
    wxString line = prefix;
    std::size_t i = 0;
    for (const auto& [index, entry] : shown) {
        if (i > 0)
            line += ", ";
        line += Shortened(entry.name, room) + statuses[i++];
    }
    line += time;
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
