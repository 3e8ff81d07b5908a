#include "batch/SafeSave.h"
#include "batch/FileSystemName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/stream.h>

namespace quillon {

namespace {

constexpr char kMarker[] = ".quillon-";
constexpr std::size_t kSuffixLength = 6;
constexpr char kSuffixAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    int Get() const { return fd_; }
    bool Ok() const { return fd_ >= 0; }
    void Adopt(int fd)
    {
        Reset();
        fd_ = fd;
    }
    bool Reset()
    {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// The toolkit's writers behind a descriptor, with every write error kept:
// the toolkit's own file streams forget an error once a later write
// succeeds, and its buffered stream drops the error of the final flush.
class DescriptorStream final : public wxOutputStream {
public:
    explicit DescriptorStream(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }

    bool Failed() const { return failed_; }
    bool IsSeekable() const override { return true; }

    bool FlushBuffer()
    {
        WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return !failed_;
    }

    wxFileOffset GetLength() const override
    {
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            return wxInvalidOffset;
        return std::max<wxFileOffset>(st.st_size, OnSysTell());
    }

protected:
    size_t OnSysWrite(const void* data, size_t size) override
    {
        if (failed_)
            return 0;
        const auto* bytes = static_cast<const char*>(data);
        if (buffer_.size() + size > kBufferSize && !FlushBuffer())
            return 0;
        // A whole picture usually comes in one call; copying it into the
        // buffer first would cost a second image's worth of fresh pages.
        if (size >= kBufferSize)
            return WriteAll(bytes, size) ? size : 0;
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return size;
    }

    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        if (!FlushBuffer())
            return wxInvalidOffset;
        const int whence = mode == wxFromStart     ? SEEK_SET
                           : mode == wxFromCurrent ? SEEK_CUR
                                                   : SEEK_END;
        const off_t result = ::lseek(fd_, off_t(pos), whence);
        if (result < 0)
            return wxInvalidOffset;
        filePos_ = wxFileOffset(result);
        writebackFrom_ = std::min(writebackFrom_, filePos_);
        return filePos_;
    }

    wxFileOffset OnSysTell() const override { return filePos_ + wxFileOffset(buffer_.size()); }

private:
    static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
    static constexpr std::size_t kWritebackStep = std::size_t(8) << 20;

    bool WriteAll(const char* bytes, std::size_t size)
    {
        std::size_t done = 0;
        while (!failed_ && done < size) {
            const std::size_t piece = std::min(size - done, kWritebackStep);
            const ssize_t n = ::write(fd_, bytes + done, piece);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                Fail();
            } else {
                done += std::size_t(n);
                filePos_ += wxFileOffset(n);
                StartWriteback();
            }
        }
        return !failed_;
    }

