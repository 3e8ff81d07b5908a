// Output names are claimed by hidden claim files; an image is written without
// a name (or under a hidden temporary one) and gets its name only when it is
// complete, never over anything; and what an interrupted run left is cleaned
// up, and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "support/FileSizeCap.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

using namespace quillon;
using namespace quillon::test;

namespace {

std::string ClaimOf(const std::string& name)
{
    return "." + name + ".quillon-claim";
}

// The token a claim file names, or "" when it does not hold a claim's line.
std::string TokenIn(const std::string& claimPath)
{
    const std::string line = ReadFile(claimPath);
    const std::string prefix = "Quillon output claim ";
    if (line.rfind(prefix, 0) != 0 || line.size() != prefix.size() + 13 || line.back() != '\n')
        return std::string();
    return line.substr(prefix.size(), 12);
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// A writer for the made-up extension "chunks": a megabyte at a time, until a
// write fails. It raises `cancelAt`'s flag before its write number `at`.
class ChunkWriter final : public wxImageHandler {
public:
    ChunkWriter()
    {
        SetName("chunks");
        SetExtension("chunks");
        // A type no handler has, within the enumeration's range (up to 63),
        // where a value is defined behaviour.
        SetType(wxBitmapType(wxBITMAP_TYPE_ANY + 11));
    }
    bool SaveFile(wxImage*, wxOutputStream& stream, bool) override
    {
        ++calls;
        const std::string chunk(std::size_t(1) << 20, 'q');
        for (int i = 0; i < chunks; ++i) {
            if (i == at)
                RaiseCancel(cancelAt);
            if (stream.Write(chunk.data(), chunk.size()).LastWrite() != chunk.size())
                return false;
            ++accepted;
        }
        return succeeds;
    }

    int chunks = 40;
    int at = -1;
    CancelFlag* cancelAt = nullptr;
    bool succeeds = true;
    int calls = 0;
    int accepted = 0;

protected:
    bool DoCanRead(wxInputStream&) override { return false; }
};

// Installs a ChunkWriter for the test's duration.
class ChunkWriterInstalled {
public:
    ChunkWriterInstalled() : writer(new ChunkWriter) { wxImage::AddHandler(writer); }
    ~ChunkWriterInstalled() { wxImage::RemoveHandler("chunks"); }
    ChunkWriter* const writer;
};

// Each case runs with anonymous files where the file system makes them, and
// again through the named temporary file used where it does not.
class SafeSaveBothWays : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseNamedTemporaries(GetParam()); }
    void TearDown() override { UseNamedTemporaries(false); }
};

std::string WayName(const testing::TestParamInfo<bool>& info)
{
    return info.param ? "NamedTemporary" : "Anonymous";
}

} // namespace

TEST(OutputClaim, ConcurrentChoosersGetDistinctNamesClaimedBesideThem)
{
    TempDir dir;
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::vector<std::string>> chosen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                chosen[t].push_back(ChooseOutputName(dir.Path(), wxFileName("/x/a.png"), 4)
                                        .GetFullName()
                                        .utf8_string());
        });
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> all;
    for (const auto& names : chosen)
        all.insert(names.begin(), names.end());
    ASSERT_EQ(all.size(), std::size_t(kThreads * kEach)) << "two choosers got the same name";
    EXPECT_TRUE(all.count("a - 4 1.png") && all.count("a - 4 200.png"));
    std::set<std::string> tokens;
    for (const auto& name : all) {
        EXPECT_FALSE(Exists(dir / name)) << "something was put under " << name;
        const std::string token = TokenIn(dir / ClaimOf(name));
        EXPECT_FALSE(token.empty()) << name << " is not claimed";
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), all.size()) << "two claims share a token";

    for (const auto& name : all)
        ReleaseOutputName(wxString::FromUTF8(dir / name));
    EXPECT_TRUE(ListDir(dir.Path()).empty()) << "giving the claims up left something";
}

