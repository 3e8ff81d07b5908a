// The batch loop both front ends share: the calls its observer gets, in
// order, for files kept, failing, cancelled, stopped between and throwing,
// and what is left on disk.
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "batch/BatchRun.h"
#include "engine/SharedPicture.h"
#include "support/TestSupport.h"

namespace quillon {
namespace {

using Calls = std::vector<std::string>;

// Writes down every call as a line of text. Actions can be hung on the
// calls of one file, to stop the run at a chosen moment.
class RecordingObserver : public BatchObserver {
public:
    explicit RecordingObserver(const test::RecordingPanel& panel) : panel(panel) {}

    void FileStarts(std::size_t index, const wxFileName& input) override
    {
        Record("start " + std::to_string(index) + " " + input.GetFullName().utf8_string());
    }
    void OutputChosen(std::size_t index, const wxFileName& output) override
    {
        const std::vector<int> progress = panel.Progress();
        Record("output " + std::to_string(index) + " " + output.GetFullName().utf8_string() +
               " at " + (progress.empty() ? "-" : std::to_string(progress.back())) + "%");
        if (onOutput)
            onOutput(index);
    }
    void FileEnds(std::size_t index, const FileResult& result) override
    {
        std::string line = "end " + std::to_string(index);
        line += result.outcome == FileOutcome::Kept     ? " kept"
                : result.outcome == FileOutcome::Failed ? " failed"
                                                        : " cancelled";
        if (result.withoutMetadata)
            line += " without metadata";
        for (std::size_t i = 0; i < result.failures.size(); ++i)
            line += (i == 0 ? ": " : " | ") + result.failures[i].utf8_string();
        Record(line);
        if (onEnd)
            onEnd(index);
    }
    void RunEnds(const BatchReport& report) override
    {
        Record(std::string("run ends") + (report.interrupted ? " interrupted" : "") + ", " +
               std::to_string(report.notStarted) + " not started");
        std::lock_guard<std::mutex> hold(mutex);
        reports.push_back(report);
    }

    Calls TakeCalls()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return std::exchange(calls, {});
    }

    std::function<void(std::size_t)> onOutput;
    std::function<void(std::size_t)> onEnd;
    std::vector<BatchReport> reports;

private:
    void Record(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(line);
    }

    const test::RecordingPanel& panel;
    std::mutex mutex;
    Calls calls;
};

std::vector<std::string> Lines(const wxArrayString& lines)
{
    std::vector<std::string> result;
    for (const wxString& line : lines)
        result.push_back(line.utf8_string());
    return result;
}

class BatchRunTest : public testing::Test {
protected:
    std::string Picture(const std::string& name, int width = 12, int height = 8)
    {
        const std::string path = in / name;
        EXPECT_TRUE(test::MakeNaturalImage(width, height).SaveFile(wxString::FromUTF8(path)))
            << path;
        return path;
    }
    static BatchInput Input(const std::string& path, const std::string& refusal = "")
    {
        return {wxFileName(wxString::FromUTF8(path)), wxString::FromUTF8(refusal)};
    }
    BatchReport RunFiles(const std::vector<BatchInput>& inputs, bool checkInputs = false,
                         int factor = 2)
    {
        const BatchSettings settings{wxString::FromUTF8(out.Path()), factor, checkInputs};
        return RunBatch(inputs, settings, cancel, stop, &panel, observer);
    }