    // The disk starts on what is written while the rest is still being
    // written, so the final fsync waits for the tail only. Errors are the
    // fsync's to report.
    void StartWriteback()
    {
        if (filePos_ - writebackFrom_ < wxFileOffset(kWritebackStep))
            return;
        ::sync_file_range(fd_, off_t(writebackFrom_), off_t(filePos_ - writebackFrom_),
                          SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = filePos_;
    }

    void Fail()
    {
        failed_ = true;
        m_lasterror = wxSTREAM_WRITE_ERROR;
    }

    int fd_;
    wxFileOffset filePos_ = 0;
    wxFileOffset writebackFrom_ = 0;
    std::vector<char> buffer_;
    bool failed_ = false;
};

bool IsOurTemporary(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t tail = sizeof kMarker - 1 + kSuffixLength;
    if (name[0] != '.' || length < tail)
        return false;
    const char* marker = name + length - tail;
    if (std::strncmp(marker, kMarker, sizeof kMarker - 1) != 0)
        return false;
    for (const char* c = marker + sizeof kMarker - 1; *c != '\0'; ++c)
        if (std::strchr(kSuffixAlphabet, *c) == nullptr)
            return false;
    return true;
}

// The output name a temporary file was written for; empty for the short form
// used when the name was too long to be embedded.
std::string ClaimedName(const char* temporary)
{
    const std::size_t length = std::strlen(temporary);
    const std::size_t tail = sizeof kMarker - 1 + kSuffixLength;
    return length > tail + 1 ? std::string(temporary + 1, length - tail - 1) : std::string();
}

// Called with the directory locked exclusively: nobody is writing there.
void RemoveLeftovers(int dirFd)
{
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    DIR* scan = ::fdopendir(scanFd);
    if (scan == nullptr) {
        ::close(scanFd);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(scan))
        if (IsOurTemporary(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    ::closedir(scan);

    for (const std::string& name : leftovers) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        ::unlinkat(dirFd, name.c_str(), 0);
        // Its claim is still empty: no image ever reached that name.
        const std::string claimed = ClaimedName(name.c_str());
        if (!claimed.empty() && ::fstatat(dirFd, claimed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlinkat(dirFd, claimed.c_str(), 0);
    }
}

// Cleans up if no save is going on, then joins the savers. Locking may be
// unsupported (some network file systems); saving goes on without it, and
// cleaning is then left undone, since a live save cannot be told apart.
void CleanAndShare(int dirFd)
{
    if (::flock(dirFd, LOCK_EX | LOCK_NB) == 0)
        RemoveLeftovers(dirFd);
    while (::flock(dirFd, LOCK_SH) != 0 && errno == EINTR) {
    }
}

std::string RandomSuffix()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kSuffixAlphabet - 2);
    std::string suffix(kSuffixLength, ' ');
    for (char& c : suffix)
        c = kSuffixAlphabet[pick(generator)];
    return suffix;
}

// Creates the temporary file exclusively, so it is never anyone else's; its
// mode follows the umask like any newly created file.
int CreateTemporary(int dirFd, const std::string& outputName, std::string& name)
{
    const bool embed = 1 + outputName.size() + sizeof kMarker - 1 + kSuffixLength <= NAME_MAX;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (embed ? "." + outputName : std::string()) + kMarker + RandomSuffix();
        const int fd = ::openat(dirFd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Moves the finished file onto its name: over the empty file that claimed it,
// or onto a free name without ever replacing what may appear there meanwhile.
bool MoveIntoPlace(int dirFd, const std::string& temporary, const std::string& target)
{
    struct stat st;
    if (::fstatat(dirFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_size != 0)
            return false; // someone else's file
        return ::renameat(dirFd, temporary.c_str(), dirFd, target.c_str()) == 0;
    }
    if (errno != ENOENT)
        return false;
    if (::renameat2(dirFd, temporary.c_str(), dirFd, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No exclusive rename on this file system: a hard link is exclusive too.
    if (::linkat(dirFd, temporary.c_str(), dirFd, target.c_str(), 0) != 0)
        return false;
    ::unlinkat(dirFd, temporary.c_str(), 0);
    return true;
}

} // namespace

namespace {

// Writes the image into a new temporary file in `dirFd` and flushes it to
// disk; `finish`, if given, works on the written file first. Leaves nothing
// behind on failure; `finished` tells whether `finish` succeeded.
bool WriteTemporary(wxImageHandler& handler, wxImage& image, int dirFd, const std::string& dirPath,
                    const std::string& outputName, const SaveFinisher& finish,
                    std::string& temporary, bool& finished)
{
    finished = false;
    Descriptor file(CreateTemporary(dirFd, outputName, temporary));
    if (!file.Ok())
        return false;
    bool ok;
    {
        DescriptorStream stream(file.Get());
        ok = handler.SaveFile(&image, stream, false) && stream.FlushBuffer() && !stream.Failed();
    }
    if (ok && finish) {
        finished = finish(dirPath + "/" + temporary);
        // The finisher may have replaced the file rather than changed it.
        file.Adopt(::openat(dirFd, temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        ok = finished && file.Ok();
    }
    ok = ok && ::fsync(file.Get()) == 0;
    ok = file.Reset() && ok;
    if (!ok)
        ::unlinkat(dirFd, temporary.c_str(), 0);
    return ok;
}

} // namespace

bool SaveAtomically(wxImage& image, const wxString& target, const SaveFinisher& finish,
                    bool* finished)
{
    if (finished != nullptr)
        *finished = false;
    const wxFileName name(target);
    wxImageHandler* handler = wxImage::FindHandler(name.GetExt().Lower(), wxBITMAP_TYPE_ANY);
    if (handler == nullptr || !image.IsOk())
        return false;

    const std::string dirPath =
        FileSystemBytes(name.GetPath().empty() ? wxString(".") : name.GetPath());
    Descriptor dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Ok())
        return false;
    CleanAndShare(dir.Get());

    // Some writers name things after the file (the XPM writer its array).
    image.SetOption(wxIMAGE_OPTION_FILENAME, target);
    const std::string outputName = FileSystemBytes(name.GetFullName());
    std::string temporary;
    bool done = false;
    bool ok =
        WriteTemporary(*handler, image, dir.Get(), dirPath, outputName, finish, temporary, done);
    if (!ok && finish && !done) {
        // What the finisher adds is never worth the image: write it plain.
        ok = WriteTemporary(*handler, image, dir.Get(), dirPath, outputName, nullptr, temporary,
                            done);
        done = false;
    }
    if (!ok)
        return false;
    if (!MoveIntoPlace(dir.Get(), temporary, outputName)) {
        ::unlinkat(dir.Get(), temporary.c_str(), 0);
        return false;
    }
    // The rename itself reaches the disk with the directory.
    ::fsync(dir.Get());
    if (finished != nullptr)
        *finished = done;
    return true;
}

void RemoveStaleTemporaries(const wxString& dir)
{
    Descriptor fd(::open(FileSystemBytes(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Ok() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0)
        RemoveLeftovers(fd.Get());
}

} // namespace quillon
