// The batch loop both front ends share: the calls its observer gets, in
// order, for files kept, failing, cancelled, stopped between and throwing,
// skipped as done, and several at once; and what is left on disk.
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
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
    explicit RecordingObserver(const test::RecordingPanel& panel)
        : panelOf([&panel](std::size_t) -> const test::RecordingPanel& { return panel; })
    {
    }
    explicit RecordingObserver(std::function<const test::RecordingPanel&(std::size_t)> panelOf)
        : panelOf(std::move(panelOf))
    {
    }

    void FileStarts(std::size_t index, const wxFileName& input) override
    {
        Record("start " + std::to_string(index) + " " + input.GetFullName().utf8_string());
    }
    void OutputChosen(std::size_t index, const wxFileName& output) override
    {
        const std::vector<int> progress = panelOf(index).Progress();
        Record("output " + std::to_string(index) + " " + output.GetFullName().utf8_string() +
               " at " + (progress.empty() ? "-" : std::to_string(progress.back())) + "%");
        if (onOutput)
            onOutput(index);
    }
    void FileEnds(std::size_t index, const FileResult& result) override
    {
        std::string line = "end " + std::to_string(index);
        line += result.outcome == FileOutcome::Kept        ? " kept"
                : result.outcome == FileOutcome::Failed    ? " failed"
                : result.outcome == FileOutcome::Cancelled ? " cancelled"
                                                           : " skipped";
        if (result.outcome == FileOutcome::Skipped)
            line += " as " + result.output.GetFullName().utf8_string() + " " +
                    std::to_string(result.size.x) + "x" + std::to_string(result.size.y);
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
    // The calls of each file, in order, and the last call.
    std::map<std::size_t, Calls> CallsByFile(std::string& last)
    {
        std::map<std::size_t, Calls> byFile;
        const Calls all = TakeCalls();
        for (const std::string& call : all) {
            const auto space = call.find(' ');
            if (call.starts_with("run ends"))
                continue;
            byFile[std::stoul(call.substr(space + 1))].push_back(call);
        }
        last = all.empty() ? "" : all.back();
        return byFile;
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return threads;
    }

    std::function<void(std::size_t)> onOutput;
    std::function<void(std::size_t)> onEnd;
    std::vector<BatchReport> reports;

private:
    void Record(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mutex);
        calls.push_back(line);
        threads.insert(std::this_thread::get_id());
    }

    std::function<const test::RecordingPanel&(std::size_t)> panelOf;
    std::mutex mutex;
    Calls calls;
    std::set<std::thread::id> threads;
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
    explicit ThrowingPanel(std::function<void()> fail) : fail(std::move(fail))
    {
        keepsPictures = true;
    }
    int TargetDpi() const override
    {
        if (reads++ == 0)
            fail();
        return 300;
    }
    void ShowPicture(std::shared_ptr<SharedPicture> picture, std::uint32_t) override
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
        EXPECT_EQ(throwing.shown[0]->TryReadPixels(
                      [](const unsigned char*, const unsigned char*, int, int) {}),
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

TEST_F(BatchRunTest, WithSkipDoneOnlyACompleteOutputBeforeTheFirstFreeNumberCountsAsDone)
{
    const std::string a = Picture("a.png", 12, 8);
    // A first run leaves the complete output to find.
    RunFiles({Input(a)});
    observer.TakeCalls();
    const std::string done = test::ReadFile(out / "a - 2 1.png");
    const std::string otherSize = [&] {
        test::TempDir scratch;
        EXPECT_TRUE(test::MakeNaturalImage(24, 17).SaveFile(wxString::FromUTF8(scratch / "x.png")));
        return test::ReadFile(scratch / "x.png");
    }();
    struct Case {
        const char* what;
        std::map<std::string, std::string> before; // in the output directory
        bool skipDone;
        std::string end;     // the file's last call
        std::string written; // the new output, if any
    } const cases[] = {
        {"complete", {{"a - 2 1.png", done}}, true, "end 0 skipped as a - 2 1.png 24x16", ""},
        {"the same without --skip-done",
         {{"a - 2 1.png", done}},
         false,
         "end 0 kept",
         "a - 2 2.png"},
        {"another picture's size", {{"a - 2 1.png", otherSize}}, true, "end 0 kept", "a - 2 2.png"},
        {"not a picture", {{"a - 2 1.png", "garbage"}}, true, "end 0 kept", "a - 2 2.png"},
        {"an empty claim", {{"a - 2 1.png", ""}}, true, "end 0 kept", "a - 2 2.png"},
        {"after another picture",
         {{"a - 2 1.png", otherSize}, {"a - 2 2.png", done}},
         true,
         "end 0 skipped as a - 2 2.png 24x16",
         ""},
        {"only past a free number", {{"a - 2 2.png", done}}, true, "end 0 kept", "a - 2 1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir target;
        for (const auto& [name, bytes] : c.before)
            test::WriteFile(target / name, bytes);
        BatchSettings settings{wxString::FromUTF8(target.Path()), 2, true};
        settings.skipDone = c.skipDone;
        const BatchReport report = RunBatch({Input(a)}, settings, cancel, stop, &panel, observer);
        const Calls calls = observer.TakeCalls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], c.end);
        EXPECT_EQ(report.skipped, c.written.empty() ? 1u : 0u);
        EXPECT_TRUE(report.failures.empty());
        std::vector<std::string> expected;
        for (const auto& [name, bytes] : c.before)
            expected.push_back(name);
        if (!c.written.empty())
            expected.push_back(c.written);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::ListDir(target.Path()), expected);
        for (const auto& [name, bytes] : c.before)
            EXPECT_EQ(test::ReadFile(target / name), bytes) << name << " was touched";
    }
}

