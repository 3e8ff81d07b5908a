// The bytes of a file being encoded, written to a descriptor through a
// buffer of a few megabytes: encoders hand over a few kilobytes at a time,
// and a multi-gigabyte file should cost a few thousand system calls, not
// millions. The file starts at the descriptor's offset 0 (a fresh, empty
// file) and is written with pwrite, so encoders that go back to patch a
// header (TIFF) can seek. The disk is asked to start writing back every
// 8 MiB, so that the final fsync waits for the tail only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

class FileOutput {
public:
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    /// Starts a file on `fd`, which stays open and is never closed here.
    /// False when the buffer cannot be had.
    bool Open(int fd);

    /// Appends `count` bytes at the current position. False once a write
    /// has failed (Errno() tells why).
    bool Write(const void* bytes, std::size_t count);
    /// Moves the position (bytes written beyond the end leave a hole).
    bool Seek(std::uint64_t position);
    /// Reads back `count` bytes at the current position; fewer past the end.
    std::size_t Read(void* bytes, std::size_t count);
    /// Writes out what is buffered.
    bool Flush();

    std::uint64_t Position() const { return position; }
    /// The end of the furthest byte written so far.
    std::uint64_t Size() const { return size; }
    /// errno of the write that failed, 0 while none has.
    int Errno() const { return error; }

private:
    bool Fail(int code);

    int fd = -1;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferStart = 0; // file offset of buffer[0]
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    std::uint64_t syncedUpTo = 0; // write-back asked for below this
    int error = 0;
};

} // namespace quillon
