// The main window as a job ends: clicks the user made while the window was
// busy ending it (queued by the display server, not handled yet) are not
// taken, and a command whose dialog is up opens no second one above it.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/statusbr.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "support/fixtures.h"
#include "ui/ribbon.h"
#include "ui_test_app.h"
#include "window_test_frame.h"
#include "x11_input.h"

namespace {

class JobEndInputTest : public WindowTest {
protected:
    // Once a real click on the status bar has come, every event the display
    // server queued before it has been handled, and what those posted has run.
    void HandleWhatWaits()
    {
        wxStatusBar& bar = *m_frame->GetStatusBar();
        auto arrived = std::make_shared<bool>(false);
        auto onDown = [arrived](wxMouseEvent& event) {
            *arrived = true;
            event.Skip();
        };
        bar.Bind(wxEVT_LEFT_DOWN, onDown);
        ClickAt(bar.GetScreenPosition() + wxPoint(bar.GetSize().x / 2, bar.GetSize().y / 2));
        EXPECT_TRUE(PumpUntil([&] { return *arrived; })) << "the status bar takes a click";
        bar.Unbind(wxEVT_LEFT_DOWN, onDown);
        bool ran = false;
        m_frame->CallAfter([&ran] { ran = true; });
        EXPECT_TRUE(PumpUntil([&] { return ran && m_frame->dialogsOpen == 0; }));
    }
};

}  // namespace

// Three clicks queued while the window is busy with the end of a job, as a
// user's clicks wait while the program's processor share is used up: as the
// end-of-job message is handled (of a scan, of a search's result fill) and
// while a scan's outcome is shown; each where About is once the job's outcome
// shows. The window takes none of them; afterwards it takes a click on About
// again.
TEST_F(JobEndInputTest, ClicksThatWaitBehindAJobsEndAreNotTaken)
{
    REQUIRE_FIXTURE("fat_volumes");
    WindowTestFrame& frame = OpenScannedFat16();
    ASSERT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    const std::optional<wxPoint> aboutWithFoundFiles = RibbonItemCentre(ID_CMD_ABOUT);
    ASSERT_TRUE(aboutWithFoundFiles);
    const struct Case {
        const char* name;
        UINT command;
        RecoveryJob job;  // JOB_RESTORE_FILES: as the found files show
    } cases[] = {
        {"a scan's end", ID_CMD_SCAN, JOB_SCAN_DRIVE},
        {"a scan's outcome", ID_CMD_SCAN, JOB_RESTORE_FILES},
        {"a result fill's end", ID_CMD_FIND, JOB_FILL_RESULT_LIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.command == ID_CMD_FIND) {
            ASSERT_NE(g_pVolumeManager.load(), nullptr);
            frame.query = L"*";
        } else {
            frame.OnCmdMsg(ID_CMD_DISKS, CN_COMMAND);
        }
        int openedAtEnd = -1, commandsAtEnd = -1;
        bool queued = false;
        auto queueClicks = [&] {
            openedAtEnd = frame.dialogsOpened;
            commandsAtEnd = frame.ribbonCommands;
            const std::optional<wxPoint> about =
                c.command == ID_CMD_SCAN ? aboutWithFoundFiles : RibbonItemCentre(ID_CMD_ABOUT);
            queued = about && QueueRealClicks(*about, 3);
        };
        frame.beforeJobEnd = [&](RecoveryJob job) {
            if (job == c.job)
                queueClicks();
        };
        if (c.job == JOB_RESTORE_FILES)
            frame.beforeFoundFilesShow = queueClicks;
        frame.OnCmdMsg(c.command, CN_COMMAND);
        frame.beforeJobEnd = nullptr;
        frame.beforeFoundFilesShow = nullptr;
        ASSERT_NE(openedAtEnd, -1) << "the job ended";
        ASSERT_TRUE(queued) << "no XTest here";
        HandleWhatWaits();
        EXPECT_EQ(frame.ribbonCommands - commandsAtEnd, 0) << "a click queued before the window was ready was taken";
        EXPECT_EQ(frame.dialogsOpened - openedAtEnd, 0);
        EXPECT_LE(frame.dialogsMostOpen, 1) << "dialogs opened above each other";

        const std::optional<wxPoint> about = RibbonItemCentre(ID_CMD_ABOUT);
        ASSERT_TRUE(about);
        const int before = frame.dialogsOpened;
        ClickAt(*about);
        EXPECT_TRUE(PumpUntil([&] { return frame.dialogsOpened == before + 1 && frame.dialogsOpen == 0; }))
            << "the window takes a click once it is ready";
    }
}

// Commands that wait while one of them has its dialog up (clicks the window
// took in a row before the first ran, a key tip, a click that got through)
// do not start above it: one dialog opens, the others' commands are dropped.
TEST_F(JobEndInputTest, NoCommandStartsWhileADialogIsUp)
{
    REQUIRE_FIXTURE("fat_volumes");
    WindowTestFrame& frame = OpenScannedFat16();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    frame.query = L"*.txt";
    const int opened = frame.dialogsOpened;
    for (UINT id : {ID_CMD_ABOUT, ID_CMD_ABOUT, ID_CMD_FIND, ID_CMD_UNDELETE, ID_CMD_ABOUT})
        ASSERT_TRUE(frame.m_wndRibbonPage->ClickForTests(id));
    bool ran = false;
    frame.CallAfter([&ran] { ran = true; });
    ASSERT_TRUE(PumpUntil([&] { return ran && frame.dialogsOpen == 0 && !frame.IsJobRunning(); }));
    EXPECT_EQ(frame.dialogsMostOpen, 1) << "a dialog opened above another";
    EXPECT_EQ(frame.dialogsOpened - opened, 1) << "only the first command ran";
    EXPECT_EQ(g_strSearchQuery, L"") << "no search ran";
}