TEST_F(BatchRunTest, AnInputsOwnOutputFolderIsMadeAndItsLeftoversRemoved)
{
    const std::string a = Picture("a.png");
    const std::string b = Picture("b.png");
    const std::string c = Picture("c.png");
    ASSERT_EQ(::mkdir((out / "old").c_str(), 0777), 0);
    // A killed run's claim and its temporary.
    test::WriteFile(out / "old/.x - 2 1.png.quillon-claim", "Quillon output claim Ab3xYz7Qw2Er\n");
    test::WriteFile(out / "old/.x - 2 1.png.quillon-Ab3xYz7Qw2Er", "partial");
    test::WriteFile(out / "in the way", "a file");
    std::vector<BatchInput> inputs = {Input(a), Input(b), Input(c)};
    inputs[0].outputDir = wxString::FromUTF8(out / "new/deeper");
    inputs[1].outputDir = wxString::FromUTF8(out / "old");
    inputs[2].outputDir = wxString::FromUTF8(out / "in the way/sub");

    const BatchReport report = RunFiles(inputs, true);
    EXPECT_EQ(test::ListDir(out / "new/deeper"), std::vector<std::string>{"a - 2 1.png"});
    EXPECT_EQ(test::ListDir(out / "old"), std::vector<std::string>{"b - 2 1.png"});
    EXPECT_EQ(Lines(report.failures), std::vector<std::string>{c + " - Saving failed."});
    EXPECT_EQ(test::ReadFile(out / "in the way"), "a file");
}

// Panels of their own for the files of a run, as the command line gives
// them, each passing its progress on to `onProgress` with its index.
class PanelsByFile {
public:
    JobPanel* operator()(std::size_t index) { return &Of(index); }
    test::RecordingPanel& Of(std::size_t index)
    {
        std::lock_guard<std::mutex> hold(mutex);
        const auto [entry, added] = panels.try_emplace(index);
        if (added && onProgress)
            entry->second.onProgress = [this, index](int value) { onProgress(index, value); };
        return entry->second;
    }

    std::function<void(std::size_t, int)> onProgress; // set before the run

private:
    std::mutex mutex;
    std::map<std::size_t, test::RecordingPanel> panels; // never moved
};

