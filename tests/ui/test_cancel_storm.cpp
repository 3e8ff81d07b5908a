// Cancelling a batch at many random moments (while a file is split, enlarged,
// joined, previewed or saved): every run must end, the window must be idle
// again, and every output must be either whole and listed or absent.
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "GuiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/WindowIds.h"
#include "ui/panel/MyDialog.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

class CancelStorm : public testing::Test {
protected:
    void SetUp() override { test::ResetSettings(); }

    // The outputs the list shows, by path, with the size each should have.
    std::map<std::string, wxSize> ListedOutputs()
    {
        std::map<std::string, wxSize> outputs;
        MyTreeCtrl& list = *window.panel->inputList;
        for (const wxTreeItemId& input : test::ChildrenOf(list, window.panel->rootItem))
            for (const wxTreeItemId& output : test::ChildrenOf(list, input)) {
                MyTreeItemData* record = test::RecordOf(list, output);
                if (record != nullptr)
                    outputs[record->fileName.GetFullPath().utf8_string()] =
                        wxSize(record->width, record->height);
            }
        return outputs;
    }

    test::TempDir in, out;
    test::MainWindow window;
};

TEST_F(CancelStorm, EveryRunEndsIdleWithOnlyWholeListedOutputs)
{
    // Files of different sizes, so that moments fall in every stage of
    // several files.
    std::vector<wxString> inputs;
    const int sides[][2] = {{90, 60}, {24, 40}, {130, 90}, {8, 8}};
    for (std::size_t i = 0; i < std::size(sides); ++i)
        inputs.push_back(
            test::SavePicture(in / ("p" + std::to_string(i) + ".png"), sides[i][0], sides[i][1]));
    window.AddAndWait(inputs);
    window.panel->outputDirText->SetValue(out.Path());
    window.SetFactor(2);
    window.panel->previewEnabled = true;
    test::DialogRecorder boxes;

    // One whole run gives the span the moments are drawn from.
    const auto start = Clock::now();
    window.PressProcess();
    ASSERT_TRUE(test::PumpUntil([&] { return !window.panel->running.load(); }, 60000));
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    test::Pump(50);
    ASSERT_TRUE(boxes.boxes.empty());

    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    // A few moments fall after the end too (runs vary): a click that finds the
    // run over must do no harm either.
    std::uniform_int_distribution<int> moment(0, int(span.count()) * 3 / 4);
    std::set<std::string> checked;
    int stages[5] = {};
    for (int round = 0; round < 100; ++round) {
        const int delay = moment(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", cancel after " + std::to_string(delay) +
                     " ms (seed " + std::to_string(seed) + ")");
        boxes.boxes.clear();
        const auto begun = Clock::now();
        window.PressProcess();
        test::PumpUntil([&] { return Clock::now() - begun >= std::chrono::milliseconds(delay); },
                        60000);
        if (window.panel->running.load()) {
            // Where the current file stood: split, passes, join and save, or
            // between two files.
            const int progress = window.panel->fileGauge->GetValue();
            ++stages[progress < 10 ? 0 : progress < 90 ? 1 : progress < 100 ? 2 : 3];
            window.PressProcess();
        } else {
            ++stages[4];
        }
        ASSERT_TRUE(test::PumpUntil([&] { return !window.panel->running.load(); }, 60000))
            << "the run did not end";
        test::Pump(20);

        MyDialog* panel = window.panel;
        EXPECT_EQ(panel->processButton->GetLabel(), "Process");
        EXPECT_TRUE(panel->processButton->IsEnabled());
        for (int id : ids::kRunLockedControls)
            EXPECT_TRUE(panel->FindWindow(id)->IsEnabled()) << id;
        EXPECT_EQ(panel->fileGauge->GetValue(), 0);
        EXPECT_EQ(panel->totalGauge->GetValue(), 0);

        // The box, if any, reports only the one interrupted file: a cancel
        // during the join or the save discards the file without a line.
        ASSERT_LE(boxes.boxes.size(), 1u);
        if (!boxes.boxes.empty()) {
            const wxString& message = boxes.boxes[0].message;
            EXPECT_TRUE(message.StartsWith("The file was not processed:\n\n")) << message;
            EXPECT_TRUE(message.EndsWith(" - Processing interrupted")) << message;
        }

        // What is listed is on disk, whole; what is on disk is listed.
        const std::map<std::string, wxSize> listed = ListedOutputs();
        std::set<std::string> onDisk;
        for (const std::string& name : test::ListDir(out.Path()))
            onDisk.insert(out / name);
        std::set<std::string> listedPaths;
        for (const auto& [path, size] : listed)
            listedPaths.insert(path);
        ASSERT_EQ(listedPaths, onDisk);
        for (const auto& [path, size] : listed) {
            if (checked.count(path))
                continue;
            wxImage image;
            {
                wxLogNull quiet;
                image.LoadFile(wxString::FromUTF8(path));
            }
            ASSERT_TRUE(image.IsOk()) << path << " is not a whole image";
            EXPECT_EQ(image.GetSize(), size) << path;
            checked.insert(path);
        }
    }
    std::printf(
        "cancelled while splitting %d, enlarging %d, joining or saving %d, between files %d; "
        "after the end %d\n",
        stages[0], stages[1], stages[2], stages[3], stages[4]);
}

} // namespace
} // namespace quillon