// Another program that does not claim may take a chosen name at any moment:
// the finished file then goes under the next free number.
TEST(OutputClaim, ANameTakenWhileTheFileIsMadeGivesTheNextFreeOne)
{
    TempDir dir;
    const std::string in = dir / "in.png", outDir = dir / "out";
    ASSERT_TRUE(MakeNaturalImage(24, 16).SaveFile(wxString::FromUTF8(in)));
    ASSERT_EQ(::mkdir(outDir.c_str(), 0777), 0);
    const wxFileName input(wxString::FromUTF8(in));
    const wxFileName chosen = ChooseOutputName(wxString::FromUTF8(outDir), input, 2);
    ASSERT_EQ(chosen.GetFullName(), "in - 2 1.png");
    // Another run's claim holds the next number.
    const wxFileName other = ChooseOutputName(wxString::FromUTF8(outDir), input, 2);
    ASSERT_EQ(other.GetFullName(), "in - 2 2.png");

    RecordingPanel panel;
    panel.onProgress = [&](int value) {
        if (value >= 30 && !Exists(outDir + "/in - 2 1.png"))
            WriteFile(outDir + "/in - 2 1.png", "someone else's");
    };
    CancelFlag abort{0};
    wxArrayString failures;
    wxFileName written;
    EXPECT_TRUE(ProcessFile(input, chosen, 1, &abort, &panel, failures, nullptr, &written));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(written.GetFullName(), "in - 2 3.png");
    EXPECT_EQ(ReadFile(outDir + "/in - 2 1.png"), "someone else's");
    EXPECT_EQ(wxImage(written.GetFullPath()).GetSize(), wxSize(48, 32));
    ReleaseOutputName(other.GetFullPath());
    EXPECT_EQ(ListDir(outDir), Sorted({"in - 2 1.png", "in - 2 3.png"}))
        << "a claim was left behind";
}

TEST(OutputClaim, UnwritableDirectoryGivesTheFirstNameUnclaimedAndItsSaveFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const wxFileName name = ChooseOutputName(dir.Path(), wxFileName("/x/a.png"), 2);
    wxImage image = MakeNaturalImage(8, 8);
    const SaveResult saved = SaveAtomically(image, name.GetFullPath());
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(name.GetFullName(), "a - 2 1.png");
    EXPECT_EQ(saved.outcome, SaveOutcome::Failed);
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST_P(SafeSaveBothWays, PutsTheWholeImageUnderItsNameAndLeavesNothingElse)
{
    // Formats whose writers stream, and TIFF, whose writer seeks back.
    for (const char* ext : {"png", "tif", "jpg", "bmp", "ppm", "xpm"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        const wxFileName name =
            ChooseOutputName(dir.Path(), wxFileName(wxString("/x/a.") + ext), 2);
        wxImage image = MakeNaturalImage(64, 48);
        const SaveResult saved = SaveAtomically(image, name.GetFullPath());
        ASSERT_EQ(saved.outcome, SaveOutcome::Saved);
        EXPECT_EQ(saved.path, name.GetFullPath());
        ReleaseOutputName(name.GetFullPath());

        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{name.GetFullName().utf8_string()});
        wxImage back;
        ASSERT_TRUE(back.LoadFile(name.GetFullPath()));
        EXPECT_EQ(back.GetSize(), image.GetSize());
        struct stat st;
        ASSERT_EQ(::stat(name.GetFullPath().fn_str(), &st), 0);
        const mode_t mask = ::umask(022);
        ::umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the file's mode does not follow the umask";
    }
}

// Until the image is complete nothing is under its name: not during the
// enlargement, not while it is written and finished.
TEST_P(SafeSaveBothWays, NothingIsUnderTheNameBeforeTheImageIsComplete)
{
    TempDir dir;
    const wxFileName name = ChooseOutputName(dir.Path(), wxFileName("/x/a.png"), 2);
    const std::string claim = dir / ClaimOf("a - 2 1.png");
    const std::string token = TokenIn(claim);
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(ListDir(dir.Path()), std::vector<std::string>{ClaimOf("a - 2 1.png")});

    std::vector<std::string> seen;
    SaveRequest request;
    request.finish = [&](const std::string& written) {
        seen = ListDir(dir.Path());
        // The finisher reaches the written image by the path it is given.
        return wxImage(wxString::FromUTF8(written), wxBITMAP_TYPE_PNG).IsOk();
    };
    wxImage image = MakeNaturalImage(32, 24);
    const SaveResult saved = SaveAtomically(image, name.GetFullPath(), request);
    ASSERT_EQ(saved.outcome, SaveOutcome::Saved);
    EXPECT_TRUE(saved.finished);
    const std::vector<std::string> expected =
        GetParam() ? Sorted({ClaimOf("a - 2 1.png"), ".a - 2 1.png.quillon-" + token})
                   : std::vector<std::string>{ClaimOf("a - 2 1.png")};
    EXPECT_EQ(Sorted(seen), expected) << "only the claim and its own temporary file may be there";
    ReleaseOutputName(name.GetFullPath());
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"a - 2 1.png"});
}

TEST(SafeSave, NeverReplacesAFileWithContent)
{
    TempDir dir;
    const std::string path = dir / "a - 2 1.png";
    WriteFile(path, "someone else's");
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(path)).outcome, SaveOutcome::Failed);
    EXPECT_EQ(ReadFile(path), "someone else's");
    EXPECT_EQ(ListDir(dir.Path()).size(), 1u);
}