TEST_F(BatchRunTest, SeveralJobsCallTheObserverOnTheCallingThreadInEachFilesOrder)
{
    const std::string gone = in / "gone.png";
    std::vector<BatchInput> inputs = {
        Input(Picture("a.png", 40, 30)), Input(gone),
        Input(Picture("b.bmp", 7, 5)),   Input(Picture("c.png", 30, 40)),
        Input(Picture("d.png", 3, 3)),   Input(Picture("e.png", 9, 9))};
    PanelsByFile panels;
    RecordingObserver watcher(
        [&](std::size_t i) -> const test::RecordingPanel& { return panels.Of(i); });
    BatchSettings settings{wxString::FromUTF8(out.Path()), 4, true};
    settings.jobs = 3;
    const BatchReport report = RunBatch(
        inputs, settings, cancel, stop, [&](std::size_t i) { return panels(i); }, watcher);

    EXPECT_EQ(watcher.Threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    std::string last;
    const auto byFile = watcher.CallsByFile(last);
    EXPECT_EQ(last, "run ends, 0 not started");
    const char* const names[] = {"a.png", "gone.png", "b.bmp", "c.png", "d.png", "e.png"};
    const char* const outputs[] = {"a - 4 1.png", "",           "b - 4 1.bmp", "c - 4 1.png",
                                   "d - 4 1.png", "e - 4 1.png"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string n = std::to_string(i);
        const Calls expected =
            outputs[i][0] == 0
                ? Calls{"start " + n + " " + names[i],
                        "end " + n + " failed: " + gone + " - Could not load file."}
                : Calls{"start " + n + " " + names[i], "output " + n + " " + outputs[i] + " at 0%",
                        "end " + n + " kept"};
        EXPECT_EQ(byFile.at(i), expected);
        // Each file reported to its own panel only, from 0 to its end.
        if (outputs[i][0] != 0) {
            const std::vector<int> progress = panels.Of(i).Progress();
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.front(), 0);
            EXPECT_EQ(progress.back(), 100);
            // Another file's start would have put a 0 in the middle.
            const auto begun = std::find_if(progress.begin(), progress.end(),
                                            [](int value) { return value != 0; });
            EXPECT_EQ(std::find(begun, progress.end(), 0), progress.end());
        }
    }
    EXPECT_EQ(Lines(report.failures), std::vector<std::string>{gone + " - Could not load file."});
    EXPECT_EQ(test::ListDir(out.Path()),
              (std::vector<std::string>{"a - 4 1.png", "b - 4 1.bmp", "c - 4 1.png", "d - 4 1.png",
                                        "e - 4 1.png"}));
    for (const std::string name : {"a - 4 1.png", "c - 4 1.png"})
        EXPECT_TRUE(wxImage(wxString::FromUTF8(out / name)).IsOk()) << name;
}

TEST_F(BatchRunTest, AStopWithSeveralJobsCancelsEveryRunningFileAndStartsNoOther)
{
    // Large enough that the second file is still far from done when the
    // stop, polled every 50 ms, reaches it on a machine of many processors.
    const std::string a = Picture("a.png", 400, 300);
    const std::string b = Picture("b.png", 400, 300);
    PanelsByFile panels;
    RecordingObserver watcher(
        [&](std::size_t i) -> const test::RecordingPanel& { return panels.Of(i); });
    // Once both have started and one is under way (files computed in bands
    // take the computing threads in turn, either first); the cancel flag
    // given is not what stops them.
    std::atomic<bool> bothStarted{false};
    watcher.onOutput = [&](std::size_t index) {
        if (index == 1)
            bothStarted.store(true);
    };
    panels.onProgress = [&](std::size_t, int value) {
        if (value >= 20 && bothStarted.load())
            stop.store(true);
    };
    BatchSettings settings{wxString::FromUTF8(out.Path()), 8, true};
    settings.jobs = 2;
    const BatchReport report = RunBatch(
        {Input(a), Input(b), Input(Picture("c.png"))}, settings, cancel, stop,
        [&](std::size_t i) { return panels(i); }, watcher);

    std::string last;
    const auto byFile = watcher.CallsByFile(last);
    EXPECT_EQ(last, "run ends interrupted, 1 not started");
    EXPECT_EQ(byFile.size(), 2u);
    // Stopped in its passes, or (within the moment the stop takes to reach
    // it) just after, with no line then.
    for (const auto& [index, calls] : byFile) {
        const std::string path = index == 0 ? a : b;
        const std::string end = "end " + std::to_string(index) + " cancelled";
        EXPECT_TRUE(calls.back() == end ||
                    calls.back() == end + ": " + path + " - Processing interrupted")
            << calls.back();
    }
    for (const std::string& line : Lines(report.failures))
        EXPECT_TRUE(line.ends_with(" - Processing interrupted")) << line;
    EXPECT_TRUE(report.interrupted);
    EXPECT_EQ(report.notStarted, 1u);
    EXPECT_TRUE(test::ListDir(out.Path()).empty());
}

TEST_F(BatchRunTest, AnObserverThatThrowsWithSeveralJobsEndsTheRunAndLeavesNothingUnfinished)
{
    observer.onOutput = [](std::size_t index) {
        if (index == 1)
            throw std::future_error(std::future_errc::broken_promise);
    };
    BatchSettings settings{wxString::FromUTF8(out.Path()), 8, true};
    settings.jobs = 2;
    EXPECT_THROW(RunBatch({Input(Picture("a.png", 64, 48)), Input(Picture("b.png")),
                           Input(Picture("c.png"))},
                          settings, cancel, stop, &panel, observer),
                 std::future_error);
    EXPECT_TRUE(observer.reports.empty());
    // The first file may have been finished; nothing else is there, not even
    // an empty claim.
    for (const std::string& name : test::ListDir(out.Path())) {
        EXPECT_EQ(name, "a - 8 1.png");
        EXPECT_TRUE(wxImage(wxString::FromUTF8(out / name)).IsOk());
    }
}

} // namespace
} // namespace quillon
