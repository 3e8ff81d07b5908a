// Output files are claimed exclusively, written beside their name and renamed
// onto it only when complete, and what an interrupted save left is cleaned up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/OutputName.h"
#include "batch/ProcessFile.h"
#include "batch/SafeSave.h"
#include "support/TestSupport.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// Caps the size of files this process writes, as a full disk would; writes
// beyond it fail with EFBIG instead of killing the process.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit cap = old;
        cap.rlim_cur = bytes;
        ok = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    }
    bool ok = false;

private:
    rlimit old{};
    sighandler_t oldHandler;
};

} // namespace

TEST(OutputClaim, ConcurrentChoosersGetDistinctNamesEachClaimedOnDisk)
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
    for (const auto& name : all)
        EXPECT_EQ(FileSize(dir / name), 0) << name << " is not claimed by an empty file";
}

TEST(OutputClaim, UnwritableDirectoryGivesTheFirstNameUnclaimedAndItsSaveFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    const wxFileName name = ChooseOutputName(dir.Path(), wxFileName("/x/a.png"), 2);
    wxImage image = MakeNaturalImage(8, 8);
    const bool saved = SaveAtomically(image, name.GetFullPath());
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(name.GetFullName(), "a - 2 1.png");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST(SafeSave, ReplacesTheEmptyClaimWithTheWholeImageAndLeavesNothingElse)
{
    // Formats whose writers stream, and TIFF, whose writer seeks back.
    for (const char* ext : {"png", "tif", "jpg", "bmp", "ppm", "xpm"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        const wxFileName name =
            ChooseOutputName(dir.Path(), wxFileName(wxString("/x/a.") + ext), 2);
        wxImage image = MakeNaturalImage(64, 48);
        ASSERT_TRUE(SaveAtomically(image, name.GetFullPath()));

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

TEST(SafeSave, NeverReplacesAFileWithContent)
{
    TempDir dir;
    const std::string path = dir / "a - 2 1.png";
    WriteFile(path, "someone else's");
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_FALSE(SaveAtomically(image, wxString::FromUTF8(path)));
    EXPECT_EQ(ReadFile(path), "someone else's");
    EXPECT_EQ(ListDir(dir.Path()).size(), 1u);
}

TEST(SafeSave, WithoutAWriterForTheExtensionNothingIsCreated)
{
    TempDir dir;
    wxImage image = MakeNaturalImage(8, 8);
    EXPECT_FALSE(SaveAtomically(image, wxString::FromUTF8(dir / "c - 2 1.")));
    EXPECT_FALSE(SaveAtomically(image, wxString::FromUTF8(dir / "c - 2 1.webp")));
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

// A disk that fills up in the middle of a save: the writer's error, even one
// in the last buffered bytes, fails the save, and the file's name is freed.
TEST(SafeSave, FullDiskFailsTheSaveAndLeavesNoFile)
{
    TempDir dir;
    const std::string in = dir / "noise.png", outDir = dir / "out";
    ASSERT_TRUE(MakeNoiseImage(200, 200).SaveFile(wxString::FromUTF8(in)));
    ASSERT_EQ(::mkdir(outDir.c_str(), 0777), 0);
    const wxFileName out =
        ChooseOutputName(wxString::FromUTF8(outDir), wxFileName(wxString::FromUTF8(in)), 2);

    // 160,000 noise pixels make a PNG of about 480 kB; the cap sits inside
    // its last megabyte-sized buffer, and then inside its first.
    for (const rlim_t cap : {rlim_t(300'000), rlim_t(1'000)}) {
        SCOPED_TRACE(cap);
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
        // The claim is made again for the next round.
        WriteFile(out.GetFullPath().utf8_string(), "");
    }
}

TEST(StaleTemporaries, AreRemovedWithTheirEmptyClaimsAndNothingElse)
{
    TempDir dir;
    // Left by a killed save: the temporary and the empty claim of its name.
    WriteFile(dir / ".a - 2 1.png.quillon-Ab3xYz", "partial");
    WriteFile(dir / "a - 2 1.png", "");
    // A killed save whose name has since been filled by someone else.
    WriteFile(dir / ".b - 2 1.png.quillon-q1w2e3", "partial");
    WriteFile(dir / "b - 2 1.png", "a real picture");
    // The short form, for names too long to embed.
    WriteFile(dir / ".quillon-zzzzzz", "partial");
    // Not ours.
    WriteFile(dir / ".hidden", "");
    WriteFile(dir / "c.quillon-abcdef", "");
    WriteFile(dir / ".d.quillon-abc", "");
    WriteFile(dir / "e - 2 1.png", "");

    const std::vector<std::string> before = ListDir(dir.Path());
    {
        // Another process saving into the directory holds it shared: its
        // temporary may be live, so nothing is touched.
        const int other = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::flock(other, LOCK_SH), 0);
        RemoveStaleTemporaries(dir.Path());
        ::close(other);
        EXPECT_EQ(ListDir(dir.Path()), before);
    }

    RemoveStaleTemporaries(dir.Path());
    std::vector<std::string> after = ListDir(dir.Path());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{".d.quillon-abc", ".hidden", "b - 2 1.png",
                                               "c.quillon-abcdef", "e - 2 1.png"}));
}

TEST(StaleTemporaries, TheNextSaveIntoTheDirectoryCleansUp)
{
    TempDir dir;
    WriteFile(dir / ".a - 2 1.png.quillon-Ab3xYz", "partial");
    WriteFile(dir / "a - 2 1.png", "");
    wxImage image = MakeNaturalImage(8, 8);
    ASSERT_TRUE(SaveAtomically(image, wxString::FromUTF8(dir / "b - 2 1.png")));
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"b - 2 1.png"});
}

// Work done on the written file before it is put in place (metadata): when it
// fails, the image is still saved, written again without it.
TEST(SafeSave, AFailedFinishingStepStillSavesThePlainImage)
{
    TempDir dir;
    wxImage image = MakeNaturalImage(32, 24);
    const std::string path = dir / "a - 2 1.png";
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        std::string seen;
        bool finished = !succeeds;
        const bool saved = SaveAtomically(
            image, wxString::FromUTF8(path),
            [&](const std::string& written) {
                seen = written;
                // What a failed rewrite may leave.
                WriteFile(written, "damaged");
                return succeeds;
            },
            &finished);
        ASSERT_TRUE(saved);
        EXPECT_EQ(finished, succeeds);
        EXPECT_NE(seen.find("/.a - 2 1.png.quillon-"), std::string::npos) << seen;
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
