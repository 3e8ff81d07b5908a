// Driving the real main window in tests: a test application (the program's
// own application class, with a settings file in a temporary place), event
// pumping, and a hook that answers modal boxes and records what they said.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/treectrl.h>

namespace quillon {
class MyDialog;
class MyFrame;
class MyTreeItemData;
} // namespace quillon

namespace quillon::test {

/// Writes a natural-looking picture of the given size to `path` (format by
/// extension) and returns the path.
wxString SavePicture(const wxString& path, int width, int height);
/// The children of `parent` in the list, in order.
std::vector<wxTreeItemId> ChildrenOf(const wxTreeCtrl& list, const wxTreeItemId& parent);
/// The record of an entry of the input list.
MyTreeItemData* RecordOf(const wxTreeCtrl& list, const wxTreeItemId& item);

/// Handles pending events until `done` holds or `timeoutMs` has passed.
/// Returns whether `done` held.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
/// Handles pending events for about `ms` milliseconds.
void Pump(int ms = 50);

/// The settings file the test program uses instead of the user's.
wxString TestSettingsPath();
/// Replaces the settings store with one read from `contents` (an ini text).
void ResetSettings(const std::string& contents = std::string());
/// The settings file's text after the store has been written out.
std::string FlushSettings();

/// Answers every modal dialog with `answer` without showing it, and keeps
/// each message box's caption and text.
class DialogRecorder : public wxModalDialogHook {
public:
    explicit DialogRecorder(int answer = wxID_OK) : answer(answer) { Register(); }
    ~DialogRecorder() override { Unregister(); }

    struct Box {
        wxString caption;
        wxString message;
    };
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    int answer;
};

/// Hands every modal dialog to `answer`, which may look at it and change it,
/// instead of showing it; its result is the dialog's.
class DialogAnswer : public wxModalDialogHook {
public:
    explicit DialogAnswer(std::function<int(wxDialog*)> answer) : answer(std::move(answer))
    {
        Register();
    }
    ~DialogAnswer() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override { return answer(dialog); }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> answer;
};

/// The main frame as the program makes it, shown; destroyed at the end once
/// no add-files thread is at work.
class MainWindow {
public:
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    MyFrame* frame = nullptr;
    MyDialog* panel = nullptr;

    /// Adds `paths` through the add-files path and waits until the thread
    /// has finished and its notifications have been handled.
    void AddAndWait(const std::vector<wxString>& paths);
    /// Closes the frame as the close box does and handles the events that
    /// follow; returns whether the frame is gone.
    bool CloseAndWait(bool force = false);

    /// Moves the enlargement slider to `exponent` as the user does.
    void SetFactor(int exponent);
    /// Clicks Process (or Cancel, while a run is going on).
    void PressProcess();
    /// Starts a run of the whole list and waits until it and its notices
    /// have ended; false when it did not end within a minute.
    bool RunAndWait();

private:
    bool gone = false;
};

} // namespace quillon::test

/// Failures show a colour by its components rather than its address.
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << colour.GetAsString(wxC2S_CSS_SYNTAX);
}