TEST(SafeSave, WithoutAWriterForTheExtensionNothingIsCreated)
{
    TempDir dir;
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(dir / "c - 2 1.")).outcome,
              SaveOutcome::Failed);
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(dir / "c - 2 1.heic")).outcome,
              SaveOutcome::Failed);
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// A disk that fills up in the middle of a save: the writer's error, even one
// in the last buffered bytes, fails the save, and the file's name is freed.
TEST_P(SafeSaveBothWays, FullDiskFailsTheSaveAndLeavesNoFile)
{
    TempDir dir;
    const std::string in = dir / "noise.png", outDir = dir / "out";
    ASSERT_TRUE(MakeNoiseImage(200, 200).SaveFile(wxString::FromUTF8(in)));
    ASSERT_EQ(::mkdir(outDir.c_str(), 0777), 0);

    // 160,000 noise pixels make a PNG of about 480 kB; the cap sits inside
    // its last megabyte-sized buffer, and then inside its first.
    for (const rlim_t cap : {rlim_t(300'000), rlim_t(1'000)}) {
        SCOPED_TRACE(cap);
        const wxFileName out =
            ChooseOutputName(wxString::FromUTF8(outDir), wxFileName(wxString::FromUTF8(in)), 2);
        wxArrayString failures;
        CancelFlag abort{0};
        RecordingPanel panel;
        bool kept;
        {
            FileSizeCap full(cap);
            ASSERT_TRUE(full.ok);
            kept =
                ProcessFile(wxFileName(wxString::FromUTF8(in)), out, 1, &abort, &panel, failures);
        }
        EXPECT_TRUE(kept) << "a failed save still counts as enlarged";
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].utf8_string(), in + " - Saving failed.");
        EXPECT_TRUE(ListDir(outDir).empty()) << "a partial file, a temporary or the claim remained";
    }
}

// Work done on the written file before it is put in place (metadata): when it
// fails, the image is still saved, written again without it.
TEST_P(SafeSaveBothWays, AFailedFinishingStepStillSavesThePlainImage)
{
    TempDir dir;
    wxImage image = MakeNaturalImage(32, 24);
    const std::string path = dir / "a - 2 1.png";
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        std::string seen;
        SaveRequest request;
        request.finish = [&](const std::string& written) {
            seen = written;
            // What a failed rewrite may leave.
            WriteFile(written, "damaged");
            return succeeds;
        };
        const SaveResult saved = SaveAtomically(image, wxString::FromUTF8(path), request);
        ASSERT_EQ(saved.outcome, SaveOutcome::Saved);
        EXPECT_EQ(saved.finished, succeeds);
        EXPECT_NE(seen.find(GetParam() ? "/.a - 2 1.png.quillon-" : "/proc/self/fd/"),
                  std::string::npos)
            << seen;
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"a - 2 1.png"});
        if (succeeds) {
            EXPECT_EQ(ReadFile(path), "damaged") << "the finished file is the one put in place";
            ::unlink(path.c_str());
        } else {
            wxImage back;
            ASSERT_TRUE(back.LoadFile(wxString::FromUTF8(path)));
            EXPECT_EQ(back.GetSize(), image.GetSize());
        }
    }
}

// Only an image that was written is written again without the finishing
// step: a write that failed (a full disk) would only fail twice.
TEST(SafeSave, AFailedWriteIsNotWrittenAgain)
{
    TempDir dir;
    const ChunkWriterInstalled installed;
    ChunkWriter& writer = *installed.writer;
    writer.chunks = 2;
    writer.succeeds = false;
    int finishes = 0;
    SaveRequest request;
    request.finish = [&](const std::string&) {
        ++finishes;
        return false;
    };
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(dir / "a.chunks"), request).outcome,
              SaveOutcome::Failed);
    EXPECT_EQ(writer.calls, 1) << "the failed image was written again";
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// A cancel stops the writer at its next buffer, not at the end of the file,
// and drops what was written.
TEST_P(SafeSaveBothWays, ACancelDuringTheWriteStopsItAndDropsTheFile)
{
    TempDir dir;
    const ChunkWriterInstalled installed;
    ChunkWriter& writer = *installed.writer;
    CancelFlag cancel{0};
    writer.at = 3;
    writer.cancelAt = &cancel;
    SaveRequest request;
    request.cancel = &cancel;
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(dir / "a.chunks"), request).outcome,
              SaveOutcome::Cancelled);
    EXPECT_EQ(writer.accepted, 3) << "the writer went on after the cancel";
    EXPECT_TRUE(ListDir(dir.Path()).empty());

    // Raised before the save, nothing is written at all.
    writer.accepted = 0;
    writer.at = -1;
    EXPECT_EQ(SaveAtomically(image, wxString::FromUTF8(dir / "a.chunks"), request).outcome,
              SaveOutcome::Cancelled);
    EXPECT_EQ(writer.accepted, 0);
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// The job under a cancel during its save: a cancelled file, without a line,
// leaving nothing.
TEST(SafeSave, TheJobEndsCancelledWhenItsSaveIsCancelled)
{
    TempDir dir;
    const ChunkWriterInstalled installed;
    const std::string in = dir / "in.png";
    ASSERT_TRUE(MakeNaturalImage(8, 8).SaveFile(wxString::FromUTF8(in)));
    CancelFlag abort{0};
    installed.writer->at = 2;
    installed.writer->cancelAt = &abort;
    RecordingPanel panel;
    wxArrayString failures;
    EXPECT_FALSE(ProcessFile(wxFileName(wxString::FromUTF8(in)),
                             wxFileName(wxString::FromUTF8(dir / "out.chunks")), 1, &abort, &panel,
                             failures));
    EXPECT_TRUE(failures.empty()) << failures[0];
    EXPECT_EQ(installed.writer->accepted, 2);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"in.png"});
}

