// The main window end to end on the fixture volumes: start-up, scan, stop,
// search, restore, close during a job and the settings written at close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "engine/destination_guard.h"
#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/windows.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "ui/drive_tree.h"
#include "ui/file_list.h"
#include "ui/folder_tree.h"
#include "ui/icon_view.h"
#include "ui/main_frame.h"
#include "ui/model/settings_location.h"
#include "ui/page_navigator_wnd.h"
#include "ui/progress_dialog.h"
#include "ui/report_dialog.h"
#include "ui/ribbon.h"
#include "ui/scroll_style.h"
#include "ui/search_dialogs.h"
#include "frame_test.h"
#include "ui_test_app.h"
#include "window_manager_close.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {

// A FAT16 image whose root held `count` small files, all deleted since; empty when it could not be made.
std::string ManyDeletedFilesVolume(int count)
{
    const std::string dir = ScratchDir("main_frame_many_files");
    std::string names;
    for (int i = 0; i < count; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".TXT";
        std::ofstream(dir + "/" + name) << "file " << i << "\n";
        names += " ::/" + name;
    }
    const std::string image = dir + "/many.img";
    std::ofstream(image).close();
    fs::resize_file(image, 8 << 20);
    const std::string command = "mkfs.fat -F 16 -s 2 --invariant '" + image + "' >/dev/null && cd '" + dir +
                                "' && mcopy -i '" + image + "' FILE*.TXT ::/ && mdel -i '" + image + "'" + names;
    return std::system(command.c_str()) == 0 ? image : std::string();
}

// The list's header window, null when it has none.
wxWindow* HeaderOf(CRightPaneListCtrl& list)
{
    for (wxWindow* child : list.GetChildren())
        if (static_cast<const void*>(child) == static_cast<const void*>(list.m_headerWin))
            return child;
    return nullptr;
}

// The column captions a list shows in its header: none when the header does not show.
std::vector<std::wstring> ShownHeader(CRightPaneListCtrl& list)
{
    std::vector<std::wstring> captions;
    const wxWindow* header = HeaderOf(list);
    if (!header || !header->IsShownOnScreen() || header->GetSize().y <= 0)
        return captions;
    for (int column = 0; column < list.GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list.GetColumn(column, item);
        captions.push_back(item.GetText().ToStdWstring());
    }
    return captions;
}

// The main window with the user's answers and the outside replaced; the
// folder and search dialogs and About count as asked for during a job.
class TestFrame : public WindowTestFrame {
public:
    using WindowTestFrame::WindowTestFrame;

    // When set, the report is shown for real and this runs while it is up.
    std::function<void(CUndeleteReport&)> whileReportShows;
    bool reportOverProgress = false;
    bool progressTimersUnderReport = false;
    // The worker's pauses wait for this gate (then go on at once).
    std::atomic<bool> gate{true};
    // The pause of this number closes the gate first. Pauses are counted from
    // 1 over the window's life, two to a job (at its start and its end).
    std::atomic<int> holdAtPause{0};
    std::atomic<int> pauses{0};
    // The folder or search dialog or the About box, asked for while a job's
    // dialog was up (a second job would then run inside the first's loop).
    int asksDuringJob = 0;

protected:
    bool AskRestoreFolder(std::string& folder) override
    {
        if (m_pProgressDlg) {
            ++asksDuringJob;
            return false;
        }
        if (!restoreFolder)
            return false;
        folder = *restoreFolder;
        return true;
    }
    bool AskSearchQuery() override
    {
        if (m_pProgressDlg) {
            ++asksDuringJob;
            return false;
        }
        if (!query)
            return false;
        g_strSearchQuery = *query;
        return true;
    }
    void ShowReportDialog(const std::wstring& report) override
    {
        reports.push_back(report);
        reportOverProgress = m_pProgressDlg != nullptr;
        progressTimersUnderReport = m_pProgressDlg && m_pProgressDlg->AreTimersRunning();
        if (!whileReportShows)
            return;
        CallAfter([this] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<CUndeleteReport*>(window); dialog && dialog->IsModal())
                    return whileReportShows(*dialog);
            ADD_FAILURE() << "no report shows";
        });
        CMainFrame::ShowReportDialog(report);
    }
    void ShowAboutDialog() override
    {
        if (m_pProgressDlg)
            ++asksDuringJob;
    }

public:
    // A message of the tests' own: posted after others, it arrives after them.
    static constexpr UINT kSentinel = 0x7F00;
    int sentinels = 0;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kSentinel) {
            ++sentinels;
            return 0;
        }
        return WindowTestFrame::OnMessage(msg, wParam, lParam);
    }

    // The file list's handler of the user's own row changes asks this.
    BOOL RefreshFolderTreeChecks() override
    {
        ++listCheckRefreshes;
        return CMainFrame::RefreshFolderTreeChecks();
    }
    int listCheckRefreshes = 0;

