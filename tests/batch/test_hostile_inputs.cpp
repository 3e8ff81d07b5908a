// Hostile inputs, whatever their format: the shared tests every format
// family's tables (test_input_<family>.cpp) run through, the memory a check
// may take, damaged copies of every valid file, the budget at its boundary,
// and files that are not readable files. Everything hostile is refused with
// the usual lines, before the loader allocates what it claims, and nothing
// crashes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <random>

#include <wx/image.h>
#include <wx/mstream.h>

#include "batch/InputFiles.h"
#include "batch/ProcessFile.h"
#include "batch/input/InputCheck.h"
#include "batch/input/LoadBudget.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;
using namespace quillon::test;

static_assert(kMaxInputPixels == kMaxOutputPixels / 4);

namespace {

std::string FileFor(const test::TempDir& dir, const Hostile& h)
{
    const std::string path = dir / h.name;
    test::WriteFile(path, h.make());
    return path;
}

wxString Wx(const std::string& s)
{
    return wxString::FromUTF8(s);
}

TEST_P(HostileFile, IsRefusedByTheCheckAndTheJob)
{
    const std::string path = FileFor(dir, GetParam());
    // First in a child, where a crash or a hang is only a failure of this
    // case. (ThreadSanitizer does not take a fork after threads.)
    if (!test::kThreadSanitizer) {
        const ChildRun run = CheckInChild({path});
        ASSERT_EQ(run.signal, 0) << "the check died";
        ASSERT_EQ(run.checks.size(), 1u);
        EXPECT_FALSE(run.checks[0].accepted);
    }
    wxString refusal;
    EXPECT_FALSE(CheckInput(Wx(path), refusal));
    EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");

    CancelFlag abort{0};
    test::RecordingPanel panel;
    wxArrayString failures;
    const wxFileName input(Wx(path));
    EXPECT_FALSE(ProcessFile(input, wxFileName(Wx(dir / "out.png")), 1, &abort, &panel, failures));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], input.GetFullPath() + " - Out of memory");
    EXPECT_FALSE(test::Exists(dir / "out.png"));
}

