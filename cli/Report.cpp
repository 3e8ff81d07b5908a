/*
 * Turns an input's entry into a JSON line and appends it through a file descriptor that the object
 * holds from Open until its destruction. Write needs a successful Open first and otherwise does
 * nothing. One failed write sets a flag that silences the later ones.
 */
#include "cli/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/CommandLine.h"
#include "cli/NameText.h"

namespace quillon::cli {

std::string ReportLine(const ReportEntry& entry)
{
    const auto orNull = [](const std::string& text) {
        return text.empty() ? std::string("null") : JsonString(text);
    };
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", entry.seconds);
    // Both sizes must be positive for either to be shown: 640 by 0 gives null for width and height
    // alike.
    const bool sized = entry.width > 0 && entry.height > 0;
    return "{\"input\":" + JsonString(entry.input) + ",\"output\":" + orNull(entry.output) +
           ",\"status\":" + JsonString(entry.status) + ",\"error\":" + orNull(entry.error) +
           ",\"seconds\":" + seconds +
           ",\"width\":" + (sized ? std::to_string(entry.width) : "null") +
           ",\"height\":" + (sized ? std::to_string(entry.height) : "null") + "}\n";
}

ReportFile::~ReportFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool ReportFile::Open(const std::string& name, std::string& error)
{
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot open the report '" + TerminalText(name) + "': " + std::strerror(errno);
        return false;
    }
    path = name;
    return true;
}

void ReportFile::Write(const std::string& line)
{
    if (fd < 0 || failed)
        return;
    ssize_t n;
    // Only a call interrupted before it wrote a byte is repeated, so no part of the line goes out
    // twice.
    while ((n = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
    }
    if (n == ssize_t(line.size()))
        return;
    // A short write is a full disk or a quota; the next write would say so.
    const int error = n < 0 ? errno : ENOSPC;
    failed = true;
    std::fputs(ErrorLine("report '" + TerminalText(path) + "': " + std::strerror(error)).c_str(),
               stderr);
}

} // namespace quillon::cli