    test::TempDir in, out;
    CancelFlag cancel{0};
    std::atomic<bool> stop{false};
    test::RecordingPanel panel;
    RecordingObserver observer{panel};
};

TEST_F(BatchRunTest, EveryFileIsKeptInTurnWithItsProgressStartingFromZero)
{
    // An EXIF header that promises a directory far beyond its block.
    const std::string broken = in / "broken.jpg";
    test::WriteFile(broken, test::WithExifBlock(test::JpegBytes(test::MakeNaturalImage(6, 4)),
                                                std::string("II*\0", 4) + "\xf0\xff\xff\x7f"));

    for (const bool checkInputs : {false, true}) {
        SCOPED_TRACE(checkInputs ? "inputs checked by the run" : "inputs checked when listed");
        const std::string a = Picture("a.png");
        const BatchReport report =
            RunFiles({Input(a), Input(Picture("b 100%.bmp")), Input(broken)}, checkInputs);
        const std::string k = checkInputs ? "2" : "1";
        // Each file starts at 0 %, even after the one before ended at 100 %.
        EXPECT_EQ(
            observer.TakeCalls(),
            (Calls{"start 0 a.png", "output 0 a - 2 " + k + ".png at 0%", "end 0 kept",
                   "start 1 b 100%.bmp", "output 1 b 100% - 2 " + k + ".bmp at 0%", "end 1 kept",
                   "start 2 broken.jpg", "output 2 broken - 2 " + k + ".jpg at 0%",
                   "end 2 kept without metadata", "run ends, 0 not started"}));
        EXPECT_TRUE(report.failures.empty());
        EXPECT_EQ(Lines(report.withoutMetadata), std::vector<std::string>{broken});
        EXPECT_FALSE(report.interrupted);
        ASSERT_EQ(observer.reports.size(), 1u);
        EXPECT_EQ(Lines(observer.reports[0].withoutMetadata), Lines(report.withoutMetadata));
        observer.reports.clear();
        const wxImage written(wxString::FromUTF8(out / ("a - 2 " + k + ".png")));
        EXPECT_EQ(written.GetSize(), wxSize(24, 16));
    }
    EXPECT_EQ(
        test::ListDir(out.Path()),
        (std::vector<std::string>{"a - 2 1.png", "a - 2 2.png", "b 100% - 2 1.bmp",
                                  "b 100% - 2 2.bmp", "broken - 2 1.jpg", "broken - 2 2.jpg"}));
}

TEST_F(BatchRunTest, AFileThatCannotBeReadFailsAloneWithTheLineOfItsKind)
{
    const std::string gone = in / "gone.png";
    const std::string after = Picture("after.png");
    struct Case {
        const char* what;
        BatchInput input;
        bool checkInputs;
        Calls calls;
        std::string line;
    } const cases[] = {
        {"gone since it was listed",
         Input(gone),
         false,
         {"start 0 gone.png", "output 0 gone - 2 1.png at 0%",
          "end 0 failed: " + gone + " - Out of memory"},
         gone + " - Out of memory"},
        {"refused by the run's check",
         Input(gone),
         true,
         {"start 0 gone.png", "end 0 failed: " + gone + " - Could not load file."},
         gone + " - Could not load file."},
        {"refused by the caller",
         Input(after, "after.png - Could not load file."),
         false,
         {"start 0 after.png", "end 0 failed: after.png - Could not load file."},
         "after.png - Could not load file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchReport report = RunFiles({c.input, Input(after)}, c.checkInputs);
        Calls expected = c.calls;
        expected.insert(expected.end(), {"start 1 after.png", "output 1 after - 2 1.png at 0%",
                                         "end 1 kept", "run ends, 0 not started"});
        EXPECT_EQ(observer.TakeCalls(), expected);
        EXPECT_EQ(Lines(report.failures), std::vector<std::string>{c.line});
        EXPECT_FALSE(report.interrupted);
        // Nothing but the one output: no claim of the failed file is left.
        EXPECT_EQ(test::ListDir(out.Path()), std::vector<std::string>{"after - 2 1.png"});
        ASSERT_EQ(::remove((out / "after - 2 1.png").c_str()), 0);
    }
}

TEST_F(BatchRunTest, CancelDuringAFileEndsItCancelledAndStartsNoOther)
{
    const std::string big = Picture("big.png", 64, 48);
    // Once the passes are under way.
    std::atomic<bool> asked{false};
    panel.onProgress = [&](int value) {
        if (value >= 20 && value < 90 && !asked.exchange(true))
            RequestStop(stop, cancel);
    };
    const BatchReport report =
        RunFiles({Input(big), Input(Picture("b.png")), Input(Picture("c.png"))}, false, 4);
    EXPECT_EQ(observer.TakeCalls(), (Calls{"start 0 big.png", "output 0 big - 4 1.png at 0%",
                                           "end 0 cancelled: " + big + " - Processing interrupted",
                                           "run ends interrupted, 2 not started"}));
    EXPECT_EQ(Lines(report.failures), std::vector<std::string>{big + " - Processing interrupted"});
    EXPECT_TRUE(report.interrupted);
    EXPECT_EQ(report.notStarted, 2u);
    EXPECT_TRUE(test::ListDir(out.Path()).empty());
}

TEST_F(BatchRunTest, StopBetweenFilesKeepsWhatWasDoneAndStartsNoOther)
{
    const std::string a = Picture("a.png");
    const std::string b = Picture("b.png");
    const std::string c = Picture("c.png");
    struct Case {
        const char* what;
        bool asTheSecondStarts; // else as the first ends
        Calls calls;
        std::vector<std::string> failures;
        std::size_t notStarted;
        std::vector<std::string> written;
    } const cases[] = {
        {"as the first file ends",
         false,
         {"start 0 a.png", "output 0 a - 2 1.png at 0%", "end 0 kept",
          "run ends interrupted, 2 not started"},
         {},
         2,
         {"a - 2 1.png"}},
        {"as the second file starts",
         true,
         {"start 0 a.png", "output 0 a - 2 2.png at 0%", "end 0 kept", "start 1 b.png",
          "output 1 b - 2 1.png at 0%", "end 1 cancelled: " + b + " - Processing interrupted",
          "run ends interrupted, 1 not started"},
         {b + " - Processing interrupted"},
         1,
         {"a - 2 1.png", "a - 2 2.png"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        stop = false;
        observer.onEnd = [&](std::size_t index) {
            if (!k.asTheSecondStarts && index == 0)
                RequestStop(stop, cancel);
        };
        observer.onOutput = [&](std::size_t index) {
            if (k.asTheSecondStarts && index == 1)
                RequestStop(stop, cancel);
        };
        const BatchReport report = RunFiles({Input(a), Input(b), Input(c)});
        EXPECT_EQ(observer.TakeCalls(), k.calls);
        EXPECT_EQ(Lines(report.failures), k.failures);
        EXPECT_TRUE(report.interrupted);
        EXPECT_EQ(report.notStarted, k.notStarted);
        EXPECT_EQ(test::ListDir(out.Path()), k.written);
    }
}

// A panel whose first resolution read, made on the batch thread once the
// picture is enlarged, throws.
class ThrowingPanel : public test::RecordingPanel {
public:
    explicit ThrowingPanel(std::function<void()> fail) : fail(std::move(fail)) {}
    int TargetDpi() const override
    {
        if (reads++ == 0)
            fail();
        return 300;
    }
    void ShowPicture(std::shared_ptr<SharedPicture> picture) override
    {
        shown.push_back(std::move(picture));
    }

    std::vector<std::shared_ptr<SharedPicture>> shown;

private:
    std::function<void()> fail;
    mutable int reads = 0;
};

TEST_F(BatchRunTest, AnExceptionInAFileFailsItAndTheRunGoesOn)
{
    const std::string a = Picture("a.png");
    const std::string b = Picture("b.png");
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* reason;
    } const cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, " - Out of memory"},
        {"anything else", [] { throw std::runtime_error("odd"); }, " - Processing interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThrowingPanel throwing(c.fail);
        RecordingObserver watcher(throwing);
        const BatchSettings settings{wxString::FromUTF8(out.Path()), 2, false};
        const BatchReport report =
            RunBatch({Input(a), Input(b)}, settings, cancel, stop, &throwing, watcher);
        EXPECT_EQ(watcher.TakeCalls(),
                  (Calls{"start 0 a.png", "output 0 a - 2 1.png at 0%",
                         "end 0 failed: " + a + c.reason, "start 1 b.png",
                         "output 1 b - 2 1.png at 0%", "end 1 kept", "run ends, 0 not started"}));
        EXPECT_EQ(Lines(report.failures), std::vector<std::string>{a + c.reason});
        EXPECT_EQ(test::ListDir(out.Path()), std::vector<std::string>{"b - 2 1.png"});
        // The picture the window was shown of the failed file lets go of its
        // pixels, which went with the file.
        ASSERT_EQ(throwing.shown.size(), 2u);
        EXPECT_EQ(throwing.shown[0]->TryReadPixels([](const unsigned char*, int, int) {}),
                  SharedPicture::Read::detached);
        ASSERT_EQ(::remove((out / "b - 2 1.png").c_str()), 0);
    }
}

TEST_F(BatchRunTest, AnObserverThatThrowsEndsTheRunAtOnceAndLeavesNoClaim)
{
    observer.onOutput = [](std::size_t) {
        throw std::future_error(std::future_errc::broken_promise);
    };
    EXPECT_THROW(RunFiles({Input(Picture("a.png")), Input(Picture("b.png"))}), std::future_error);
    EXPECT_EQ(observer.TakeCalls(), (Calls{"start 0 a.png", "output 0 a - 2 1.png at 0%"}));
    EXPECT_TRUE(observer.reports.empty());
    EXPECT_TRUE(test::ListDir(out.Path()).empty());
}

TEST_F(BatchRunTest, EvenAnEmptyRunRemovesWhatKilledSavesLeft)
{
    // A killed run's claim (its owner gone, its lock free) and its temporary.
    test::WriteFile(out / ".old - 2 1.png.quillon-claim", "Quillon output claim Ab3xYz7Qw2Er\n");
    test::WriteFile(out / ".old - 2 1.png.quillon-Ab3xYz7Qw2Er", "partial");
    const BatchReport report = RunFiles({});
    EXPECT_EQ(observer.TakeCalls(), Calls{"run ends, 0 not started"});
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.interrupted);
    EXPECT_TRUE(test::ListDir(out.Path()).empty());
}

} // namespace
} // namespace quillon