protected:
    void PrepareWorker(CRecoveryThread& worker) override
    {
        worker.SetPauseFunction([this](std::chrono::milliseconds) {
            if (++pauses == holdAtPause)
                gate = false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!gate && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
};

// What the user sees of the main window, and what it asked of the user.
struct WindowState {
    int view = 0;
    int page = 0;
    std::vector<UINT> groups;
    int listMode = 0;
    long rows = 0;
    std::vector<bool> rowChecks;
    std::vector<int> folderChecks;
    wxString folderSelection;
    wxString driveSelection;
    BOOL restorePaths = FALSE;
    bool restorePathsBox = false;
    bool keyTips = false;
    std::size_t boxes = 0;
    int asks = 0;
    int driveListings = 0;
    const CProgressDialog* dialog = nullptr;
    bool operator==(const WindowState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WindowState& s)
{
    out << "view " << s.view << ", page " << s.page << ", groups " << s.groups.size() << ", list mode " << s.listMode
        << ", rows " << s.rows << ", checked rows " << std::count(s.rowChecks.begin(), s.rowChecks.end(), true)
        << ", folder marks";
    for (int check : s.folderChecks)
        out << ' ' << check;
    return out << ", folder '" << s.folderSelection.utf8_str() << "', drive '" << s.driveSelection.utf8_str()
               << "', restore paths " << s.restorePaths << " (box " << s.restorePathsBox << "), key tips " << s.keyTips << ", boxes " << s.boxes
               << ", dialogs asked for " << s.asks << ", drive listings " << s.driveListings << ", progress dialog "
               << s.dialog;
}

class MainFrameTest : public FrameTest<TestFrame> {
protected:
    MainFrameTest() : FrameTest("main_frame_settings") {}

    void TearDown() override
    {
        if (m_poll)
            m_poll->Stop();
        FrameTest::TearDown();
    }

    // The window after a scan of the FAT16 volume, every found file checked.
    TestFrame& OpenScannedAllChecked()
    {
        TestFrame& frame = OpenScannedFat16();
        EXPECT_TRUE(FolderRoot().IsOk());
        if (FolderRoot().IsOk())
            frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
        return frame;
    }

    std::vector<UINT> ShownGroups() const { return m_frame->m_wndRibbonPage->GetShownGroupIds(); }

    // Runs `action` once the job's progress dialog is up; a job held at its
    // start (the gate closed) has been posted by then.
    void WhenProgressShows(std::function<void(CProgressDialog&)> action)
    {
        m_frame->CallAfter([this, action] {
            ASSERT_NE(m_frame->m_pProgressDlg, nullptr);
            if (!m_frame->gate) {
                ASSERT_TRUE(PumpUntil([&] { return !m_frame->IsCheckingBeforeJob(); }));
            }
            action(*m_frame->m_pProgressDlg);
        });
    }

    using FrameTest::ClickAt;
    // The user's click at a point of a window.
    static void ClickAt(wxWindow& window, const wxPoint& point) { ClickAt(window.ClientToScreen(point)); }
    // Alt pressed alone, or F10.
    void PressKeyTipKey(bool f10)
    {
        if (f10) {
            m_sim.Char(WXK_F10);
        } else {
            m_sim.KeyDown(WXK_ALT);
            m_sim.KeyUp(WXK_ALT);
        }
    }
    // Alt, then a key tip's letters.
    void TypeTip(const std::string& keys)
    {
        PressKeyTipKey(false);
        ASSERT_TRUE(PumpUntil([&] { return m_frame->m_wndRibbonPage->AreKeyTipsShown(); })) << "before " << keys;
        for (char key : keys) {
            m_sim.Char(key);
            PumpUntil([] { return false; }, std::chrono::milliseconds(30));
        }
    }

    // Runs `action` once the progress dialog with this caption is up and its
    // job posted; the dialogs of earlier jobs come and go meanwhile.
    void WhenProgressShows(const std::wstring& caption, std::function<void(CProgressDialog&)> action)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        m_poll = std::make_unique<PollTimer>();
        m_poll->tick = [this, caption, action, deadline] {
            CProgressDialog* dialog = m_frame->m_pProgressDlg;
            if (dialog && dialog->GetTitle().ToStdWstring() == caption && !m_frame->IsCheckingBeforeJob()) {
                m_poll->Stop();
                action(*dialog);
            } else if (std::chrono::steady_clock::now() > deadline) {
                m_poll->Stop();
                ADD_FAILURE() << "no progress dialog \"" << std::string(caption.begin(), caption.end()) << "\"";
            }
        };
        m_poll->Start(2);
    }

    WindowState StateOf() const
    {
        TestFrame& frame = *m_frame;
        WindowState state;
        state.view = frame.m_nActiveView;
        state.page = frame.m_wndNavLeft->GetSelectedItemIndex();
        state.groups = ShownGroups();
        state.listMode = frame.m_wndList->m_nViewMode;
        state.rows = frame.m_wndList->GetItemCount();
        for (long row = 0; row < state.rows; ++row)
            state.rowChecks.push_back(frame.m_wndList->IsRowChecked(row));
        CFolderTree& folders = *frame.m_wndFolderTree;
        std::vector<wxTreeItemId> items;
        if (FolderRoot().IsOk())
            items.push_back(FolderRoot());
        for (std::size_t i = 0; i < items.size(); ++i) {
            state.folderChecks.push_back(folders.GetItemCheck(items[i]));
            wxTreeItemIdValue cookie;
            for (wxTreeItemId child = folders.GetFirstChild(items[i], cookie); child.IsOk();
                 child = folders.GetNextChild(items[i], cookie))
                items.push_back(child);
        }
        if (folders.GetSelection().IsOk())
            state.folderSelection = folders.GetItemText(folders.GetSelection());
        CDiskDevTree& drives = *frame.m_wndDiskTree;
        if (drives.GetSelection().IsOk())
            state.driveSelection = drives.GetItemText(drives.GetSelection());
        state.restorePaths = frame.m_bRestorePaths;
        if (auto* box = dynamic_cast<wxCheckBox*>(frame.m_wndRibbonPage->FindWindow(ID_CMD_RESTORE_PATHS)))
            state.restorePathsBox = box->GetValue();
        state.keyTips = frame.m_wndRibbonPage->AreKeyTipsShown();
        state.boxes = frame.boxes.size();
        state.asks = frame.asksDuringJob;
        state.driveListings = *frame.driveListings;
        state.dialog = frame.m_pProgressDlg;
        return state;
    }

    // Real keys, typed with the pointer over the file list (without a window
    // manager the keys go to the window under the pointer).
    void TypeOverTheList(const std::vector<int>& keys) const
    {
        CRightPaneListCtrl& list = *m_frame->m_wndList;
        wxUIActionSimulator sim;
        sim.MouseMove(list.GetScreenPosition() + wxPoint(list.GetSize().x - 40, list.GetSize().y - 40));
        PumpUntil([] { return false; }, std::chrono::milliseconds(30));
        for (int key : keys) {
            if (key == WXK_ALT) {
                sim.KeyDown(WXK_ALT);
                sim.KeyUp(WXK_ALT);
            } else {
                sim.Char(key);
            }
            PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    wxPoint NavRowCentre(int page) const
    {
        const UiRect row = m_frame->m_wndNavLeft->GetItem(page)->m_rcItem;
        return m_frame->m_wndNavLeft->ClientToScreen(wxPoint((row.left + row.right) / 2, (row.top + row.bottom) / 2));
    }

    // A click on the dialog's own empty corner: once the dialog has it, the
    // window has handled every real event sent before it.
    static void ClickTheDialog(CProgressDialog& dialog)
    {
        auto arrived = std::make_shared<bool>(false);
        auto onDown = [arrived](wxMouseEvent& event) {
            *arrived = true;
            event.Skip();
        };
        dialog.Bind(wxEVT_LEFT_DOWN, onDown);
        ClickAt(dialog.ClientToScreen(wxPoint(4, dialog.GetClientSize().y - 4)));
        EXPECT_TRUE(PumpUntil([&] { return *arrived; })) << "the progress dialog takes clicks";
        dialog.Unbind(wxEVT_LEFT_DOWN, onDown);
    }

    // As a user would try while a job's dialog shows: real clicks on the
    // navigation pane's pages, the trees' and the list's rows and boxes and the
    // ribbon, and keys over the list. The main window takes none of them:
    // nothing changes and no second job starts.
    void TryTheMainWindow(CProgressDialog& dialog)
    {
        TestFrame& frame = *m_frame;
        const WindowState before = StateOf();
        const wxRect covered = dialog.GetScreenRect();
        auto click = [&](const wxPoint& at, bool twice = false) {
            EXPECT_FALSE(covered.Contains(at)) << "a click meant for the main window lands on the dialog";
            ClickAt(at, twice);
        };
        // First what cannot start a job.
        for (int page : {1, 0})
            click(NavRowCentre(page));
        CFolderTree& folders = *frame.m_wndFolderTree;
        wxRect text;
        if (folders.IsShownOnScreen() && FolderRoot().IsOk() && folders.GetBoundingRect(FolderRoot(), text, true)) {
            click(folders.ClientToScreen(wxPoint(text.x + 5, text.y + text.height / 2)));
            click(folders.ClientToScreen(wxPoint(text.x - 16 - 16 / 2 - 2, text.y + text.height / 2)));
        }
        CRightPaneListCtrl& list = *frame.m_wndList;
        wxRect row;
        if (list.GetItemCount() > 0 && list.GetItemRect(0, row)) {
            click(list.ClientToScreen(wxPoint(row.x + 14, row.y + row.height / 2)));
            click(list.ClientToScreen(wxPoint(row.x + row.width / 2, row.y + row.height / 2)));
        }
        if (const std::optional<wxPoint> box = RibbonItemCentre(ID_CMD_RESTORE_PATHS))
            click(*box);
        TypeOverTheList({WXK_SPACE, WXK_F6, WXK_ALT});
        ClickTheDialog(dialog);
        EXPECT_EQ(StateOf(), before);
        // What follows would start a second job inside this one's loop.
        if (HasFailure())
            return;
        // The search results' page fills the result list anew.
        click(NavRowCentre(2));
        for (UINT id : {ID_CMD_DISKS, ID_CMD_SCAN, ID_CMD_REFRESH, ID_CMD_UNDELETE, ID_CMD_DETAILS, ID_CMD_ICONS,
                        ID_CMD_FIND, ID_CMD_ABOUT})
            if (const std::optional<wxPoint> button = RibbonItemCentre(id))
                click(*button);
        CDiskDevTree& drives = *frame.m_wndDiskTree;
        if (drives.IsShownOnScreen() && drives.GetSelection().IsOk() &&
            drives.GetBoundingRect(drives.GetSelection(), text, true))
            click(drives.ClientToScreen(wxPoint(text.x + 5, text.y + text.height / 2)), true);
        // The key tips' letters: the first and second "Q" of any view, then Find.
        TypeOverTheList({WXK_F10, 'q', '1', WXK_ALT, 'q', '2', WXK_ALT, 'f', 'd'});
        ClickTheDialog(dialog);
        EXPECT_EQ(StateOf(), before);
    }

    // After a job the main window takes clicks and keys again.
    void ExpectInputTakenAgain()
    {
        TestFrame& frame = *m_frame;
        ASSERT_NE(frame.m_wndNavLeft->GetSelectedItemIndex(), 0);
        ClickAt(NavRowCentre(0));
        EXPECT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DISK_DRIVES; })) << "a page click is taken";
        TypeOverTheList({WXK_ALT});
        EXPECT_TRUE(PumpUntil([&] { return frame.m_wndRibbonPage->AreKeyTipsShown(); })) << "keys are taken";
        TypeOverTheList({WXK_ESCAPE});
        EXPECT_TRUE(PumpUntil([&] { return !frame.m_wndRibbonPage->AreKeyTipsShown(); }));
    }

    struct PollTimer : wxTimer {
        std::function<void()> tick;
        void Notify() override { tick(); }
    };

    wxUIActionSimulator m_sim;
    std::unique_ptr<PollTimer> m_poll;
};

const std::vector<UINT> kDiskGroups{9044, 9045, 20422};
const std::vector<UINT> kFolderGroups{9070, 9071, 20550, 20060, 20422};
const std::vector<UINT> kResultGroups{9070, 9071, 20060, 20422};

}  // namespace