// The peak resident memory of a child that checks `path`, beyond what it had
// before; -1 when it cannot be measured, -2 when the check accepted the file,
// -3 when the child died.
long long PeakGrowthKb(const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto status = [](const char* key) {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind(key, 0) == 0)
                    return std::atoll(line.c_str() + std::strlen(key));
            return -1LL;
        };
        long long result = -1;
        // Resets the peak to the current size, so the peak below is this check's.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long long before = status("VmRSS:");
        if (before >= 0 && status("VmHWM:") <= before + 1024) {
            wxString refusal;
            const bool accepted = CheckInput(Wx(path), refusal);
            result = accepted ? -2 : status("VmHWM:") - before;
        }
        const ssize_t written = write(fds[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(fds[1]);
    long long result = -3;
    if (child < 0 || read(fds[0], &result, sizeof result) != sizeof result)
        result = child < 0 ? -1 : -3;
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return result;
}

// The loaders allocate, and most clear, the claimed picture before finding
// that the data is missing; the check must come first. Each file is checked
// in a child, whose peak memory must stay far below one claimed picture
// (1.2 GB at 20000 x 20000).
TEST(HostileFileMemory, CheckingNeverAllocatesTheClaim)
{
    if (test::kAnySanitizer)
        GTEST_SKIP() << "a sanitizer's runtime changes the memory picture";
    test::TempDir dir;
    for (const Hostile& h : AllHostileFiles()) {
        const long long growth = PeakGrowthKb(FileFor(dir, h));
        if (growth == -1)
            GTEST_SKIP() << "peak memory cannot be reset here";
        EXPECT_NE(growth, -2) << h.name << " was accepted";
        EXPECT_NE(growth, -3) << h.name << " crashed the check";
        EXPECT_LT(growth, 64 * 1024) << h.name << ": peak grew by " << growth << " kB";
    }
}

// --- Valid files still load, and damaged ones never crash ------------------

TEST_P(ValidFile, PassesTheCheckAndLoads)
{
    test::TempDir dir;
    const std::string path = dir / GetParam().name;
    test::WriteFile(path, GetParam().make());
    if (!test::kThreadSanitizer) {
        const ChildRun run = CheckInChild({path});
        ASSERT_EQ(run.signal, 0) << "the check died";
    }
    wxString refusal = "stale";
    EXPECT_TRUE(CheckInput(Wx(path), refusal));
    EXPECT_TRUE(refusal.empty());
    wxImage image;
    ASSERT_TRUE(LoadInputImage(Wx(path), image));
    EXPECT_EQ(image.GetWidth(), GetParam().width);
    EXPECT_EQ(image.GetHeight(), GetParam().height);
}

// Every prefix and many corruptions of each valid file: whatever the loader
// makes of them, nothing crashes, the position comes back and whatever
// loads is within budget. A header cut in half is always refused.
TEST(DamagedFile, NeverCrashesAndHalfHeadersAreRefused)
{
    FailOnToolkitAssert asserts;
    std::mt19937 random(7);
    for (const Valid& v : AllValidFiles()) {
        SCOPED_TRACE(v.name);
        const Bytes good = v.make();
        auto load = [](const Bytes& b) {
            wxMemoryInputStream stream(b.data(), b.size());
            wxImage image;
            const bool ok = LoadInputImage(stream, image);
            if (ok) {
                EXPECT_TRUE(PictureWithinBudget(image.GetWidth(), image.GetHeight()));
            }
            return ok;
        };
        for (size_t n = 0; n < good.size(); n += 1 + n / 64)
            load(good.substr(0, n));
        EXPECT_FALSE(load(good.substr(0, 9))) << "the first 9 bytes";
        for (int i = 0; i < 150; ++i) {
            Bytes bad = good;
            const int flips = 1 + int(random() % 4);
            for (int k = 0; k < flips; ++k) {
                // Mostly in the headers, where the sizes are.
                const size_t at = random() % std::min<size_t>(bad.size(), i % 2 ? 64 : bad.size());
                bad[at] = char(random() % 3 == 0 ? 0xFF : random());
            }
            load(bad);
        }
    }
}

// --- The budget at its boundary, on headers alone ---------------------------

Bytes PngHeader(std::uint32_t w, std::uint32_t h)
{
    Bytes b = Bytes("\x89PNG\r\n\x1a\n", 8) + Bytes(4, '\0') + "IHDR" + Bytes(13, '\0');
    PutBe32(b, 8, 13);
    PutBe32(b, 16, w);
    PutBe32(b, 20, h);
    return b;
}

bool Within(const Bytes& b, wxBitmapType type)
{
    wxMemoryInputStream stream(b.data(), b.size());
    const bool ok = WithinLoadBudget(stream, type);
    EXPECT_EQ(stream.TellI(), 0);
    return ok;
}

TEST(LoadBudget, BoundaryIsExactlyTheInputLimit)
{
    EXPECT_TRUE(PictureWithinBudget(kMaxInputPixels, 1));
    EXPECT_FALSE(PictureWithinBudget(kMaxInputPixels + 1, 1));
    EXPECT_FALSE(PictureWithinBudget(0, 5));
    EXPECT_FALSE(PictureWithinBudget(5, -1));
    EXPECT_FALSE(PictureWithinBudget(std::int64_t(INT_MAX) + 1, 1));

    EXPECT_TRUE(Within(PngHeader(std::uint32_t(kMaxInputPixels), 1), wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(Within(PngHeader(2, std::uint32_t(kMaxInputPixels / 2)), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(Within(PngHeader(std::uint32_t(kMaxInputPixels) + 1, 1), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(Within(PngHeader(2, std::uint32_t(kMaxInputPixels / 2) + 1), wxBITMAP_TYPE_PNG));
    // 13377 x 13377 is just below, 13377 x 13378 just above.
    auto tga = [](unsigned w, unsigned h) {
        Bytes b(18, '\0');
        b[2] = 10; // run-length RGB, in runs of 128 pixels
        b[16] = 24;
        PutLe16(b, 12, w);
        PutLe16(b, 14, h);
        const std::uint64_t pixels = std::uint64_t(w) * h;
        for (std::uint64_t left = pixels; left > 0; left -= std::min<std::uint64_t>(left, 128))
            b += Bytes{char(0x80 | (std::min<std::uint64_t>(left, 128) - 1)), 1, 2, 3};
        return b;
    };
    EXPECT_TRUE(Within(tga(13377, 13377), wxBITMAP_TYPE_TGA));
    EXPECT_FALSE(Within(tga(13377, 13378), wxBITMAP_TYPE_TGA));
}

TEST(LoadBudget, TheOutputLimitTakesThePlaceOfTheInputLimitWhenAsked)
{
    EXPECT_TRUE(PictureWithinBudget(kMaxOutputPixels, 1, kMaxOutputPixels));
    EXPECT_FALSE(PictureWithinBudget(kMaxOutputPixels + 1, 1, kMaxOutputPixels));
    auto within = [](const Bytes& b, wxBitmapType type) {
        wxMemoryInputStream stream(b.data(), b.size());
        return WithinLoadBudget(stream, type, kMaxOutputPixels);
    };
    EXPECT_TRUE(within(PngHeader(std::uint32_t(kMaxInputPixels) + 1, 1), wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(within(PngHeader(std::uint32_t(kMaxOutputPixels), 1), wxBITMAP_TYPE_PNG));
    EXPECT_FALSE(within(PngHeader(std::uint32_t(kMaxOutputPixels) + 1, 1), wxBITMAP_TYPE_PNG));
    // 26754 x 26754 is just below, 26754 x 26756 just above. An uncompressed
    // TGA's check asks only the stream's length for its pixels, so a header
    // whose stream claims that length stands for the whole file.
    struct ClaimedLength : wxMemoryInputStream {
        ClaimedLength(const Bytes& b, wxFileOffset length)
            : wxMemoryInputStream(b.data(), b.size()), length(length)
        {
        }
        wxFileOffset GetLength() const override { return length; }
        wxFileOffset length;
    };
    auto tgaWithin = [](unsigned w, unsigned h) {
        Bytes b(18, '\0');
        b[2] = 2;
        b[16] = 24;
        PutLe16(b, 12, w);
        PutLe16(b, 14, h);
        ClaimedLength stream(b, wxFileOffset(18 + 3 * std::uint64_t(w) * h));
        return WithinLoadBudget(stream, wxBITMAP_TYPE_TGA, kMaxOutputPixels);
    };
    EXPECT_TRUE(tgaWithin(26754, 26754));
    EXPECT_FALSE(tgaWithin(26754, 26756));
}

TEST(LoadBudget, RefusesTypesItDoesNotKnow)
{
    EXPECT_FALSE(Within(Encode(Small(), wxBITMAP_TYPE_PNG), wxBITMAP_TYPE_ANY));
    EXPECT_FALSE(Within(Encode(Small(), wxBITMAP_TYPE_PNG), wxBITMAP_TYPE_XBM));
}

// --- Things that are not readable files ---------------------------------------

TEST(UnreadableInput, EmptyDirectoryFifoAndMissingAreRefusedWithoutBlocking)
{
    test::TempDir dir;
    test::WriteFile(dir / "empty.png", "");
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    for (const std::string& path :
         {dir / "empty.png", dir.Path(), dir / "fifo.png", dir / "missing.png", std::string()}) {
        wxString refusal;
        EXPECT_FALSE(CheckInput(Wx(path), refusal)) << path;
        EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");
    }
}

TEST(UnreadableInput, FileWithoutReadPermissionIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads anything";
    test::TempDir dir;
    const std::string path = dir / "locked.png";
    test::WriteFile(path, Encode(Small(), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    wxString refusal;
    EXPECT_FALSE(CheckInput(Wx(path), refusal));
    EXPECT_EQ(refusal, Wx(path) + " - Could not load file.");
}

} // namespace
