/*
 * Collects bytes in memory and writes them with pwrite at offsets tracked here, so the
 * descriptor's own offset is not used. Between calls, `bufferStart` plus the buffer's length
 * equals `position`; Seek and Read therefore flush before they move it. The first failure sticks
 * until the next Open. The last bytes reach the file only through a Flush, which the caller must
 * make.
 */
#include "batch/stream/FileOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace quillon {

namespace {

constexpr std::size_t kBufferBytes = std::size_t(4) << 20;
constexpr std::uint64_t kWriteBackBytes = std::uint64_t(8) << 20;

} // namespace

bool FileOutput::Open(int newFd)
{
    fd = newFd;
    bufferStart = position = size = syncedUpTo = 0;
    error = 0;
    try {
        // Reserved once: Write never fills past this, so its inserts do not reallocate.
        buffer.reserve(kBufferBytes);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM);
    }
    buffer.clear();
    return true;
}

bool FileOutput::Fail(int code)
{
    if (error == 0)
        error = code;
    return false;
}

bool FileOutput::Flush()
{
    if (error != 0)
        return false;
    const std::uint8_t* from = buffer.data();
    std::size_t left = buffer.size();
    std::uint64_t at = bufferStart;
    while (left > 0) {
        const ssize_t done = pwrite(fd, from, left, off_t(at));
        if (done < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno and would loop forever, so it counts as EIO.
        if (done <= 0)
            return Fail(done < 0 ? errno : EIO);
        from += done;
        left -= std::size_t(done);
        at += std::uint64_t(done);
    }
    buffer.clear();
    bufferStart = position;
    // Only advice: where the file system cannot, the final fsync does it all.
    if (at >= syncedUpTo + kWriteBackBytes) {
        // With full 4 MiB flushes from 0, the second (`at` = 8 MiB) asks for bytes 0 to 8 MiB. A
        // patch further back asks for nothing.
        sync_file_range(fd, off_t(syncedUpTo), off_t(at - syncedUpTo), SYNC_FILE_RANGE_WRITE);
        syncedUpTo = at;
    }
    return true;
}

bool FileOutput::Write(const void* bytes, std::size_t count)
{
    if (error != 0)
        return false;
    const auto* from = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        if (buffer.size() == kBufferBytes && !Flush())
            return false;
        const std::size_t part = std::min(count, kBufferBytes - buffer.size());
        buffer.insert(buffer.end(), from, from + part);
        from += part;
        count -= part;
        position += part;
        // Patching earlier bytes leaves the size alone.
        size = std::max(size, position);
    }
    return true;
}

bool FileOutput::Seek(std::uint64_t newPosition)
{
    if (newPosition == position)
        return true;
    if (!Flush())
        return false;
    position = bufferStart = newPosition;
    return true;
}

std::size_t FileOutput::Read(void* bytes, std::size_t count)
{
    // pread sees only what has left the buffer.
    if (!Flush())
        return 0;
    auto* to = static_cast<std::uint8_t*>(bytes);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = pread(fd, to + got, count - got, off_t(position + got));
        if (done < 0 && errno == EINTR)
            continue;
        // End of file and a read error both just give a short count; `error` stays unset.
        if (done <= 0)
            break;
        got += std::size_t(done);
    }
    position += got;
    bufferStart = position;
    return got;
}

} // namespace quillon