TEST_F(MainFrameTest, StartUpBuildsTheWindowInTheDisksView)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    EXPECT_EQ(frame.GetTitle(), "Fennoway");
    ASSERT_NE(frame.GetStatusBar(), nullptr);
    EXPECT_TRUE(frame.HasFlag(wxCLIP_CHILDREN));
    ASSERT_TRUE(frame.m_wndSplitter->IsSplit());
    EXPECT_EQ(frame.m_wndSplitter->GetSplitMode(), wxSPLIT_VERTICAL);
    EXPECT_EQ(frame.m_wndSplitter->GetSashPosition(), 230);
    EXPECT_EQ(frame.m_wndSplitter->GetWindow1(), frame.m_wndNavLeft);

    CCustomPageNavigatorWnd& left = *frame.m_wndNavLeft;
    ASSERT_EQ(left.CountItems(), 3);
    EXPECT_EQ(left.GetItem(0)->m_strText, L"Disk Drives");
    EXPECT_EQ(left.GetItem(1)->m_strText, L"Lost / Deleted Files");
    EXPECT_EQ(left.GetItem(2)->m_strText, L"Search Result");
    EXPECT_EQ(left.GetSelectedItemIndex(), 0);
    EXPECT_FALSE(left.IsSplitterShown());
    EXPECT_FALSE(frame.m_wndNavRight->GetItem(0)->IsVisible()) << "the right column shows the list alone";
    EXPECT_TRUE(frame.m_wndDiskTree->IsShownOnScreen());
    EXPECT_FALSE(frame.m_wndFolderTree->IsShownOnScreen());

    EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
    EXPECT_EQ(ShownGroups(), kDiskGroups) << "only Scan, Refresh and About after start";
    EXPECT_EQ(frame.m_wndList->m_nContent, 2) << "the drive's properties";
    EXPECT_EQ(frame.m_wndList->GetItemText(1, 1), "FAT");
    EXPECT_TRUE(frame.m_wndRibbonPage->GetCheck(ID_CMD_RESTORE_PATHS)) << "restore paths is on by default";
    ASSERT_NE(frame.GetWorker(), nullptr);
}

// The trees and the list draw classic scroll bars: the overlay bars' fade
// repaints a whole tree or list on every frame after each scroll change, a
// second of busy window per click on a large folder. Whatever the user's
// GTK settings say.
TEST_F(MainFrameTest, TheScrolledPanesDrawClassicScrollBars)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    const struct {
        const char* name;
        const wxWindow* window;
    } panes[] = {
        {"drive tree", frame.m_wndDiskTree},
        {"folder tree", frame.m_wndFolderTree},
        {"file list", frame.m_wndList},
        {"icon view", frame.m_wndList->GetIconView()},
    };
    for (const auto& pane : panes) {
        ASSERT_NE(pane.window, nullptr) << pane.name;
        EXPECT_EQ(HasOverlayScrollBars(pane.window), std::optional<bool>(false)) << pane.name;
    }
    // Nor any other scrolled window in the frame.
    std::vector<const wxWindow*> pending{&frame};
    while (!pending.empty()) {
        const wxWindow* window = pending.back();
        pending.pop_back();
        EXPECT_NE(HasOverlayScrollBars(window), std::optional<bool>(true)) << window->GetClassInfo()->GetClassName();
        for (const wxWindow* child : window->GetChildren())
            pending.push_back(child);
    }
}

TEST_F(MainFrameTest, ScanFillsTheFolderTreeAndShowsTheDeletedFiles)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    std::wstring caption;
    WhenProgressShows([&](CProgressDialog& dialog) { caption = dialog.GetTitle().ToStdWstring(); });
    const int rebuildsBefore = frame.m_wndRibbonPage->RebuildCount();
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);

    EXPECT_EQ(caption, L"Scanning drive fat16.img:");
    EXPECT_EQ(frame.m_wndRibbonPage->RebuildCount() - rebuildsBefore, 1)
        << "the switch to the found files builds the ribbon once, not once per group";
    EXPECT_EQ(frame.m_pProgressDlg, nullptr);
    EXPECT_TRUE(frame.boxes.empty());
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    EXPECT_EQ(frame.m_wndFolderTree->GetItemText(root), "fat16.img: FAT16VOL");
    EXPECT_GT(frame.m_wndFolderTree->GetChildrenCount(root, false), 0u);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    EXPECT_EQ(frame.m_wndNavLeft->GetSelectedItemIndex(), 1);
    EXPECT_EQ(ShownGroups(), kFolderGroups);

    // Disks and back: the drives view hides what needs a scan.
    frame.OnCmdMsg(ID_CMD_DISKS, CN_COMMAND);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
    EXPECT_EQ(ShownGroups(), kDiskGroups);
    ASSERT_NE(g_pVolumeManager.load(), nullptr) << "the scan stays until Refresh";

    // Refresh drops the scan; Find then asks for one.
    frame.OnCmdMsg(ID_CMD_REFRESH, CN_COMMAND);
    EXPECT_EQ(g_pVolumeManager.load(), nullptr);
    EXPECT_FALSE(FolderRoot().IsOk());
    EXPECT_EQ(frame.m_dlgSearchResult->GetInfoText(),
              L"No search done yet.\nTo run a search press the \"Find\" button in the toolbal");
    frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].text,
              L"Scan a drive first.\nThen you can search through deleted files\nfound on the drive.");
}

// Right after a scan, a real click on the check box of a folder that is not
// selected marks it at once, with its subtree, as any later click does.
TEST_F(MainFrameTest, OneClickOnAFolderCheckBoxAfterAScanToggles)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    CFolderTree& tree = *frame.m_wndFolderTree;
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    wxTreeItemId deep;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(root, cookie); child.IsOk(); child = tree.GetNextChild(root, cookie))
        if (tree.GetItemText(child) == "Deep")
            deep = child;
    ASSERT_TRUE(deep.IsOk());
    ASSERT_NE(tree.GetSelection(), deep);
    tree.Expand(deep);
    std::vector<wxTreeItemId> subtree{deep};
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (wxTreeItemId child = tree.GetFirstChild(subtree[i], cookie); child.IsOk();
             child = tree.GetNextChild(subtree[i], cookie))
            subtree.push_back(child);
    ASSERT_GT(subtree.size(), 1u);
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));

    // The check box sits left of the folder picture, which sits left of the text.
    wxRect rect;
    ASSERT_TRUE(tree.GetBoundingRect(deep, rect, true));
    const wxPoint box = tree.ClientToScreen(wxPoint(rect.x - 16 - 16 / 2 - 2, rect.y + rect.height / 2));
    auto releases = std::make_shared<int>(0);
    auto countRelease = [releases](wxMouseEvent& event) {
        ++*releases;
        event.Skip();
    };
    tree.Bind(wxEVT_LEFT_UP, countRelease);
    wxUIActionSimulator sim;
    sim.MouseMove(box);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));

    // The press moves the selection, as any click does, and marks the folder
    // at once: the user sees the row selected and its box checked together,
    // however long the list takes to show the folder's files.
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return tree.GetSelection() == deep; }, std::chrono::seconds(3)));
    EXPECT_EQ(tree.GetItemCheck(deep), 1) << "the click toggles, it does not only select the row";
    for (const wxTreeItemId& item : subtree) {
        EXPECT_EQ(tree.GetItemCheck(item), 1) << tree.GetItemText(item);
        EXPECT_EQ(tree.EntryOf(item)->m_nCheckState, CHECK_STATE_CHECKED) << tree.GetItemText(item);
    }
    EXPECT_EQ(tree.GetItemCheck(root), 2);
    CRightPaneListCtrl& list = *frame.m_wndList;
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_TRUE(list.IsRowChecked(row)) << "the selected folder's files show checked";
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return *releases == 1; }, std::chrono::seconds(3)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(tree.GetItemCheck(deep), 1) << "the release does not toggle it back";

    // The next click on the box, now on the selected row, clears it again.
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return *releases == 2; }, std::chrono::seconds(3)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(tree.GetItemCheck(deep), 0);
    for (const wxTreeItemId& item : subtree)
        EXPECT_EQ(tree.EntryOf(item)->m_nCheckState, CHECK_STATE_UNCHECKED) << tree.GetItemText(item);
    EXPECT_EQ(tree.GetItemCheck(root), 0);
    tree.Unbind(wxEVT_LEFT_UP, countRelease);
}

