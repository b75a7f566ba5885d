// Starts wx on the X display (xvfb-run in CI) with the program's application
// object, turns wx's asserts into test failures and runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/wx.h>

#include "engine/globals.h"
#include "engine/logger.h"
#include "ui/wx_dispatcher.h"
#include "ui_test_app.h"

// The program's accessor (wxIMPLEMENT_APP defines it there).
CApp& wxGetApp() { return *static_cast<CApp*>(wxApp::GetInstance()); }

TestApp& GetTestApp() { return *static_cast<TestApp*>(wxApp::GetInstance()); }

wxFrame* TestApp::CreateMainFrame()
{
    atFrame.reached = true;
    atFrame.loggerOpen = g_pLogger != nullptr;
    atFrame.productVersion = g_strProductVersion;
    atFrame.registryKey = GetRegistryKey();
    return mainFrameForTests ? mainFrameForTests() : CApp::CreateMainFrame();
}

int TestApp::RunMessageBox(wxMessageDialog& dialog, UINT type)
{
    if (!messageBoxHook)
        return CApp::RunMessageBox(dialog, type);
    messageBoxCaptions.push_back(dialog.GetCaption().ToStdWstring());
    return messageBoxHook(dialog.GetMessage().ToStdWstring(), type);
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(std::string(file.utf8_str()).c_str(), line)
        << "wx assertion failed in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

// A closed main window leaves the message registry shut, as the program's
// end does; the next test starts with it open again.
class ReopenAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        ResetShutdownForTests();
        WxDispatcher::Reopen();
    }
};

}  // namespace

// Under LeakSanitizer: the desktop libraries below the toolkit keep what they
// allocate for the process's life (fontconfig's font sets, the D-Bus
// connection, GLib's singletons). They carry no frame pointers, so such a
// leak's stack ends in the library, and the library's name is all that tells it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:g_malloc\n";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // No update request from the main windows the tests create.
    setenv("FENNOWAY_UPDATE_SERVER", "", 1);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start: is there an X display (run under xvfb-run)?\n");
        return 1;
    }
    wxSetAssertHandler(FailOnWxAssert);
    testing::UnitTest::GetInstance()->listeners().Append(new ReopenAfterEachTest);
    int result;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return result;
}