// The cleaner removes a claim only when its owner is gone (its lock is free)
// and it holds our line, and with it only the temporary file its token names.
TEST(StaleTemporaries, RemovesWhatItCanProveOursAndNothingElse)
{
    TempDir dir;
    // Left by a killed run: a claim and the temporary file its token names,
    // for a name short enough to embed and for one that is not.
    WriteFile(dir / ClaimOf("a - 2 1.png"), "Quillon output claim Ab3xYz7Qw2Er\n");
    WriteFile(dir / ".a - 2 1.png.quillon-Ab3xYz7Qw2Er", "partial");
    WriteFile(dir / ".0123456789abcdef.quillon-claim", "Quillon output claim Zz9Yy8Xx7Ww6\n");
    WriteFile(dir / ".quillon-Zz9Yy8Xx7Ww6", "partial");
    // A live claim of another process, and its temporary file.
    WriteFile(dir / ClaimOf("b - 2 1.png"), "Quillon output claim Live00000001\n");
    WriteFile(dir / ".b - 2 1.png.quillon-Live00000001", "being written");
    // The user's: a file named like a temporary one, an empty file beside
    // it, a file named like a claim that holds something else, and a
    // temporary-like name that no dead claim names.
    WriteFile(dir / ".c - 2 1.png.quillon-Ab3xYz", "mine");
    WriteFile(dir / "c - 2 1.png", "");
    WriteFile(dir / ClaimOf("d.png"), "notes\n");
    WriteFile(dir / ".e.png.quillon-Ab3xYz7Qw2Eq", "mine too");
    WriteFile(dir / ".hidden", "");

    const int live = ::open((dir / ClaimOf("b - 2 1.png")).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    const std::vector<std::string> before = Sorted(ListDir(dir.Path()));
    {
        // Another process cleaning the directory holds it: nothing is touched.
        const int other = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        RemoveStaleTemporaries(dir.Path());
        ::close(other);
        EXPECT_EQ(Sorted(ListDir(dir.Path())), before);
    }

    RemoveStaleTemporaries(dir.Path());
    ::close(live);
    EXPECT_EQ(Sorted(ListDir(dir.Path())),
              Sorted({ClaimOf("b - 2 1.png"), ".b - 2 1.png.quillon-Live00000001",
                      ".c - 2 1.png.quillon-Ab3xYz", "c - 2 1.png", ClaimOf("d.png"),
                      ".e.png.quillon-Ab3xYz7Qw2Eq", ".hidden"}));
}

// What a run killed in the middle of its save really leaves (its claim and,
// where no anonymous file is made, the temporary file) is removed.
TEST(StaleTemporaries, ARunKilledDuringItsSaveIsCleanedUpAfter)
{
    if (kThreadSanitizer)
        GTEST_SKIP() << "fork after threads is unsupported under TSan";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        TempDir dir;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            UseNamedTemporaries(named);
            const wxFileName name = ChooseOutputName(dir.Path(), wxFileName("/x/a.png"), 2);
            wxImage image = MakeNaturalImage(16, 16);
            SaveRequest request;
            request.finish = [](const std::string&) -> bool { ::_exit(0); };
            SaveAtomically(image, name.GetFullPath(), request);
            ::_exit(1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string token = TokenIn(dir / ClaimOf("a - 2 1.png"));
        ASSERT_FALSE(token.empty());
        std::vector<std::string> left{ClaimOf("a - 2 1.png")};
        if (named)
            left.push_back(".a - 2 1.png.quillon-" + token);
        EXPECT_EQ(Sorted(ListDir(dir.Path())), Sorted(left));

        RemoveStaleTemporaries(dir.Path());
        EXPECT_TRUE(ListDir(dir.Path()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SafeSaveBothWays, testing::Bool(), WayName);