// The user works in the list, then clicks the box of the folder it shows:
// the whole subtree is checked, the folder with it (its files, shown again
// in the list, are not the user's own changes of single rows).
TEST_F(MainFrameTest, AFolderCheckedFromTheTreeWhileTheListHasTheFocusIsWhollyChecked)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    frame.OnCmdMsg(ID_CMD_DETAILS, CN_COMMAND);
    CFolderTree& tree = *frame.m_wndFolderTree;
    CRightPaneListCtrl& list = *frame.m_wndList;
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    wxUIActionSimulator sim;
    auto clickAt = [&](const wxPoint& screen) {
        sim.MouseMove(screen);
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        sim.MouseClick();
        // Apart from the next click: no double click.
        PumpUntil([] { return false; }, std::chrono::milliseconds(600));
    };
    wxRect text;
    ASSERT_TRUE(tree.GetBoundingRect(root, text, true));
    clickAt(tree.ClientToScreen(wxPoint(text.x + 5, text.y + text.height / 2)));
    ASSERT_EQ(tree.GetSelection(), root);
    ASSERT_GT(list.GetItemCount(), 0) << "the root's files are listed";
    // A row's name, away from its check box.
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(0, row, wxLIST_RECT_LABEL));
    clickAt(list.ClientToScreen(wxPoint(row.x + row.width / 2, row.y + row.height / 2)));
    ASSERT_TRUE(list.m_bHasFocus) << "the list has the focus";
    ASSERT_EQ(tree.GetItemCheck(root), 0);

    frame.listCheckRefreshes = 0;
    clickAt(tree.ClientToScreen(wxPoint(text.x - 16 - 16 / 2 - 2, text.y + text.height / 2)));
    EXPECT_EQ(frame.listCheckRefreshes, 0) << "the rows the tree's change shows again are no clicks in the list";
    EXPECT_EQ(tree.GetItemCheck(root), 1);
    EXPECT_EQ(tree.EntryOf(root)->m_nCheckState, CHECK_STATE_CHECKED);
    std::vector<wxTreeItemId> subtree{root};
    wxTreeItemIdValue cookie;
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (wxTreeItemId child = tree.GetFirstChild(subtree[i], cookie); child.IsOk();
             child = tree.GetNextChild(subtree[i], cookie))
            subtree.push_back(child);
    for (const wxTreeItemId& item : subtree)
        EXPECT_EQ(tree.EntryOf(item)->m_nCheckState, CHECK_STATE_CHECKED) << tree.GetItemText(item);
    for (long r = 0; r < list.GetItemCount(); ++r)
        EXPECT_TRUE(list.IsRowChecked(r)) << r;
}

// A new scan releases the tree the file list's rows point into: the list is
// emptied and its thumbnails stopped before the scan job can release it.
TEST_F(MainFrameTest, RescanEmptiesTheFileListBeforeTheOldTreeGoes)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    DisplayEntry* folder = frame.m_wndFolderTree->EntryOf(root);
    ASSERT_NE(folder, nullptr);
    frame.ShowFolderContents(folder, FALSE);
    ASSERT_GT(frame.m_wndList->GetItemCount(), 0) << "the root's deleted files are listed";

    long rowsDuringScan = -1;
    WhenProgressShows([&](CProgressDialog&) { rowsDuringScan = frame.m_wndList->GetItemCount(); });
    frame.StartScan();
    EXPECT_EQ(rowsDuringScan, 0);
}

TEST_F(MainFrameTest, StopDuringAScanShowsNothingAndDropsTheScan)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat32.img"), L"FAT32", L"FAT32VOL");
    frame.gate = false;
    bool disabled = false;
    std::wstring caption;
    WhenProgressShows([&](CProgressDialog& dialog) {
        wxCommandEvent click(wxEVT_BUTTON, dialog.m_btnStop->GetId());
        click.SetEventObject(dialog.m_btnStop);
        dialog.m_btnStop->ProcessWindowEvent(click);
        disabled = !dialog.m_btnStop->IsEnabled();
        caption = dialog.GetTitle().ToStdWstring();
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);

    EXPECT_TRUE(disabled);
    EXPECT_EQ(caption, L"Stopping");
    EXPECT_TRUE(frame.boxes.empty());
    EXPECT_EQ(g_pVolumeManager.load(), nullptr) << "a stopped scan is released";
    EXPECT_FALSE(FolderRoot().IsOk());
    EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
}

TEST_F(MainFrameTest, ScanErrorsAreShown)
{
    REQUIRE_FIXTURE("fat_volumes");
    // Disk 7 is not in the disk table: the disk cannot be opened.
    const std::string image = FixturePath("fat_volumes/fat16.img");
    TestFrame& frame = OpenWith({ImageDrive(image, L"FAT", L"NODISK", 7)});
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].caption, L"Error");
    EXPECT_FALSE(frame.boxes[0].text.empty());
    EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
}

TEST_F(MainFrameTest, SearchShowsTheSummaryAndTheResultList)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);

    // Cancelled: nothing runs, the pane keeps its text.
    const std::wstring before = frame.m_dlgSearchResult->GetInfoText();
    frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
    EXPECT_EQ(frame.m_dlgSearchResult->GetInfoText(), before);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);

    frame.query = L"*.txt";
    std::vector<std::wstring> captions;
    WhenProgressShows([&](CProgressDialog& dialog) { captions.push_back(dialog.GetTitle().ToStdWstring()); });
    frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
    const int count = g_pVolumeManager.load()->GetResultCount();
    EXPECT_GT(count, 0);
    EXPECT_EQ(frame.m_dlgSearchResult->GetInfoText(), L"Search query:\n*.txt\n\nItems found: " + std::to_wstring(count));
    EXPECT_EQ(frame.m_nActiveView, VIEW_SEARCH_RESULT);
    EXPECT_EQ(frame.m_wndNavLeft->GetSelectedItemIndex(), 2);
    EXPECT_EQ(ShownGroups(), kResultGroups);
    EXPECT_EQ(frame.m_wndList->GetItemCount(), count);
    EXPECT_EQ(frame.m_wndList->m_nViewMode, 1) << "results are always in details";
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions[0], L"Searching files");
    for (int row = 0; row < frame.m_wndList->GetItemCount(); ++row) {
        const std::wstring name = frame.m_wndList->GetItemText(row).ToStdWstring();
        EXPECT_TRUE(name.size() > 4 && (name.ends_with(L".TXT") || name.ends_with(L".txt"))) << name;
    }

    // Select All ticks every result for a restore of the results only.
    wxCommandEvent click(wxEVT_BUTTON, 6015);
    frame.m_dlgSearchResult->m_btnSelectAll->ProcessWindowEvent(click);
    for (int row = 0; row < frame.m_wndList->GetItemCount(); ++row)
        EXPECT_TRUE(frame.m_wndList->IsRowChecked(row));
    const std::string dir = ScratchDir("main_frame_results");
    frame.restoreFolder = dir;
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_EQ(frame.reports.size(), 1u);
    EXPECT_TRUE(frame.reports[0].starts_with(L"Files processed: " + std::to_wstring(count) + L"\r\n"))
        << "only the checked results are restored";
}

TEST_F(MainFrameTest, RestoreWritesTheCheckedFilesAndShowsTheReport)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");

    // Before a scan, and with nothing checked.
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_EQ(frame.boxes.size(), 2u);
    EXPECT_EQ(frame.boxes[0].text, L"No drive has been scanned");
    EXPECT_EQ(frame.boxes[1].text, L"Select files to be undeleted");
    EXPECT_EQ(frame.boxes[1].caption, L"Warning");

    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    frame.m_wndFolderTree->SetItemCheckRecursive(root, 1);
    // Cancelling the folder dialog starts nothing.
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    EXPECT_TRUE(frame.reports.empty());

    const std::string dir = ScratchDir("main_frame_restore");
    frame.restoreFolder = dir;
    std::wstring caption;
    WhenProgressShows([&](CProgressDialog& dialog) { caption = dialog.GetTitle().ToStdWstring(); });
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    EXPECT_EQ(caption, L"Recovering files");
    ASSERT_EQ(frame.reports.size(), 1u);
    EXPECT_TRUE(frame.reportOverProgress) << "the report opens above the still open progress dialog";
    EXPECT_FALSE(frame.progressTimersUnderReport) << "the ended job's dialog does not tick behind the report";
    const std::wstring& report = frame.reports[0];
    EXPECT_TRUE(report.starts_with(L"Files processed: ")) << std::string(report.begin(), report.end());
    EXPECT_NE(report.find(L"\r\n\r\n"), std::wstring::npos);
    EXPECT_EQ(frame.GetWorker()->m_nProcessed, 0) << "counters are reset after the report";

    // With restore paths on, files keep their folders below the chosen one.
    const std::string orig = FixturePath("fat_volumes/orig");
    auto same = [](const std::string& a, const std::string& b) {
        std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
        return x && y &&
               std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
    };
    EXPECT_TRUE(same(dir + "/Quarterly report.docx", orig + "/fat16-quarterly"));
    EXPECT_TRUE(same(dir + "/OldStuff/Keep-One.bin", orig + "/fat16-keep"));
}

