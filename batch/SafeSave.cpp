#include "batch/SafeSave.h"
#include "batch/FileSystemName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/stream.h>

namespace quillon {

namespace {

constexpr char kClaimSuffix[] = ".quillon-claim";
constexpr char kTemporaryMarker[] = ".quillon-";
constexpr char kClaimLine[] = "Quillon output claim ";
constexpr std::size_t kTokenLength = 12;
constexpr char kTokenAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::atomic<bool> namedTemporaries{false};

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
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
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
// succeeds, and its buffered stream drops the error of the final flush. A
// raised cancel flag fails the next write, so a long save ends within one
// buffer.
class DescriptorStream final : public wxOutputStream {
public:
    DescriptorStream(int fd, const CancelFlag* cancel) : fd_(fd), cancel_(cancel)
    {
        buffer_.reserve(kBufferSize);
    }

    bool Failed() const { return failed_; }
    bool Cancelled() const { return cancelled_; }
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
        if (failed_ || StopForCancel())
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

    bool StopForCancel()
    {
        if (!IsCancelled(cancel_))
            return false;
        cancelled_ = true;
        Fail();
        return true;
    }

    bool WriteAll(const char* bytes, std::size_t size)
    {
        std::size_t done = 0;
        while (!failed_ && done < size && !StopForCancel()) {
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
    const CancelFlag* cancel_;
    wxFileOffset filePos_ = 0;
    wxFileOffset writebackFrom_ = 0;
    std::vector<char> buffer_;
    bool failed_ = false;
    bool cancelled_ = false;
};

std::string RandomToken()
{
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kTokenAlphabet - 2);
    std::string token(kTokenLength, ' ');
    for (char& c : token)
        c = kTokenAlphabet[pick(generator)];
    return token;
}

bool IsToken(const std::string& text)
{
    return text.size() == kTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return c != '\0' && std::strchr(kTokenAlphabet, c) != nullptr;
           });
}

// The directory and the name of `path`, in the file system's bytes.
void SplitPath(const wxString& path, std::string& dir, std::string& name)
{
    const wxFileName file(path);
    dir = FileSystemBytes(file.GetPath().empty() ? wxString(".") : file.GetPath());
    name = FileSystemBytes(file.GetFullName());
}

int OpenDirectory(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::size_t NameMax(int dirFd)
{
    const long most = ::fpathconf(dirFd, _PC_NAME_MAX);
    return most > 0 ? std::size_t(most) : std::size_t(NAME_MAX);
}

// A name's stand-in in a claim's name when the name is too long to embed:
// the same for every build of the program, so all of them meet on it.
std::string HashOfName(const std::string& name)
{
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string ClaimFileName(const std::string& name, std::size_t nameMax)
{
    const std::string embedded = "." + name + kClaimSuffix;
    return embedded.size() <= nameMax ? embedded : "." + HashOfName(name) + kClaimSuffix;
}

std::string TemporaryName(const std::string& name, const std::string& token, std::size_t nameMax)
{
    const std::string embedded = "." + name + kTemporaryMarker + token;
    return embedded.size() <= nameMax ? embedded : kTemporaryMarker + token;
}

// 1 when something is under `name` (a file, a directory, a dangling link),
// 0 when nothing is or the name cannot exist at all, -1 when the directory
// cannot be asked.
int Occupied(int dirFd, const std::string& name)
{
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 1;
    return errno == ENOENT || errno == ENAMETOOLONG ? 0 : -1;
}

// A file in the directory that has no name (O_TMPFILE), or -1 where the
// file system makes none.
int OpenAnonymous(int dirFd)
{
    if (namedTemporaries.load())
        return -1;
    return ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// The path that reaches an anonymous file through its descriptor, for
// linking it and for whoever works on it by path; empty without /proc.
std::string DescriptorPath(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat own, reached;
    if (::fstat(fd, &own) != 0 || ::stat(path.c_str(), &reached) != 0 ||
        own.st_ino != reached.st_ino || own.st_dev != reached.st_dev)
        return std::string();
    return path;
}

bool WriteAllTo(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Where locking is unsupported (some network file systems) the claim stays
// unlocked; a cleaner cannot lock it either, so it never takes it for a
// leftover.
void LockForGood(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Makes the claim file `fileName` holding `line`, locked by `claim`.
ClaimResult MakeClaimFile(int dirFd, const std::string& fileName, const std::string& line,
                          Descriptor& claim)
{
    // Written and locked before it gets its name, the claim is never seen
    // incomplete or unlocked while its owner lives.
    claim.Adopt(OpenAnonymous(dirFd));
    const std::string reach = claim.Ok() ? DescriptorPath(claim.Get()) : std::string();
    if (!reach.empty()) {
        LockForGood(claim.Get());
        if (!WriteAllTo(claim.Get(), line))
            return ClaimResult::Refused;
        if (::linkat(AT_FDCWD, reach.c_str(), dirFd, fileName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return ClaimResult::Claimed;
        return errno == EEXIST ? ClaimResult::Taken : ClaimResult::Refused;
    }
    // Created exclusively, then locked and written: a cleaner that comes in
    // between finds no line in it and leaves it alone.
    claim.Adopt(::openat(dirFd, fileName.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!claim.Ok())
        return errno == EEXIST ? ClaimResult::Taken : ClaimResult::Refused;
    LockForGood(claim.Get());
    if (!WriteAllTo(claim.Get(), line)) {
        ::unlinkat(dirFd, fileName.c_str(), 0);
        return ClaimResult::Refused;
    }
    return ClaimResult::Claimed;
}

struct HeldClaim {
    std::string dir;      // the directory's path
    std::string fileName; // the claim file's name in it
    std::string token;
    int fd = -1; // open, and locked, for as long as the claim is held
};

// This process's claims, by the path of the name claimed.
std::mutex& ClaimsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, HeldClaim>& Claims()
{
    static std::map<std::string, HeldClaim> claims;
    return claims;
}

std::string ClaimKey(const std::string& dir, const std::string& name)
{
    return dir + "/" + name;
}

std::string HeldToken(const std::string& key)
{
    const std::lock_guard<std::mutex> hold(ClaimsLock());
    const auto it = Claims().find(key);
    return it == Claims().end() ? std::string() : it->second.token;
}

// The token of a claim file's line; empty unless the file holds exactly a
// line this program writes.
std::string TokenOf(int fd)
{
    const std::size_t prefix = sizeof kClaimLine - 1;
    char text[64];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    if (n != ssize_t(prefix + kTokenLength + 1) || std::memcmp(text, kClaimLine, prefix) != 0 ||
        text[n - 1] != '\n')
        return std::string();
    const std::string token(text + prefix, kTokenLength);
    return IsToken(token) ? token : std::string();
}

bool IsClaimFileName(const std::string& name)
{
    const std::size_t suffix = sizeof kClaimSuffix - 1;
    return name.size() > suffix + 1 && name[0] == '.' &&
           name.compare(name.size() - suffix, suffix, kClaimSuffix) == 0;
}

// Removes the claim `claimName` and the temporary file its token names, if
// its owner is gone: the claim's lock is free and it holds our line.
void RemoveIfOrphaned(int dirFd, const std::string& claimName)
{
    Descriptor claim(
        ::openat(dirFd, claimName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!claim.Ok() || ::fstat(claim.Get(), &opened) != 0 || !S_ISREG(opened.st_mode))
        return;
    // A lock that is held, or cannot be taken at all, may be a live owner's.
    if (::flock(claim.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    // Still the file under that name: an owner removes its claim before it
    // lets go of the lock, and another may have claimed the name since.
    if (::fstatat(dirFd, claimName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
        return;
    const std::string token = TokenOf(claim.Get());
    if (token.empty())
        return;
    const std::string output =
        claimName.substr(1, claimName.size() - 1 - (sizeof kClaimSuffix - 1));
    for (const std::string& temporary :
         {"." + output + kTemporaryMarker + token, kTemporaryMarker + token}) {
        if (::fstatat(dirFd, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(named.st_mode))
            ::unlinkat(dirFd, temporary.c_str(), 0);
    }
    ::unlinkat(dirFd, claimName.c_str(), 0);
}

// The image file while it is written: anonymous, or a hidden temporary file.
// Whatever was not put in place goes with it.
struct Written {
    int dirFd = -1;
    Descriptor file;
    std::string reach; // the anonymous file's path through its descriptor
    std::string name;  // the temporary file's name, when it has one

    ~Written() { Drop(); }
    void Drop()
    {
        if (!name.empty())
            ::unlinkat(dirFd, name.c_str(), 0);
        name.clear();
        file.Reset();
    }
    // Gives the file `target` as its name, failing with EEXIST rather than
    // replace anything there.
    bool PutUnder(const std::string& target)
    {
        if (name.empty())
            return ::linkat(AT_FDCWD, reach.c_str(), dirFd, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (::renameat2(dirFd, name.c_str(), dirFd, target.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            // No exclusive rename on this file system: a hard link is
            // exclusive too.
            if (::linkat(dirFd, name.c_str(), dirFd, target.c_str(), 0) != 0)
                return false;
            ::unlinkat(dirFd, name.c_str(), 0);
        }
        name.clear();
        return true;
    }
};

enum class WriteResult { Done, WriteFailed, FinishFailed, Cancelled };

// Writes a file into a new file in `dirFd` through `write` and flushes it to
// disk; `finish`, if given, works on the written file first. Nothing of a
// failed attempt remains.
WriteResult WriteNewFile(const FileWriter& write, int dirFd, const std::string& dirPath,
                         const std::string& temporaryName, const SaveFinisher& finish,
                         const CancelFlag* cancel, Written& out)
{
    out.Drop();
    out.dirFd = dirFd;
    out.file.Adopt(OpenAnonymous(dirFd));
    if (out.file.Ok()) {
        out.reach = DescriptorPath(out.file.Get());
        if (out.reach.empty())
            out.file.Reset(); // it could never be linked
    }
    if (!out.file.Ok()) {
        // Exclusive, so it is never anyone else's; its mode follows the
        // umask like any newly created file.
        out.file.Adopt(::openat(dirFd, temporaryName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!out.file.Ok())
            return WriteResult::WriteFailed;
        out.name = temporaryName;
    }

    const WriteOutcome outcome = write(out.file.Get());
    if (outcome != WriteOutcome::Written || IsCancelled(cancel)) {
        out.Drop();
        return outcome == WriteOutcome::Failed ? WriteResult::WriteFailed : WriteResult::Cancelled;
    }
    if (finish) {
        const bool finished = finish(out.name.empty() ? out.reach : dirPath + "/" + out.name);
        // A finisher working by name may have replaced the file rather than
        // changed it.
        if (!out.name.empty())
            out.file.Adopt(::openat(dirFd, out.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!finished || !out.file.Ok()) {
            out.Drop();
            return WriteResult::FinishFailed;
        }
    }
    if (::fsync(out.file.Get()) != 0) {
        out.Drop();
        return WriteResult::WriteFailed;
    }
    return WriteResult::Done;
}

} // namespace

ClaimResult ClaimOutputName(const wxString& path)
{
    std::string dirPath, name;
    SplitPath(path, dirPath, name);
    const Descriptor dir(OpenDirectory(dirPath));
    if (!dir.Ok())
        return ClaimResult::Refused;
    const int before = Occupied(dir.Get(), name);
    if (before != 0)
        return before > 0 ? ClaimResult::Taken : ClaimResult::Refused;

    const std::string fileName = ClaimFileName(name, NameMax(dir.Get()));
    const std::string token = RandomToken();
    Descriptor claim;
    const ClaimResult made = MakeClaimFile(dir.Get(), fileName, kClaimLine + token + "\n", claim);
    if (made != ClaimResult::Claimed)
        return made;
    // A program that does not claim may have taken the name meanwhile.
    if (Occupied(dir.Get(), name) != 0) {
        ::unlinkat(dir.Get(), fileName.c_str(), 0);
        return ClaimResult::Taken;
    }
    const std::lock_guard<std::mutex> hold(ClaimsLock());
    Claims()[ClaimKey(dirPath, name)] = HeldClaim{dirPath, fileName, token, claim.Release()};
    return ClaimResult::Claimed;
}

void ReleaseOutputName(const wxString& path)
{
    std::string dirPath, name;
    SplitPath(path, dirPath, name);
    HeldClaim held;
    {
        const std::lock_guard<std::mutex> hold(ClaimsLock());
        const auto it = Claims().find(ClaimKey(dirPath, name));
        if (it == Claims().end())
            return;
        held = it->second;
        Claims().erase(it);
    }
    // Removed while still locked, so no cleaner takes it for a leftover; and
    // only if the name still holds this claim.
    const std::string claimPath = held.dir + "/" + held.fileName;
    struct stat own, named;
    if (::fstat(held.fd, &own) == 0 && ::lstat(claimPath.c_str(), &named) == 0 &&
        own.st_ino == named.st_ino && own.st_dev == named.st_dev)
        ::unlink(claimPath.c_str());
    ::close(held.fd);
}

SaveResult SaveAtomically(wxImage& image, const wxString& target, const SaveRequest& request)
{
    const wxFileName targetName(target);
    wxImageHandler* handler = wxImage::FindHandler(targetName.GetExt().Lower(), wxBITMAP_TYPE_ANY);
    if (handler == nullptr || !image.IsOk())
        return SaveResult();
    // Some writers name things after the file (the XPM writer its array).
    image.SetOption(wxIMAGE_OPTION_FILENAME, target);
    const auto write = [&](int fd) {
        DescriptorStream stream(fd, request.cancel);
        const bool written =
            handler->SaveFile(&image, stream, false) && stream.FlushBuffer() && !stream.Failed();
        if (stream.Cancelled() || IsCancelled(request.cancel))
            return WriteOutcome::Cancelled;
        return written ? WriteOutcome::Written : WriteOutcome::Failed;
    };
    return SaveFileAtomically(target, write, request);
}

SaveResult SaveFileAtomically(const wxString& target, const FileWriter& write,
                              const SaveRequest& request)
{
    SaveResult result;
    if (IsCancelled(request.cancel)) {
        result.outcome = SaveOutcome::Cancelled;
        return result;
    }

    std::string dirPath, name;
    SplitPath(target, dirPath, name);
    const Descriptor dir(OpenDirectory(dirPath));
    if (!dir.Ok())
        return result;

    // The name is this process's for the whole save: the caller's claim, or
    // one made here and given up again at the end.
    struct OwnClaim {
        wxString path;
        ~OwnClaim()
        {
            if (!path.empty())
                ReleaseOutputName(path);
        }
    } own;
    std::string token = HeldToken(ClaimKey(dirPath, name));
    if (token.empty()) {
        if (ClaimOutputName(target) != ClaimResult::Claimed)
            return result;
        own.path = target;
        token = HeldToken(ClaimKey(dirPath, name));
    }

    const std::string temporaryName = TemporaryName(name, token, NameMax(dir.Get()));
    Written file;
    WriteResult written = WriteNewFile(write, dir.Get(), dirPath, temporaryName, request.finish,
                                       request.cancel, file);
    const bool finished = written == WriteResult::Done && request.finish;
    if (written == WriteResult::FinishFailed) {
        // What the finisher adds is never worth the image: write it plain.
        written =
            WriteNewFile(write, dir.Get(), dirPath, temporaryName, nullptr, request.cancel, file);
    }
    if (written == WriteResult::Done && IsCancelled(request.cancel))
        written = WriteResult::Cancelled;
    if (written != WriteResult::Done) {
        if (written == WriteResult::Cancelled)
            result.outcome = SaveOutcome::Cancelled;
        return result;
    }

    wxString placed = target;
    while (!file.PutUnder(name)) {
        // Another program took the name: the next one the caller offers.
        if (errno != EEXIST || !request.nextName)
            return result;
        placed = request.nextName(placed);
        if (placed.empty())
            return result;
        std::string nextDir;
        SplitPath(placed, nextDir, name);
        if (nextDir != dirPath)
            return result;
    }
    // The new name itself reaches the disk with the directory.
    ::fsync(dir.Get());
    result.outcome = SaveOutcome::Saved;
    result.path = placed;
    result.finished = finished;
    return result;
}

void RemoveStaleTemporaries(const wxString& dir)
{
    const Descriptor fd(OpenDirectory(FileSystemBytes(dir)));
    // One cleaner at a time: two could take each other's view of a claim.
    if (!fd.Ok() || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    const int scanFd = ::openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    DIR* scan = ::fdopendir(scanFd);
    if (scan == nullptr) {
        ::close(scanFd);
        return;
    }
    std::vector<std::string> claims;
    while (const dirent* entry = ::readdir(scan))
        if (IsClaimFileName(entry->d_name))
            claims.emplace_back(entry->d_name);
    ::closedir(scan);
    for (const std::string& claim : claims)
        RemoveIfOrphaned(fd.Get(), claim);
}

void UseNamedTemporaries(bool named)
{
    namedTemporaries.store(named);
}

} // namespace quillon
