// Stop while the search results are being listed: what the list then holds is
// what the search result is from there on. The pane's count, Select All and
// an Undelete of the results act on the rows the user sees, and the page
// shows the same rows when it is shown again.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/app.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "support/fixtures.h"
#include "ui/file_list.h"
#include "ui/page_navigator_wnd.h"
#include "ui/progress_dialog.h"
#include "ui/search_dialogs.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {
class StoppedFillTest : public WindowTest {};
}  // namespace

TEST_F(StoppedFillTest, TheListTheCountSelectAllAndUndeleteAgree)
{
    REQUIRE_FIXTURE("fat_volumes");
    WindowTestFrame& frame = OpenScannedFat16();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    frame.query = L"*";
    // The user's click on Stop lands as the second row is asked for.
    int rowsAsked = 0;
    bool stopTaken = false;
    frame.beforeMessage = [&](UINT msg) {
        if (msg != WM_CALL_ADD_NEXT_RESULT || ++rowsAsked != 2)
            return;
        CProgressDialog* dialog = frame.m_pProgressDlg;
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->GetTitle(), "Populating the list");
        const wxRect stop = dialog->m_btnStop->GetScreenRect();
        ClickAt(stop.GetPosition() + wxPoint(stop.width / 2, stop.height / 2));
        stopTaken = PumpUntil([&] { return frame.GetWorker()->m_bStopRequested.load(); });
    };
    frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
    frame.beforeMessage = nullptr;
    ASSERT_TRUE(stopTaken) << "Stop took the click";
    ASSERT_EQ(frame.m_nActiveView, VIEW_SEARCH_RESULT);

    CRightPaneListCtrl& list = *frame.m_wndList;
    const long rows = list.GetItemCount();
    ASSERT_EQ(rows, 1) << "the fill stopped after its first row";
    EXPECT_EQ(g_pVolumeManager.load()->GetResultCount(), rows) << "the results are the rows shown";
    const std::wstring text = frame.m_dlgSearchResult->GetInfoText();
    EXPECT_TRUE(text.starts_with(L"Search query:\n*\n\nItems found: 1\n")) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"stopped"), std::wstring::npos) << "the pane says the listing was stopped";

    // Select All and Undelete, as the user did.
    wxCommandEvent selectAll(wxEVT_BUTTON, frame.m_dlgSearchResult->m_btnSelectAll->GetId());
    frame.m_dlgSearchResult->m_btnSelectAll->ProcessWindowEvent(selectAll);
    EXPECT_TRUE(list.IsRowChecked(0));
    const std::string dir = ScratchDir("stopped_fill_restore");
    frame.restoreFolder = dir;
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_EQ(frame.reports.size(), 1u);
    EXPECT_TRUE(frame.reports[0].starts_with(L"Files processed: 1\r\n"))
        << std::string(frame.reports[0].begin(), frame.reports[0].end());
    std::size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 1u) << "only the file the list shows is restored";

    // The results' page shown again lists the same row.
    frame.OnCmdMsg(ID_CMD_DISKS, CN_COMMAND);
    frame.m_wndNavLeft->SelectItem(2);
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_SEARCH_RESULT && !frame.IsJobRunning(); }));
    EXPECT_EQ(list.GetItemCount(), 1);
}