TEST_F(MainFrameTest, RestoreOntoTheScannedVolumeIsRefused)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
    // The scanned device as this process mounts its root: the root file system's source.
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::string rootSource;
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() > 4 && f[4] == "/" && dash != f.end() && dash + 2 < f.end() && (dash + 2)->starts_with("/dev/"))
            rootSource = (dash + 2)->substr(5);
    }
    if (rootSource.empty())
        GTEST_SKIP() << "the root file system has no /dev source here";
    SetDriveField(g_CurrentDrive.szDeviceName, std::wstring(rootSource.begin(), rootSource.end()));
    const std::string dir = ScratchDir("main_frame_same_volume");
    if (!DestinationOnScannedDrive(g_CurrentDrive, dir))
        GTEST_SKIP() << "the scratch folder is not on the root file system";
    frame.restoreFolder = dir;
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    EXPECT_TRUE(frame.reports.empty());
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].caption, L"Warning");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MainFrameTest, RestoreOntoAFuseMountOfTheScannedImageIsRefused)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    // A copy of the volume, scanned, then mounted read-write through ntfs-3g.
    const std::string dir = ScratchDir("main_frame_fuse_volume");
    const std::string image = dir + "/vol.img";
    fs::copy_file(FixturePath("ntfs_volumes/vol_s512_c4096.img"), image);
    TestFrame& frame = Open(image, L"NTFS", L"fixture");
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_TRUE(FolderRoot().IsOk());
    frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
    fs::create_directories(dir + "/mnt");
    if (std::system(("ntfs-3g '" + image + "' '" + dir + "/mnt' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "ntfs-3g cannot mount here";
    frame.restoreFolder = dir + "/mnt/out";
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    const bool made = fs::exists(dir + "/mnt/out");
    (void)std::system(("umount '" + dir + "/mnt' >/dev/null 2>&1").c_str());
    EXPECT_TRUE(frame.reports.empty());
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].caption, L"Warning");
    EXPECT_FALSE(made);
}

TEST_F(MainFrameTest, ALogOnTheVolumeToBeScannedIsClosedBeforeTheScan)
{
    // The log asked for at start lies in a fusefat mount of the image that is
    // then scanned: its lines would land on the data being recovered.
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = ScratchDir("main_frame_log_on_volume");
    const std::string image = dir + "/vol.img";
    fs::copy_file(FixturePath("fat_volumes/fat16.img"), image);
    FuseMount fat("fusefat -o rw+", image, dir + "/fat");
    REQUIRE_FUSE_MOUNT(fat);
    const std::string log = dir + "/fat/fennoway.log";
    ASSERT_EQ(OpenProgramLog(log), 0u);
    TestFrame& frame = Open(image, L"FAT", L"FAT16VOL");
    const auto size = fs::file_size(log);
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_NE(g_pLogger, nullptr);
    EXPECT_EQ(g_pLogger->Path(), "") << "the log is closed";
    EXPECT_EQ(fs::file_size(log), size) << "no line of the scan was written";
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].caption, L"Warning");
    EXPECT_NE(frame.boxes[0].text.find(WideFromUtf8(log)), std::wstring::npos);
    EXPECT_TRUE(FolderRoot().IsOk()) << "the scan ran all the same";
    CloseProgramLog();

    // A log elsewhere is kept, and the scan writes to it.
    ASSERT_EQ(OpenProgramLog(dir + "/fennoway.log"), 0u);
    frame.boxes.clear();
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    EXPECT_TRUE(frame.boxes.empty());
    EXPECT_EQ(g_pLogger->Path(), dir + "/fennoway.log");
    CloseProgramLog();
    EXPECT_GT(fs::file_size(dir + "/fennoway.log"), 2u);
}

TEST_F(MainFrameTest, PageShownAgainWithoutAScanGoesBackToTheDrives)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    frame.m_wndNavLeft->SelectItem(1);
    frame.m_wndNavLeft->SelectItem(0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(frame.boxes.empty()) << "the first showing posts nothing";
    frame.m_wndNavLeft->SelectItem(1);
    ASSERT_TRUE(PumpUntil([&] { return !frame.boxes.empty(); }));
    EXPECT_EQ(frame.boxes[0].text, L"You should scan a drive first");
    EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
    EXPECT_EQ(frame.m_wndNavLeft->GetSelectedItemIndex(), 0);

    // The search-result page alike.
    frame.boxes.clear();
    frame.m_wndNavLeft->SelectItem(2);
    EXPECT_EQ(frame.m_nActiveView, VIEW_SEARCH_RESULT);
    frame.m_wndNavLeft->SelectItem(0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(frame.boxes.empty());
    frame.m_wndNavLeft->SelectItem(2);
    ASSERT_TRUE(PumpUntil([&] { return !frame.boxes.empty(); }));
    EXPECT_EQ(frame.boxes[0].text, L"You should scan a drive first");
    EXPECT_EQ(frame.m_wndNavLeft->GetSelectedItemIndex(), 0);
}

TEST_F(MainFrameTest, RibbonClicksRunCommandsAndRestorePathsToggles)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    ASSERT_TRUE(frame.m_wndRibbonPage->ClickForTests(ID_CMD_SCAN));
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DELETED_FILES; }));
    ASSERT_TRUE(frame.m_wndRibbonPage->ClickForTests(ID_CMD_RESTORE_PATHS));
    ASSERT_TRUE(PumpUntil([&] { return frame.m_bRestorePaths == FALSE; }));
    EXPECT_FALSE(frame.m_wndRibbonPage->GetCheck(ID_CMD_RESTORE_PATHS));
    frame.m_wndRibbonPage->ClickForTests(ID_CMD_RESTORE_PATHS);
    ASSERT_TRUE(PumpUntil([&] { return frame.m_bRestorePaths == TRUE; }));
    EXPECT_TRUE(frame.m_wndRibbonPage->GetCheck(ID_CMD_RESTORE_PATHS));

    // Icons, then the list keeps that form; F6 does nothing.
    frame.OnCmdMsg(ID_CMD_ICONS, CN_COMMAND);
    EXPECT_EQ(frame.m_wndList->m_nViewMode, 2);
    wxCommandEvent f6(wxEVT_MENU, 0xE150);
    frame.ProcessWindowEvent(f6);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    frame.OnCmdMsg(ID_CMD_DISKS, CN_COMMAND);
    frame.m_wndNavLeft->SelectItem(1);
    EXPECT_EQ(frame.m_wndList->m_nViewMode, 2);
}

TEST_F(MainFrameTest, CloseDuringAJobWaitsForItsEndAndSavesTheSettings)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat32.img"), L"FAT32", L"FAT32VOL");
    frame.m_bRestorePaths = FALSE;
    frame.gate = false;
    bool vetoed = false;
    WhenProgressShows([&](CProgressDialog&) {
        frame.Close();
        vetoed = !*m_destroyed && frame.IsShown();
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    EXPECT_TRUE(vetoed) << "the close waits for the job";
    ASSERT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(20))) << "the window closed";

    std::ifstream in(g_szIniPath, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\0\0", 8)) << "restore paths off, no update reported";
}

TEST_F(MainFrameTest, ForcedCloseDuringAJobClosesWhenTheJobHasEnded)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    TestFrame& frame = Open(FixturePath("ntfs_volumes/vol_s512_c4096.img"), L"NTFS", L"fixture");
    frame.gate = false;
    WhenProgressShows([&](CProgressDialog&) {
        // Opened after the close: the job still ends and the window then goes.
        std::thread([&frame] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            frame.gate = true;
        }).detach();
        frame.Close(true);
    });
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(20)));
    EXPECT_TRUE(std::ifstream(g_szIniPath).good()) << "the settings were written";
}

TEST_F(MainFrameTest, SettingsReadAtStartAndWrittenAtAnIdleClose)
{
    REQUIRE_FIXTURE("fat_volumes");
    {
        std::ofstream out(g_szIniPath, std::ios::binary);
        out.write("\0\0\0\0\1\0\0\0extra", 13);
    }
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    EXPECT_EQ(frame.m_bRestorePaths, FALSE);
    EXPECT_EQ(frame.m_bUpdateReported, TRUE);
    EXPECT_FALSE(frame.m_wndRibbonPage->GetCheck(ID_CMD_RESTORE_PATHS));
    frame.OnCmdMsg(ID_CMD_RESTORE_PATHS, CN_COMMAND);
    EXPECT_TRUE(frame.Close());
    ASSERT_TRUE(PumpUntil([&] { return *m_destroyed; }));
    std::ifstream in(g_szIniPath, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes, std::string("\1\0\0\0\1\0\0\0", 8));
}

