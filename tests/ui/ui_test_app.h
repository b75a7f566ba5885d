// The application object of the interface tests: the program's CApp, with the
// main-window seam recording what start-up had done when it was reached.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/app.h"

class TestApp : public CApp {
public:
    struct AtFrameCreation {
        bool reached = false;
        bool loggerOpen = false;
        std::wstring productVersion;
        std::wstring registryKey;
    } atFrame;

    // When set, the application's message boxes are answered by it, not shown;
    // the caption each box would have carried is kept.
    std::function<int(const std::wstring& text, UINT type)> messageBoxHook;
    std::vector<std::wstring> messageBoxCaptions;
    // When set, makes and creates the main window in place of the program's own.
    std::function<wxFrame*()> mainFrameForTests;

protected:
    int RunMessageBox(wxMessageDialog& dialog, UINT type) override;
    wxFrame* CreateMainFrame() override;
};

TestApp& GetTestApp();

// Runs the GUI thread's events until `done` or the timeout; returns done().
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