TEST_F(MainFrameTest, DoubleClickOnADriveScansIt)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    TestFrame& frame = Open(FixturePath("ntfs_volumes/vol_s512_c4096.img"), L"NTFS", L"fixture");
    CDiskDevTree& tree = *frame.m_wndDiskTree;
    wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, &tree, tree.GetSelection());
    tree.ProcessWindowEvent(activate);
    EXPECT_TRUE(frame.boxes.empty());
    ASSERT_TRUE(FolderRoot().IsOk());
    EXPECT_EQ(frame.m_wndFolderTree->GetItemText(FolderRoot()), "vol_s512_c4096.img: fixture");
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    EXPECT_EQ(ShownGroups(), kFolderGroups);
}

TEST_F(MainFrameTest, KeyTipsRunTheCommandsWhereverTheFocusIs)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    // Keys go to the window under the pointer (no window manager).
    m_sim.MouseMove(frame.GetScreenPosition() + wxPoint(frame.GetSize().x / 2, frame.GetSize().y - 60));
    auto typeTip = [&](const std::string& keys) {
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        TypeTip(keys);
    };
    // The drives view shows Scan and Refresh (both "Q") and About: Scan is the first Q.
    frame.m_wndDiskTree->SetFocus();
    typeTip("Q1");
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DELETED_FILES; })) << "the scan ran";
    EXPECT_EQ(frame.m_pProgressDlg, nullptr);

    // Disks, Undelete, Details and Icons share "Q": Icons is the fourth.
    frame.m_wndFolderTree->SetFocus();
    typeTip("Q4");
    ASSERT_TRUE(PumpUntil([&] { return frame.m_wndList->m_nViewMode == 2; }));
    EXPECT_TRUE(frame.m_wndList->IsIconView());
    frame.m_wndList->SetFocus();
    typeTip("Q3");
    ASSERT_TRUE(PumpUntil([&] { return frame.m_wndList->m_nViewMode == 1; }));
    typeTip("R");
    ASSERT_TRUE(PumpUntil([&] { return frame.m_bRestorePaths == FALSE; }));
    EXPECT_FALSE(frame.m_wndRibbonPage->GetCheck(ID_CMD_RESTORE_PATHS)) << "the box follows as for a click";
    typeTip("Q1");
    EXPECT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DISK_DRIVES; }));
}

// A command that hides the window with the focus (the page that a scan, a
// search or Disks switches away from, the list's rows behind the icon view)
// leaves GTK's focus nowhere, where no key reaches the window. After each,
// with no click first, Alt and F10 show the tips, and the focus is where the
// user can go on with the keys.
TEST_F(MainFrameTest, KeyTipsShowAfterEveryCommandWithoutAClickFirst)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    frame.query = L"*.txt";
    CMyRibbonPage& ribbon = *frame.m_wndRibbonPage;
    CRightPaneListCtrl& list = *frame.m_wndList;
    auto tipsShow = [&](const char* after) {
        // The keys come once the window has the focus back (a user is not quicker).
        ASSERT_TRUE(PumpUntil([&] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus && wxGetTopLevelParent(focus) == &frame;
        })) << "the focus is in the window after " << after;
        for (bool f10 : {false, true}) {
            PressKeyTipKey(f10);
            EXPECT_TRUE(PumpUntil([&] { return ribbon.AreKeyTipsShown(); }, std::chrono::seconds(5)))
                << (f10 ? "F10" : "Alt") << " after " << after;
            m_sim.Char(WXK_ESCAPE);
            ASSERT_TRUE(PumpUntil([&] { return !ribbon.AreKeyTipsShown(); })) << after;
        }
    };
    auto focusIn = [](const wxWindow* window) {
        return PumpUntil([&] { return wxWindow::FindFocus() == window; }, std::chrono::seconds(5));
    };

    // The user picks the drive (keys go to the window under the pointer: no window manager).
    CDiskDevTree& drives = *frame.m_wndDiskTree;
    wxRect item;
    ASSERT_TRUE(drives.GetBoundingRect(drives.GetSelection(), item, true));
    ClickAt(drives, item.GetPosition() + wxPoint(5, item.height / 2));
    ASSERT_TRUE(focusIn(&drives));
    tipsShow("a click on the drive");

    TypeTip("Q1");  // Scan: the drives' page goes
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DELETED_FILES && !frame.IsJobRunning(); }));
    tipsShow("a scan");
    EXPECT_TRUE(focusIn(frame.m_wndFolderTree)) << "the page that shows has it";

    // A folder's files, and the focus in the list.
    CFolderTree& folders = *frame.m_wndFolderTree;
    ASSERT_TRUE(folders.GetBoundingRect(FolderRoot(), item, true));
    ClickAt(folders, item.GetPosition() + wxPoint(5, item.height / 2));
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() > 0; }));
    ASSERT_TRUE(list.GetItemRect(0, item, wxLIST_RECT_LABEL));
    ClickAt(list, item.GetPosition() + wxPoint(item.width / 2, item.height / 2));
    ASSERT_TRUE(focusIn(&list));

    TypeTip("Q4");  // Icons: the list's rows are hidden behind the icon view
    ASSERT_TRUE(PumpUntil([&] { return list.IsIconView(); }));
    tipsShow("Icons");
    EXPECT_TRUE(focusIn(list.GetIconView())) << "the focus stays in the list";
    TypeTip("Q3");  // Details
    ASSERT_TRUE(PumpUntil([&] { return !list.IsIconView() && list.m_nViewMode == 1; }));
    tipsShow("Details");
    EXPECT_TRUE(focusIn(&list)) << "the focus stays in the list";

    // Find from the folder tree: its page goes for the results'.
    ASSERT_TRUE(folders.GetBoundingRect(FolderRoot(), item, true));
    ClickAt(folders, item.GetPosition() + wxPoint(5, item.height / 2));
    ASSERT_TRUE(focusIn(&folders));
    TypeTip("FD1");
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_SEARCH_RESULT && !frame.IsJobRunning(); }));
    tipsShow("a search");
    EXPECT_TRUE(focusIn(frame.m_dlgSearchResult->m_btnSelectAll)) << "the results' page has it";

    TypeTip("Q1");  // Disks: the results' page goes
    ASSERT_TRUE(PumpUntil([&] { return frame.m_nActiveView == VIEW_DISK_DRIVES; }));
    tipsShow("Disks");
    EXPECT_TRUE(focusIn(&drives));
}

// The list keeps its column headers in every view that has columns, however
// the views follow each other: the icon view has none, and leaves none of
// that behind. Views changed by the ribbon's key tips, the header clicked.
TEST_F(MainFrameTest, ColumnHeadersStayThroughEveryViewChange)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    CRightPaneListCtrl& list = *frame.m_wndList;
    const std::vector<std::wstring> properties{L"Properties", L"Values"};
    const std::vector<std::wstring> files{L"File name", L"Size", L"Date Modified"};
    const std::vector<std::wstring> none;
    ASSERT_EQ(ShownHeader(list), properties) << "at start";
    m_sim.MouseMove(frame.GetScreenPosition() + wxPoint(frame.GetSize().x / 2, frame.GetSize().y - 60));

    auto is = [&](int view, int content, int mode) {
        return [&frame, &list, view, content, mode] {
            return frame.m_nActiveView == view && !frame.IsJobRunning() && list.m_nContent == content &&
                   list.m_nViewMode == mode;
        };
    };
    const struct Step {
        const char* tip;
        const char* what;
        std::function<bool()> done;
        const std::vector<std::wstring>& header;
    } steps[] = {
        {"Q1", "Scan", is(VIEW_DELETED_FILES, 1, 1), files},
        {"Q3", "Details", is(VIEW_DELETED_FILES, 1, 1), files},
        {"Q4", "Icons", is(VIEW_DELETED_FILES, 1, 2), none},
        {"Q3", "Details after Icons", is(VIEW_DELETED_FILES, 1, 1), files},
        {"Q1", "Disks after Icons and Details", is(VIEW_DISK_DRIVES, 2, 1), properties},
        {"Q1", "Scan again", is(VIEW_DELETED_FILES, 1, 1), files},
        {"Q4", "Icons", is(VIEW_DELETED_FILES, 1, 2), none},
        {"Q1", "Disks after Icons", is(VIEW_DISK_DRIVES, 2, 2), properties},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TypeTip(step.tip);
        ASSERT_TRUE(PumpUntil(step.done));
        EXPECT_TRUE(PumpUntil([&] { return ShownHeader(list) == step.header; }));
    }

    // Details once more, with the root's files: a click on "Size" sorts by it.
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    frame.OnCmdMsg(ID_CMD_ICONS, CN_COMMAND);
    frame.OnCmdMsg(ID_CMD_DETAILS, CN_COMMAND);
    frame.m_wndFolderTree->SelectItem(FolderRoot());
    ASSERT_GT(list.GetItemCount(), 2);
    ASSERT_EQ(ShownHeader(list), files);
    auto bySize = [&] {
        for (long row = 1; row < list.GetItemCount(); ++row)
            if (list.RowEntry(row - 1)->GetSize() > list.RowEntry(row)->GetSize())
                return false;
        return true;
    };
    ASSERT_FALSE(bySize()) << "the folder's own order is not by size";
    wxWindow& header = *HeaderOf(list);
    ClickAt(header, wxPoint(150 + 75, header.GetSize().y / 2));
    EXPECT_TRUE(PumpUntil(bySize)) << "the header takes the click";
}

// The icon view's rows are laid out at the width the view shows at, with the
// scroll bar they need: as many whole cells as fit, from the first fill on,
// and the same after a check, a resize back to that size or another fill.
TEST_F(MainFrameTest, IconViewFillsTheWidthItShowsAtFromItsFirstFill)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("mcopy");
    const std::string image = ManyDeletedFilesVolume(40);
    ASSERT_FALSE(image.empty()) << "the volume could not be made";
    TestFrame& frame = Open(image, L"FAT", L"MANY");
    CRightPaneListCtrl& list = *frame.m_wndList;
    CIconViewWnd& view = *list.GetIconView();
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    CFolderTree& folders = *frame.m_wndFolderTree;
    wxRect item;
    ASSERT_TRUE(folders.GetBoundingRect(FolderRoot(), item, true));
    ClickAt(folders, item.GetPosition() + wxPoint(5, item.height / 2));
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 40; }));
    TypeTip("Q4");  // Icons: the view's first fill

    int columns = 0;
    auto fills = [&](const char* when) {
        // Shown and sized: laid out at the width it has.
        ASSERT_TRUE(PumpUntil([&] {
            return view.IsShownOnScreen() && view.GetSize() == list.GetClientSize() &&
                   view.GetVirtualSize().x == view.GetClientSize().x;
        })) << when << ": laid out " << view.GetVirtualSize().x << " wide, shown " << view.GetClientSize().x;
        const IconGrid grid = view.Grid();
        const wxSize client = view.GetClientSize();
        ASSERT_GT(grid.TotalHeight(), client.y) << "the rows need the scroll bar";
        const int used = grid.margin + grid.columns * grid.cellWidth;
        EXPECT_LE(used, client.x) << when << ": a column lies past the edge";
        EXPECT_LT(client.x - used, grid.cellWidth) << when << ": " << grid.columns << " columns leave room for one more";
        if (columns == 0)
            columns = grid.columns;
        EXPECT_EQ(grid.columns, columns) << when;
    };
    fills("the first fill");

    const wxRect box = list.IconCheckBoxRect(0);
    ClickAt(list, box.GetPosition() + wxPoint(box.width / 2, box.height / 2));
    ASSERT_TRUE(PumpUntil([&] { return list.IsRowChecked(0); }));
    fills("a check");

    const wxSize size = frame.GetSize();
    const int width = view.GetSize().x;
    frame.SetSize(size + wxSize(70, 0));
    ASSERT_TRUE(PumpUntil([&] { return view.GetSize().x == width + 70; }));
    frame.SetSize(size);
    ASSERT_TRUE(PumpUntil([&] { return view.GetSize().x == width; }));
    fills("a resize and back");

    TypeTip("Q3");  // Details, then Icons: a fill of the view shown already
    ASSERT_TRUE(PumpUntil([&] { return list.m_nViewMode == 1; }));
    TypeTip("Q4");
    ASSERT_TRUE(PumpUntil([&] { return list.m_nViewMode == 2 && list.GetItemCount() == 40; }));
    fills("Details and Icons again");
}

// The user closes the window with the window manager's close button while a
// restore runs: the restore is asked to stop as Stop does, the report of what
// was done appears, and then the program ends.
TEST_F(MainFrameTest, WindowManagerCloseDuringARestoreStopsItReportsAndEnds)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedAllChecked();
    const std::string dir = ScratchDir("main_frame_close_restore");
    frame.restoreFolder = dir;
    frame.gate = false;  // the restore waits before its first file

    bool sent = false;
    bool stopAsked = false;
    bool stopDisabled = false;
    std::wstring caption;
    WhenProgressShows([&](CProgressDialog& dialog) {
        sent = SendWindowManagerClose(frame);
        stopAsked = PumpUntil([&] { return frame.GetWorker()->m_bStopRequested.load(); }, std::chrono::seconds(5));
        caption = dialog.GetTitle().ToStdWstring();
        stopDisabled = !dialog.m_btnStop->IsEnabled();
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_TRUE(sent) << "no X11 window to close";
    EXPECT_TRUE(stopAsked) << "the close asks the restore to stop";
    EXPECT_EQ(caption, L"Stopping") << "as after Stop";
    EXPECT_TRUE(stopDisabled) << "Stop cannot be pressed again";
    ASSERT_EQ(frame.reports.size(), 1u) << "the report of what was done appears";
    EXPECT_TRUE(frame.reports[0].starts_with(L"Files processed: 0\r\n")) << "stopped before its first file";
    ASSERT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(10))) << "the program ends";
    EXPECT_TRUE(fs::is_empty(dir));
}

// After a job the window manager's close takes its usual course again.
TEST_F(MainFrameTest, WindowManagerCloseAfterAJobClosesAtOnce)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    ASSERT_TRUE(SendWindowManagerClose(frame));
    EXPECT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(10)));
}

// While a scan runs the user clicks and types in the main window: its
// progress dialog is modal, so nothing of it changes and no command runs; the
// dialog takes its own clicks. Afterwards the window takes input again.
TEST_F(MainFrameTest, DuringAScanTheMainWindowTakesNoInput)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    frame.gate = false;
    WhenProgressShows([&](CProgressDialog& dialog) {
        TryTheMainWindow(dialog);
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES) << "the one scan ended as usual";
    EXPECT_TRUE(frame.boxes.empty());
    ExpectInputTakenAgain();
}

// The search result list fills after a search: clicks on the navigation
// pane's pages and on Find change nothing and start nothing, and the list
// fills to its end.
TEST_F(MainFrameTest, WhileTheResultsFillTheMainWindowTakesNoInput)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedFat16();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    frame.query = L"*";
    // The scan's two pauses, the search's two, then the fill's first.
    frame.holdAtPause = 5;
    WhenProgressShows(L"Populating the list", [&](CProgressDialog& dialog) {
        EXPECT_TRUE(PumpUntil([&] { return frame.pauses == 5; })) << "the fill waits at its start";
        TryTheMainWindow(dialog);
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
    const int count = g_pVolumeManager.load()->GetResultCount();
    EXPECT_GT(count, 0);
    EXPECT_EQ(frame.m_nActiveView, VIEW_SEARCH_RESULT);
    EXPECT_EQ(frame.m_wndList->GetItemCount(), count) << "the fill ran to its end";
    EXPECT_EQ(frame.asksDuringJob, 0);
    ExpectInputTakenAgain();
}

// During a restore clicks on Undelete, the trees' and the list's boxes and
// Space change nothing and start no second restore; the dialog's Stop takes
// its click. Afterwards the list keeps the focus, the window takes input and
// the window manager's close closes it.
TEST_F(MainFrameTest, DuringARestoreTheMainWindowTakesNoInputAndClosesAfterwards)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedAllChecked();
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // The user picks the root and works in its list.
    CFolderTree& folders = *frame.m_wndFolderTree;
    CRightPaneListCtrl& list = *frame.m_wndList;
    wxRect text;
    ASSERT_TRUE(folders.GetBoundingRect(root, text, true));
    ClickAt(folders.ClientToScreen(wxPoint(text.x + 5, text.y + text.height / 2)));
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() > 0; }));
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(0, row));
    ClickAt(list.ClientToScreen(wxPoint(row.x + row.width / 2, row.y + row.height / 2)));
    ASSERT_TRUE(PumpUntil([&] { return list.m_bHasFocus != FALSE; }));
    auto inTheList = [&list](wxWindow* window) { return window == &list || list.IsDescendant(window); };
    ASSERT_TRUE(inTheList(wxWindow::FindFocus()));

    const std::string dir = ScratchDir("main_frame_modal_restore");
    frame.restoreFolder = dir;
    frame.gate = false;
    bool stopTaken = false;
    WhenProgressShows([&](CProgressDialog& dialog) {
        TryTheMainWindow(dialog);
        const wxRect stop = dialog.m_btnStop->GetScreenRect();
        ClickAt(stop.GetPosition() + wxPoint(stop.width / 2, stop.height / 2));
        stopTaken = PumpUntil([&] { return frame.GetWorker()->m_bStopRequested.load(); });
        frame.gate = true;
    });
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    EXPECT_TRUE(stopTaken) << "the dialog's Stop takes a real click";
    ASSERT_EQ(frame.reports.size(), 1u) << "one restore, one report";
    EXPECT_TRUE(frame.reports[0].starts_with(L"Files processed: 0\r\n")) << "stopped before its first file";
    EXPECT_EQ(frame.asksDuringJob, 0) << "no second folder dialog";
    EXPECT_TRUE(fs::is_empty(dir));
    // Back from the dialog, the main window's focus is where the user left it.
    EXPECT_TRUE(PumpUntil([&] { return inTheList(wxWindow::FindFocus()); }));
    ExpectInputTakenAgain();
    ASSERT_TRUE(SendWindowManagerClose(frame));
    EXPECT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(10))) << "the window closes";
}

// Whatever brings a command while a job runs (a click or key that got
// through, an accelerator, a posted message), none runs: a second job would
// run inside the first one's loop, and Refresh would release the volume the
// job reads. During a first scan (no volume yet: a page's check would send
// the user back to the drives) and during a restore (Restore paths shows).
TEST_F(MainFrameTest, NoCommandRunsWhileAJobRuns)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
    auto tryCommands = [&](CProgressDialog&) {
        const WindowState before = StateOf();
        for (UINT id : {ID_CMD_DISKS, ID_CMD_REFRESH, ID_CMD_UNDELETE, ID_CMD_RESTORE_PATHS, ID_CMD_DETAILS,
                        ID_CMD_ICONS, ID_CMD_FIND, ID_CMD_ABOUT}) {
            frame.OnCmdMsg(id, CN_COMMAND);
            wxCommandEvent accelerator(wxEVT_MENU, static_cast<int>(id));
            frame.ProcessWindowEvent(accelerator);
            frame.m_wndRibbonPage->ClickForTests(id);
        }
        // A page shown before the job asks whether a drive was scanned.
        const int sentinels = frame.sentinels;
        PostWindowMessage(frame.GetSafeHwnd(), WM_CALL_CHECK_SCANNED_FOLDERS, 0, 0);
        PostWindowMessage(frame.GetSafeHwnd(), WM_CALL_CHECK_SCANNED_SEARCH, 0, 0);
        PostWindowMessage(frame.GetSafeHwnd(), TestFrame::kSentinel, 0, 0);
        EXPECT_TRUE(PumpUntil([&] { return frame.sentinels == sentinels + 1; }));
        EXPECT_EQ(StateOf(), before);
        // What follows would run a second scan inside this job.
        if (!HasFailure()) {
            frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
            CDiskDevTree& drives = *frame.m_wndDiskTree;
            wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, &drives, drives.GetSelection());
            drives.ProcessWindowEvent(activate);
            EXPECT_EQ(StateOf(), before);
            EXPECT_FALSE(frame.GetWorker()->m_bStopRequested) << "nor is the running job stopped or dropped";
        }
        frame.gate = true;
    };
    frame.gate = false;
    WhenProgressShows(tryCommands);
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    ASSERT_TRUE(FolderRoot().IsOk());
    EXPECT_TRUE(frame.boxes.empty());
    // The restore needs the scan and its drive as they should be now.
    if (HasFailure())
        return;

    frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
    const std::string dir = ScratchDir("main_frame_no_command");
    frame.restoreFolder = dir;
    ASSERT_TRUE(RibbonItemCentre(ID_CMD_RESTORE_PATHS).has_value());
    frame.gate = false;
    WhenProgressShows(tryCommands);
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_EQ(frame.reports.size(), 1u);
    EXPECT_FALSE(frame.reports[0].starts_with(L"Files processed: 0\r\n")) << "the restore ran";
    EXPECT_FALSE(fs::is_empty(dir));
    EXPECT_TRUE(frame.boxes.empty());
}

// The restore has ended and its report shows above the progress dialog, the
// one window that takes input then: a click on the progress dialog goes
// nowhere, and the window manager's close of the main window still comes
// through. Once the report is closed the program ends.
TEST_F(MainFrameTest, WindowManagerCloseWhileTheReportShowsEndsTheProgramAfterIt)
{
    REQUIRE_FIXTURE("fat_volumes");
    TestFrame& frame = OpenScannedAllChecked();
    ASSERT_TRUE(FolderRoot().IsOk());
    const std::string dir = ScratchDir("main_frame_close_under_report");
    frame.restoreFolder = dir;
    frame.Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));

    bool sent = false, closeHeard = false, progressClicked = false, reportClicked = false;
    frame.whileReportShows = [&](CUndeleteReport& report) {
        CProgressDialog* progress = frame.m_pProgressDlg;
        ASSERT_NE(progress, nullptr);
        sent = SendWindowManagerClose(frame);
        // The close does what Stop does: the dialog says so.
        closeHeard = PumpUntil([&] { return progress->GetTitle() == "Stopping"; });
        auto onProgressDown = [&](wxMouseEvent& event) {
            progressClicked = true;
            event.Skip();
        };
        auto onReportDown = [&](wxMouseEvent& event) {
            reportClicked = true;
            event.Skip();
        };
        progress->Bind(wxEVT_LEFT_DOWN, onProgressDown);
        report.Bind(wxEVT_LEFT_DOWN, onReportDown);
        // The report aside, the progress dialog's empty corners in sight.
        const wxRect dialog = progress->GetScreenRect();
        report.Move(dialog.GetBottomLeft() + wxPoint(0, 20));
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        for (const wxPoint& corner : {dialog.GetTopLeft() + wxPoint(4, 30), dialog.GetBottomLeft() + wxPoint(4, -4),
                                      dialog.GetBottomRight() + wxPoint(-4, -4)})
            ClickAt(corner);
        // The report's own corner: once it has the click, the others were handled.
        ClickAt(report.ClientToScreen(wxPoint(3, report.GetClientSize().y - 3)));
        EXPECT_TRUE(PumpUntil([&] { return reportClicked; })) << "the report takes clicks";
        EXPECT_FALSE(progressClicked) << "the progress dialog below the report takes none";
        progress->Unbind(wxEVT_LEFT_DOWN, onProgressDown);
        report.Unbind(wxEVT_LEFT_DOWN, onReportDown);
        const wxRect ok = report.FindWindow(wxID_OK)->GetScreenRect();
        ClickAt(ok.GetPosition() + wxPoint(ok.width / 2, ok.height / 2));
    };
    frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    ASSERT_TRUE(sent) << "no X11 window to close";
    EXPECT_TRUE(closeHeard) << "the close reaches the main window while the report shows";
    ASSERT_EQ(frame.reports.size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return *m_destroyed; }, std::chrono::seconds(10))) << "the program ends";
    EXPECT_FALSE(fs::is_empty(dir)) << "the restore had run to its end";
}

// A bad sector in a FAT folder: the scan ends with the read's code, and the
// window says in a warning what could not be read, then shows what was found
// as after any scan, not the error box that hid it.
TEST_F(MainFrameTest, AScanThatCouldNotReadPartsWarnsAndShowsWhatItFound)
{
    REQUIRE_FIXTURE("damaged_volumes");
    std::uint64_t slot = 0;
    std::ifstream(FixturePath("damaged_volumes/fat16.sub.slots")) >> slot;
    FaultyImage faulty(FixturePath("damaged_volumes/fat16.img"), {{slot / 512 * 512, 512}}, "frame_faulty_mount");
    REQUIRE_MOUNTED(faulty);
    TestFrame& frame = Open(faulty.File(), L"FAT", L"DAMAGED16");
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_EQ(frame.boxes.size(), 1u);
    EXPECT_EQ(frame.boxes[0].caption, L"Warning");
    EXPECT_EQ(frame.boxes[0].text,
              UnreadablePartsText(UnreadableParts{UnreadableParts::Unit::FolderSectors, 1, 512, ERROR_READ_FAULT}));
    EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES);
    const wxTreeItemId root = FolderRoot();
    ASSERT_TRUE(root.IsOk());
    EXPECT_GT(frame.m_wndFolderTree->GetChildrenCount(root, false), 0u);
}
