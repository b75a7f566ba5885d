// The file list on a scanned FAT16 fixture volume: its three views, the rows
// the engine fills, sorting, and check boxes reaching the engine's marks.
#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/uiaction.h>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "ui/icon_view.h"
#include "ui/thumb_thread.h"
#include "engine/manager/test_volume_manager.h"
#include "engine/volume_manager.h"
#include "panes_host.h"
#include "support/fixtures.h"
#include "ui_test_app.h"

namespace {

// Each test gets a fresh PanesHostFrame. The tests that scan need the fat_volumes fixture and say
// so with REQUIRE_FIXTURE. The icon-view layout tests fill rows themselves without a scan.
class FileListTest : public testing::Test {
protected:
    void SetUp() override { m_frame = new PanesHostFrame; }
    void TearDown() override
    {
        m_frame->Destroy();
        // Lets the frame's pending destruction run before the next test makes its own frame.
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Scans fat16.img and shows the root folder's files in the details view.
    bool ShowRoot()
    {
        // ScanImage fails when the image cannot be scanned; ShowRoot then returns false and the
        // caller's ASSERT stops the test.
        if (!m_frame->ScanImage(FixturePath("fat_volumes/fat16.img"), L"FAT"))
            return false;
        List().SetDetailsView();
        // The root folder's tree item is found by an empty path. Selecting it fills the list, so a
        // nonzero row count shows that the fill happened.
        m_root = m_frame->FindFolder(L"");
        m_frame->m_folders->SelectItem(m_root);
        return List().GetItemCount() > 0;
    }
    // Shorthand for the host's right pane, which every test here works on.
    CRightPaneListCtrl& List() { return *m_frame->m_list; }
    // The engine entry behind the root's tree item; its check state is what the folder
    // recomputation writes.
    DisplayEntry* RootEntry() { return m_frame->m_folders->EntryOf(m_root); }
    // Raises the list's checked or unchecked event straight into its handler, with no real click.
    // What the handler then does depends on m_bHasFocus and the host's active view.
    void SendCheck(long row, bool checked)
    {
        wxListEvent event(checked ? wxEVT_LIST_ITEM_CHECKED : wxEVT_LIST_ITEM_UNCHECKED, List().GetId());
        event.m_itemIndex = row;
        event.SetEventObject(&List());
        List().GetEventHandler()->ProcessEvent(event);
    }

    // 150 pictures in the icon view, as the engine's fill makes them; row 5
    // has a 200-character name, which is returned.
    std::wstring FillIcons()
    {
        CRightPaneListCtrl& list = List();
        // 196 'n's plus ".jpg" make a 200-character name, far longer than a cell's caption can
        // show.
        const std::wstring longName = std::wstring(196, L'n') + L".jpg";
        list.SetIconView();
        list.CleanFileList(false);
        // The image count is set before any row, so each row's image index, 0 to 149, exists when
        // the row goes in.
        list.SetImageCount(150);
        // Drawing is off while the 150 rows go in. After it is back on, the 150 ms pump following
        // Raise lets the icon view lay out and paint.
        list.SetRedraw(false);
        for (int i = 0; i < 150; ++i)
            list.InsertRow(i, i == 5 ? longName : L"IMG_" + std::to_wstring(1000 + i) + L".JPG", i);
        list.SetRedraw(true);
        m_frame->Raise();
        PumpUntil([] { return false; }, std::chrono::milliseconds(150));
        return longName;
    }

    PanesHostFrame* m_frame = nullptr;
    wxTreeItemId m_root;
};

// A manager over entries made in memory that counts the check-mark work asked of it.
class CountingManager : public TestVolumeManager {
public:
    // Both overrides count the call and then defer to the in-memory manager, so its behaviour is
    // unchanged. ResetCounts zeroes both counts before each measured step, letting a test show
    // that a fill, a sort or RefreshChecks did no per-row mark work.
    void SetEntryCheck(DisplayEntry* entry, int state) override
    {
        ++m_sets;
        TestVolumeManager::SetEntryCheck(entry, state);
    }
    int GetEntryCheck(DisplayEntry* entry) override
    {
        ++m_gets;
        return TestVolumeManager::GetEntryCheck(entry);
    }
    void ResetCounts() { m_sets = m_gets = 0; }
    int m_sets = 0, m_gets = 0;
};

}  // namespace

TEST_F(FileListTest, DetailsRowsCarryNameSizeDateEntryAndCheck)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    // Content 1 with view mode 1 is a files list in the details view; the drive properties view
    // sets content 2.
    EXPECT_EQ(list.m_nContent, 1);
    EXPECT_EQ(list.m_nViewMode, 1);
    ASSERT_EQ(list.GetColumnCount(), 3);
    wxListItem column;
    const char* titles[] = {"File name", "Size", "Date Modified"};
    for (int c = 0; c < 3; ++c) {
        list.GetColumn(c, column);
        EXPECT_EQ(column.GetText(), titles[c]);
        // Every details column starts 150 pixels wide.
        EXPECT_EQ(list.GetColumnWidth(c), 150);
    }
    EXPECT_TRUE(list.HasCheckBoxes());
    EXPECT_FALSE(list.HasFlag(wxLC_SINGLE_SEL)) << "several files can be selected";

    // The fixture's 10000-byte file. Its date column must equal the entry's own GetDate text, and
    // that text reads 2021-03-04  05:06.
    const long report = m_frame->FindRow(L"_EPORT.TXT");
    ASSERT_GE(report, 0);
    DisplayEntry* entry = list.RowEntry(report);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetSize(), 10000u);
    EXPECT_FALSE(list.GetItemText(report, 1).empty());
    EXPECT_EQ(list.GetItemText(report, 2).ToStdWstring(), entry->GetDate());
    EXPECT_EQ(list.GetItemText(report, 2), "2021-03-04  05:06");
    // The file starts unmarked in the engine, so its box starts clear.
    EXPECT_FALSE(list.IsRowChecked(report));
    // Every row is a file directly in the root folder.
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_EQ(list.RowEntry(row)->m_pParent, RootEntry()) << row;

    // A marked file shows checked when the folder is shown again.
    entry->m_nCheckState = CHECK_STATE_CHECKED;
    // ShowSelectedFolder refills the list from the engine. That is why the row is looked up again
    // instead of reusing the old index.
    m_frame->m_folders->ShowSelectedFolder();
    EXPECT_TRUE(list.IsRowChecked(m_frame->FindRow(L"_EPORT.TXT")));
}

TEST_F(FileListTest, HeaderClicksSortBySizeValueAndByNameCaseSensitively)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    ASSERT_GE(list.GetItemCount(), 3);
    auto click = [&](int col) {
        wxListEvent event(wxEVT_LIST_COL_CLICK, list.GetId());
        event.m_col = col;
        event.SetEventObject(&list);
        list.GetEventHandler()->ProcessEvent(event);
    };
    // Column 1 sorts by the size value, not its text, so an ascending sort puts the empty file
    // first.
    click(1);
    for (long row = 1; row < list.GetItemCount(); ++row)
        EXPECT_LE(list.RowEntry(row - 1)->GetSize(), list.RowEntry(row)->GetSize()) << row;
    EXPECT_EQ(list.GetItemText(0), "_MPTY.TXT") << "the empty file first";
    click(1);  // again: descending
    for (long row = 1; row < list.GetItemCount(); ++row)
        EXPECT_GE(list.RowEntry(row - 1)->GetSize(), list.RowEntry(row)->GetSize()) << row;

    // Column 0 sorts names by code unit. Each name must be strictly below the next, which also
    // means no two root names are equal.
    click(0);
    for (long row = 1; row < list.GetItemCount(); ++row)
        EXPECT_LT(list.GetItemText(row - 1).ToStdWstring(), list.GetItemText(row).ToStdWstring()) << row;
    // "Quarterly report.docx" (Q, 0x51) sorts before "_EPORT.TXT" ('_', 0x5F): by code unit.
    EXPECT_LT(m_frame->FindRow(L"Quarterly report.docx"), m_frame->FindRow(L"_EPORT.TXT"));
    // An item compared with itself gives 0 under an ascending name order.
    EXPECT_EQ(list.CompareItems(ListSortOrder{{0, true}}, 0, 0), 0);

    // The drive properties view does not sort.
    list.SetDrivePropertiesView();
    // The properties view ignores header clicks, so its first row stays Type.
    click(0);
    EXPECT_EQ(list.GetItemText(0), "Type");
}

TEST_F(FileListTest, ViewsSwitchAndTheLastFileViewIsKept)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    EXPECT_TRUE(list.SetIconView());
    EXPECT_TRUE(list.IsIconView());
    // The icon view draws in a window of its own, shown over the list.
    EXPECT_TRUE(list.GetIconView()->IsShown()) << "the icon view's window draws the rows";
    // The toolkit's hidden rows lay out no icons: one column without a header and no pictures.
    EXPECT_TRUE(list.HasFlag(wxLC_REPORT));
    EXPECT_TRUE(list.HasFlag(wxLC_NO_HEADER));
    EXPECT_FALSE(list.HasFlag(wxLC_ICON));
    EXPECT_EQ(list.GetImageList(wxIMAGE_LIST_NORMAL), nullptr);
    EXPECT_LE(list.GetColumnCount(), 1);
    // View mode 2 is the icon view's. The properties view leaves it at 2, so the next files view
    // comes back as icons.
    EXPECT_EQ(list.m_nViewMode, 2);

    list.SetDrivePropertiesView();
    EXPECT_TRUE(list.HasFlag(wxLC_REPORT));
    EXPECT_FALSE(list.IsIconView());
    EXPECT_FALSE(list.GetIconView()->IsShown());
    EXPECT_FALSE(list.HasCheckBoxes());
    EXPECT_EQ(list.GetImageList(wxIMAGE_LIST_NORMAL), nullptr);
    EXPECT_EQ(list.GetItemCount(), 5);
    // The two property columns are 200 and 500 pixels wide.
    EXPECT_EQ(list.GetColumnWidth(0), 200);
    EXPECT_EQ(list.GetColumnWidth(1), 500);
    EXPECT_EQ(list.m_nContent, 2);
    EXPECT_EQ(list.m_nViewMode, 2) << "kept for the next files view";

    // The deleted-files view returns to the icons.
    m_frame->ShowDeletedFilesView(FALSE, TRUE);
    EXPECT_TRUE(list.IsIconView());
    EXPECT_TRUE(list.GetIconView()->IsShown());
    m_frame->m_folders->ShowSelectedFolder();
    // Every row gets one large image, so the two counts match once the folder is shown again.
    EXPECT_EQ(list.GetImageListLarge().GetImageCount(), list.GetItemCount()) << "one image per row";
    EXPECT_EQ(list.GetItemText(0, 0).empty(), false);
}

TEST_F(FileListTest, UserChecksReachTheEngineAndTheFolderMarks)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    const long row = m_frame->FindRow(L"_EPORT.TXT");
    DisplayEntry* entry = list.RowEntry(row);

    // Changes made while the list has no focus are the program's own: no mark changes.
    list.m_bHasFocus = FALSE;
    // With the focus flag off, the event is taken as the program's own change and the entry keeps
    // its unchecked state.
    SendCheck(row, true);
    EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_UNCHECKED);

    // In the deleted-files view the folder tree follows at once.
    list.m_bHasFocus = TRUE;
    SendCheck(row, true);
    EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_CHECKED);
    // One marked file makes the root entry PARTIAL, and the tree item reads 2 beside it; with none
    // marked the item reads 0.
    EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 2);
    EXPECT_EQ(RootEntry()->m_nCheckState, CHECK_STATE_PARTIAL);
    SendCheck(row, false);
    EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_UNCHECKED);
    EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 0);

    // In another view the folders above the entry are recomputed without the tree.
    m_frame->m_nActiveView = 2;
    SendCheck(row, true);
    EXPECT_EQ(RootEntry()->m_nCheckState, CHECK_STATE_PARTIAL);
    EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 0) << "the tree is not touched there";

    // A selection change marks nothing but recomputes the folders.
    entry->m_nCheckState = CHECK_STATE_UNCHECKED;
    EXPECT_EQ(RootEntry()->m_nCheckState, CHECK_STATE_PARTIAL);
    // The selection change runs the folder recomputation. It sees the file now unchecked and
    // brings the root back to UNCHECKED without touching the file's own mark.
    list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_UNCHECKED);
    EXPECT_EQ(RootEntry()->m_nCheckState, CHECK_STATE_UNCHECKED);
}

TEST_F(FileListTest, RefreshChecksMirrorsTheMarksAndRecomputesTheFolders)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    // What Select All in the search-result pane does to the marks.
    for (long row = 0; row < list.GetItemCount(); ++row)
        list.RowEntry(row)->m_nCheckState = CHECK_STATE_CHECKED;
    // RefreshChecks copies every row's engine mark into its box and recomputes the folders above
    // the rows.
    list.RefreshChecks();
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_TRUE(list.IsRowChecked(row)) << row;
    // The root's own files are all marked, its folders are not.
    EXPECT_EQ(RootEntry()->m_nCheckState, CHECK_STATE_PARTIAL);
}

TEST_F(FileListTest, DetailsTimerKeepsTickingAndAsksForNoThumbnails)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    ASSERT_TRUE(list.IsRefreshTimerRunning());
    // One queued message that the ticks must drain. In the details view the timer keeps running
    // after each tick.
    g_ThumbQueue.Push(CThumbMessage{0, nullptr});
    list.OnRefreshTimer();
    list.OnRefreshTimer();
    EXPECT_TRUE(list.IsRefreshTimerRunning());
    EXPECT_EQ(g_ThumbQueue.Count(), 0) << "each tick empties the queue";
    // After 300 ms the thumbnail thread must be idle, since the details view asks it for nothing,
    // yet every row still has its large image.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(list.GetThumbThread()->m_bBusy.load());
    EXPECT_EQ(list.GetImageListLarge().GetImageCount(), list.GetItemCount());

    // Leaving the files for the properties view stops the refresh timer.
    list.SetDrivePropertiesView();
    EXPECT_FALSE(list.IsRefreshTimerRunning());
}

TEST_F(FileListTest, IconViewDrawsAndTogglesItsOwnCheckBoxes)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    const long report = m_frame->FindRow(L"_EPORT.TXT");
    list.RowEntry(report)->m_nCheckState = CHECK_STATE_CHECKED;
    list.SetIconView();
    m_frame->m_folders->ShowSelectedFolder();
    // With the refresh timer stopped, the row images stay as the fill left them while the test
    // reads them.
    list.KillRefreshTimer();
    const long row = m_frame->FindRow(L"_EPORT.TXT");
    const long other = m_frame->FindRow(L"_MPTY.TXT");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list.IsRowChecked(row)) << "the engine's mark shows in the icon view too";
    EXPECT_FALSE(list.IsRowChecked(other));
    // The box is drawn on the shown image, not on the thumbnail itself.
    const wxImage shown = list.GetImageListLarge().GetBitmap(static_cast<int>(row)).ConvertToImage();
    const wxImage raw = list.GetThumbnail(static_cast<int>(row)).ConvertToImage();
    // A picture is 100 x 90 pixels at 3 bytes each. The shown picture differs from the raw
    // thumbnail somewhere (the box), while the pixel at (60, 60) is the same in both.
    EXPECT_FALSE(std::equal(shown.GetData(), shown.GetData() + 100 * 90 * 3, raw.GetData()));
    EXPECT_EQ(shown.GetRed(60, 60), raw.GetRed(60, 60));

    // A click on a box marks the file, and the folder tree follows.
    m_frame->Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // IconCheckBoxRect is in list client coordinates. The pointer moves to the box's centre and
    // the events run before the click, so the press lands inside it.
    const wxRect box = list.IconCheckBoxRect(other);
    ASSERT_FALSE(box.IsEmpty());
    wxUIActionSimulator sim;
    sim.MouseMove(list.ClientToScreen(box.GetPosition() + wxPoint(box.width / 2, box.height / 2)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return list.IsRowChecked(other); }));
    EXPECT_EQ(list.RowEntry(other)->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 2);
    // Toggling the row directly clears both its box and the engine's mark.
    list.ToggleIconRowCheck(other);
    EXPECT_FALSE(list.IsRowChecked(other));
    EXPECT_EQ(list.RowEntry(other)->m_nCheckState, CHECK_STATE_UNCHECKED);
}

TEST_F(FileListTest, AClickOnARowCheckBoxMarksTheFileWhereverTheFocusWas)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    const long row = m_frame->FindRow(L"_EPORT.TXT");
    ASSERT_GE(row, 0);
    // The user has just picked the folder: the focus is in the tree.
    m_frame->Raise();
    m_frame->m_folders->SetFocus();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // The flag is forced off, as it is while the tree has the focus, to show that a real click on
    // the box marks the file anyway.
    list.m_bHasFocus = FALSE;

    // The box sits at the start of the row's first column.
    wxRect rect;
    ASSERT_TRUE(list.GetItemRect(row, rect));
    wxUIActionSimulator sim;
    sim.MouseMove(list.ClientToScreen(wxPoint(rect.x + 14, rect.y + rect.height / 2)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return list.IsRowChecked(row); }));
    // The box shows it, so the engine has the mark.
    EXPECT_EQ(list.RowEntry(row)->m_nCheckState, CHECK_STATE_CHECKED) << "the box shows it, so the engine has it";
    EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 2);
}

TEST_F(FileListTest, SpaceTogglesTheFocusedRowsCheckBoxInBothViews)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    m_frame->Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    for (const bool icons : {false, true}) {
        SCOPED_TRACE(icons ? "icons" : "details");
        if (icons) {
            list.SetIconView();
            m_frame->m_folders->ShowSelectedFolder();
            list.KillRefreshTimer();
        }
        const long row = m_frame->FindRow(L"_EPORT.TXT");
        ASSERT_GE(row, 0);
        DisplayEntry* entry = list.RowEntry(row);
        ASSERT_FALSE(list.IsRowChecked(row));
        // The row is focused but not selected. Space must act on the focused row and leave the
        // selection alone.
        list.SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        list.SetFocus();
        wxUIActionSimulator sim;
        // The keys go where the pointer is (no window manager): keep it over the list.
        sim.MouseMove(list.GetScreenPosition() + wxPoint(list.GetSize().x / 2, list.GetSize().y - 10));
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));

        sim.Char(WXK_SPACE);
        ASSERT_TRUE(PumpUntil([&] { return list.IsRowChecked(row); }))
            << "Space checks the focused row (selected: " << list.GetItemState(row, wxLIST_STATE_SELECTED) << ")";
        EXPECT_EQ(list.GetItemState(row, wxLIST_STATE_SELECTED), 0) << "and does not select it";
        EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_CHECKED) << "the engine has the mark";
        EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 2) << "the folder tree follows as for a click";

        // A second Space clears the mark, and the tree's root state goes back to 0.
        sim.Char(WXK_SPACE);
        ASSERT_TRUE(PumpUntil([&] { return !list.IsRowChecked(row); }));
        EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_UNCHECKED);
        EXPECT_EQ(m_frame->m_folders->GetItemCheck(m_root), 0);
    }
}

namespace {

// The window of `list` under its client point `at` (the icon view may draw in a window of its own).
wxWindow* WindowAt(CRightPaneListCtrl& list, const wxPoint& at)
{
    // wxFindWindowAtPoint takes screen coordinates, so the client point is converted first.
    return wxFindWindowAtPoint(list.ClientToScreen(at));
}

}  // namespace

TEST_F(FileListTest, IconViewFillsRowsOfEqualCellsAndScrollsDown)
{
    CRightPaneListCtrl& list = List();
    const std::wstring longName = FillIcons();
    const wxSize client = list.GetClientSize();

    std::vector<wxRect> boxes;
    for (long row = 0; row < 150; ++row)
        boxes.push_back(list.IconCheckBoxRect(row));
    // Rows left to right: the second picture beside the first, then a wrap.
    ASSERT_EQ(boxes[1].y, boxes[0].y) << "the second picture goes beside the first";
    long columns = 1;
    // The pictures sharing the first one's y make up the first row of cells. Their count is the
    // number of columns the window's width allows.
    while (columns < 150 && boxes[columns].y == boxes[0].y)
        ++columns;
    ASSERT_GT(columns, 1);
    ASSERT_LT(columns, 150) << "the row wraps at the window's width";
    // The distance between the first two boxes is the cell width. Each box must sit at the first x
    // plus (row mod columns) times it. With 5 columns and a step of 110, row 12 sits 2 * 110 right
    // of row 0, in the third row of cells.
    const int step = boxes[1].x - boxes[0].x;
    EXPECT_GE(step, 100);
    for (long row = 0; row < 150; ++row) {
        SCOPED_TRACE(row);
        // Every cell the same width, the long name's included; nothing beyond the right edge.
        EXPECT_EQ(boxes[row].x, boxes[0].x + (row % columns) * step);
        // Rows of cells are at least half a step apart: each box's y passes the first's by (row /
        // columns) * step / 2, less one.
        EXPECT_GT(boxes[row].y, boxes[0].y + (row / columns) * step / 2 - 1);
        // The box's x plus 100 stays inside the client width, so no cell runs past the right edge.
        EXPECT_LE(boxes[row].x + 100, client.x);
    }
    EXPECT_GT(boxes[149].y, client.y) << "the last rows lie below the window";

    // The long name's full text is its tooltip.
    wxUIActionSimulator sim;
    // (50, 40) from the long name's box falls inside its cell, where the tooltip must show the
    // whole 200-character name.
    const wxPoint overLong = boxes[5].GetPosition() + wxPoint(50, 40);
    sim.MouseMove(list.ClientToScreen(overLong));
    ASSERT_TRUE(PumpUntil([&] {
        wxWindow* under = WindowAt(list, overLong);
        return under && under->GetToolTipText() == wxString(longName);
    })) << "the full name in the tooltip";

    // The wheel scrolls down.
    wxWindow* view = WindowAt(list, overLong);
    ASSERT_NE(view, nullptr);
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(view);
    // One notch downward: a rotation of -120 over a delta of 120, three lines per notch.
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wheel.SetPosition(overLong);
    view->GetEventHandler()->ProcessEvent(wheel);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_LT(list.IconCheckBoxRect(0).y, boxes[0].y) << "the wheel scrolls the rows up";
    EXPECT_EQ(list.IconCheckBoxRect(0).x, boxes[0].x) << "and not sideways";
}

TEST_F(FileListTest, IconViewDrawsAndHitsRowsInsertedWithoutARelayout)
{
    CRightPaneListCtrl& list = List();
    FillIcons();
    CIconViewWnd* view = list.GetIconView();
    ASSERT_NE(view, nullptr);
    // A row added while drawing is on: the grid counts it without laying out again.
    ASSERT_EQ(list.InsertRow(150, L"LATE.JPG", FileListView::kNoImage), 150);
    const wxRect cell = view->CellRect(150);
    ASSERT_FALSE(cell.IsEmpty()) << "the new row has its cell";
    EXPECT_EQ(view->HitTest(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2)), 150);
    // The grid's count follows the rows to 151 without a relayout, so the new row has a cell and
    // can be hit.
    EXPECT_EQ(view->Grid().count, 151);
    EXPECT_FALSE(list.IconCheckBoxRect(150).IsEmpty());
}

TEST_F(FileListTest, IconViewCaptionsTakeAmpersandsAsText)
{
    CRightPaneListCtrl& list = List();
    FillIcons();
    CIconViewWnd* view = list.GetIconView();
    ASSERT_NE(view, nullptr);
    // Names come from the disk: '&' is a character like any other, never a mnemonic.
    std::vector<wxString> names = {"A&B.JPG", "R&&D.JPG"};
    // Around the cell's width: measured without their '&'s some would fit and be left whole.
    for (int n = 1; n <= 16; ++n) {
        wxString same, pairs;
        for (int i = 0; i < n; ++i) {
            same += "&&";
            pairs += "W&";
        }
        names.push_back(same);
        names.push_back(pairs);
    }
    wxClientDC dc(view);
    dc.SetFont(view->GetFont());
    // A caption's room is the cell width less 8 pixels, measured with the view's own font; no
    // caption may be wider.
    const int room = CIconViewWnd::kCellWidth - 8;
    for (const wxString& name : names) {
        SCOPED_TRACE(name.ToStdString());
        list.SetRowText(6, 0, name.ToStdWstring());
        const wxString caption = view->Caption(6);
        EXPECT_LE(dc.GetTextExtent(caption).x, room) << "the cut measures every '&'";
        // A name that fits is shown unchanged, '&'s included; one that does not ends in "...".
        if (dc.GetTextExtent(name).x <= room)
            EXPECT_EQ(caption, name);
        else
            EXPECT_TRUE(caption.EndsWith("...")) << caption;
    }
}

TEST_F(FileListTest, IconViewCutsLongCaptionsCentresThemAndClicksSelectAndActivate)
{
    CRightPaneListCtrl& list = List();
    const std::wstring longName = FillIcons();
    CIconViewWnd* view = list.GetIconView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->IsShown());
    for (const long row : {4L, 5L}) {
        SCOPED_TRACE(row);
        wxRect caption;
        const wxString text = view->Caption(row, &caption);
        const wxRect cell = view->CellRect(row);
        EXPECT_TRUE(cell.Contains(caption)) << "the caption stays in its cell";
        // Centred means the gaps left and right of the caption in its cell differ by at most one
        // pixel.
        EXPECT_LE(std::abs((caption.x - cell.x) - (cell.GetRight() - caption.GetRight())), 1) << "centred";
        if (row == 5) {
            EXPECT_TRUE(text.EndsWith("...")) << text;
            EXPECT_LT(text.length(), longName.size());
        } else {
            EXPECT_EQ(text, "IMG_1004.JPG");
        }
    }
    EXPECT_EQ(list.GetItemText(5), wxString(longName)) << "the row keeps the whole name";

    // A click on a picture selects that row alone; a double click activates it.
    int activated = -1;
    list.Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent& event) { activated = static_cast<int>(event.GetIndex()); });
    wxUIActionSimulator sim;
    auto clickAt = [&](long row) {
        // (50, 50) into the picture lies away from its check box, so a click there selects without
        // marking.
        sim.MouseMove(list.ClientToScreen(view->PictureRect(row).GetPosition() + wxPoint(50, 50)));
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    };
    clickAt(2);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemState(2, wxLIST_STATE_SELECTED) != 0; }));
    EXPECT_EQ(list.GetSelectedItemCount(), 1);
    EXPECT_FALSE(list.IsRowChecked(2)) << "a click beside the box marks nothing";
    clickAt(7);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemState(7, wxLIST_STATE_SELECTED) != 0; }));
    EXPECT_EQ(list.GetItemState(2, wxLIST_STATE_SELECTED), 0);
    sim.MouseDblClick();
    EXPECT_TRUE(PumpUntil([&] { return activated == 7; }));

    // The arrows move along the row and down a column, the selection going along.
    const long columns = view->Grid().columns;
    sim.Char(WXK_RIGHT);
    ASSERT_TRUE(PumpUntil([&] { return list.FocusedRow() == 8; }));
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return list.FocusedRow() == 8 + columns; }));
    EXPECT_NE(list.GetItemState(8 + columns, wxLIST_STATE_SELECTED), 0);
    EXPECT_EQ(list.GetSelectedItemCount(), 1);
    // End goes to the last picture and scrolls it into sight.
    sim.Char(WXK_END);
    ASSERT_TRUE(PumpUntil([&] { return list.FocusedRow() == 149; }));
    const wxRect last = view->CellRect(149);
    // After End the last cell lies wholly inside the view's client area, so the view scrolled to
    // it.
    EXPECT_GE(last.y, 0);
    EXPECT_LE(last.GetBottom(), view->GetClientSize().y);
}

TEST_F(FileListTest, TheProgramsOwnCheckMarksRunNoUserCheckHandlerWhileTheListHasTheFocus)
{
    // A folder of checked files below the root; the frame releases the manager.
    auto* manager = new CountingManager;
    TestFolderEntry* folder = manager->m_pRoot->AddFolder(L"many", CHECK_STATE_CHECKED);
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; ++i)
        folder->AddFile((L"F" + std::to_wstring(100 + i) + L".TXT").c_str(), CHECK_STATE_CHECKED);
    // Ownership of the manager passes to g_pVolumeManager here.
    g_pVolumeManager = manager;
    CRightPaneListCtrl& list = List();
    list.SetDetailsView();
    manager->PopulateFolderTree(*m_frame->m_folders);
    const wxTreeItemId item = m_frame->FindFolder(L"many", m_frame->FindFolder(L""));
    ASSERT_TRUE(item.IsOk());
    m_frame->m_folders->SelectItem(item);
    ASSERT_EQ(list.GetItemCount(), kFiles);

    auto allChecked = [&] {
        for (long row = 0; row < list.GetItemCount(); ++row)
            if (!list.IsRowChecked(row))
                return false;
        // The count check makes a short list fail even when every row shown is checked.
        return list.GetItemCount() == kFiles;
    };
    // With the focus flag on, check events would be taken as the user's; the fills below must
    // still mark nothing.
    list.m_bHasFocus = TRUE;
    for (const bool icons : {false, true}) {
        SCOPED_TRACE(icons ? "icons" : "details");
        if (icons)
            list.SetIconView();
        // The folder shown again (a refresh) while the list has the focus.
        manager->ResetCounts();
        m_frame->m_folders->ShowSelectedFolder();
        list.KillRefreshTimer();
        EXPECT_TRUE(allChecked());
        EXPECT_EQ(manager->m_sets, 0) << "a fill marks nothing";
        EXPECT_EQ(manager->m_gets, 0) << "a fill recomputes no folder";
    }
    list.SetDetailsView();

    // The search results filled row by row, the list focused, in the search-result view.
    m_frame->m_nActiveView = 2;
    const std::wstring query = L"*";
    // "*" matches all 60 files in the folder.
    manager->Search(&query, m_frame->GetFrameHwnd());
    ASSERT_EQ(manager->GetResultCount(), kFiles);
    manager->ResetCounts();
    manager->BeginResultsFill(&list);
    // AddNextResult adds one row per call and returns false once every result is in.
    while (manager->AddNextResult(m_frame->GetFrameHwnd(), &list)) {
    }
    EXPECT_TRUE(allChecked());
    EXPECT_EQ(manager->m_sets, 0);
    EXPECT_EQ(manager->m_gets, 0);

    // A header click re-orders the rows, marking nothing.
    manager->ResetCounts();
    wxListEvent click(wxEVT_LIST_COL_CLICK, list.GetId());
    click.m_col = 0;
    click.SetEventObject(&list);
    list.GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(manager->m_sets, 0);
    EXPECT_EQ(manager->m_gets, 0);

    // After Select All: each folder above the results is worked out once, not once per row.
    manager->SetAllResultsCheck(CHECK_STATE_UNCHECKED);
    manager->ResetCounts();
    list.RefreshChecks();
    EXPECT_EQ(list.IsRowChecked(0), false);
    // All 60 results sit in one folder under the root, so the bound of two holds whatever the row
    // count.
    EXPECT_LE(manager->m_gets, 2) << "the folder and the root";
    EXPECT_LE(manager->m_sets, 2);
    EXPECT_EQ(folder->m_nCheckState, CHECK_STATE_UNCHECKED);
}

TEST_F(FileListTest, IconViewRowsWaitingForTheirThumbnailShareOnePicturePerMark)
{
    CRightPaneListCtrl& list = List();
    list.SetIconView();
    list.CleanFileList(false);
    // 40 image slots, one for each row's image index.
    list.SetImageCount(40);
    list.SetRedraw(false);
    for (int i = 0; i < 40; ++i) {
        list.InsertRow(i, L"IMG_" + std::to_wstring(i) + L".JPG", i);
        // Even rows are checked and odd rows unchecked, so rows 0 and 38 share one picture and
        // rows 1 and 39 another.
        list.SetRowCheck(i, i % 2 == 0);
    }
    list.SetRedraw(true);
    list.KillRefreshTimer();
    const wxImageList& images = list.GetImageListLarge();
    // A folder of many checked files draws its box once, not once per row.
    EXPECT_TRUE(images.GetBitmap(0).IsSameAs(images.GetBitmap(38)));
    EXPECT_TRUE(images.GetBitmap(1).IsSameAs(images.GetBitmap(39)));
    const wxImage checked = images.GetBitmap(0).ConvertToImage();
    const wxImage unchecked = images.GetBitmap(1).ConvertToImage();
    EXPECT_FALSE(std::equal(checked.GetData(), checked.GetData() + 100 * 90 * 3, unchecked.GetData()))
        << "the checked box shows";

    // A thumbnail that came is a row's own, with its mark drawn on it.
    wxImage red(100, 90);
    red.SetRGB(wxRect(0, 0, 100, 90), 200, 0, 0);
    // Only row 2's picture is replaced. Its box is drawn on the thumbnail itself, and the red at
    // (60, 60) survives the mark being cleared.
    ASSERT_TRUE(list.ReplaceThumbnail(2, wxBitmap(red, 24)));
    EXPECT_FALSE(images.GetBitmap(2).IsSameAs(images.GetBitmap(0)));
    EXPECT_EQ(images.GetBitmap(2).ConvertToImage().GetRed(60, 60), 200);
    list.SetRowCheck(2, false);
    EXPECT_EQ(images.GetBitmap(2).ConvertToImage().GetRed(60, 60), 200);
    EXPECT_TRUE(images.GetBitmap(0).IsSameAs(images.GetBitmap(4))) << "the others keep the shared picture";
}

TEST_F(FileListTest, SortingKeepsTheSelectionAndTheFocusOnTheirFilesAndARefillClearsThem)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(ShowRoot());
    CRightPaneListCtrl& list = List();
    ASSERT_GE(list.GetItemCount(), 3);
    const long last = list.GetItemCount() - 1;
    DisplayEntry* first = list.RowEntry(0);
    DisplayEntry* end = list.RowEntry(last);
    DisplayEntry* focused = list.RowEntry(1);
    list.SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list.SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list.SetItemState(1, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    // Sorts by size twice (ascending, then descending), then by name, then by date. After each
    // sort the same two entries are selected and the same entry is focused, found by entry rather
    // than by row.
    for (const int column : {1, 1, 0, 2}) {
        SCOPED_TRACE(column);
        wxListEvent click(wxEVT_LIST_COL_CLICK, list.GetId());
        click.m_col = column;
        click.SetEventObject(&list);
        list.GetEventHandler()->ProcessEvent(click);
        std::vector<DisplayEntry*> selected;
        for (long row = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
             row = list.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            selected.push_back(list.RowEntry(row));
        ASSERT_EQ(selected.size(), 2u);
        // Either order of the two selected files is accepted, since the sort may put either first.
        EXPECT_TRUE((selected[0] == first && selected[1] == end) || (selected[0] == end && selected[1] == first));
        EXPECT_EQ(list.RowEntry(list.FocusedRow()), focused);
    }

    // Showing the folder again starts without a selection.
    m_frame->m_folders->ShowSelectedFolder();
    EXPECT_EQ(list.GetSelectedItemCount(), 0);
}

TEST_F(FileListTest, RefreshChecksWorksOutEachFolderOnceHoweverItsRowsAreOrdered)
{
    // Two folders whose files alternate once the results are sorted by name.
    auto* manager = new CountingManager;
    TestFolderEntry* even = manager->m_pRoot->AddFolder(L"even");
    TestFolderEntry* odd = manager->m_pRoot->AddFolder(L"odd");
    TestFolderEntry* deep = odd->AddFolder(L"deep");
    // Even-numbered files go to "even" and odd-numbered ones to "odd", so sorting F100 to F139 by
    // name alternates their parents. F999 in "deep" sorts last, for 41 rows.
    for (int i = 0; i < 40; ++i)
        (i % 2 ? odd : even)->AddFile((L"F" + std::to_wstring(100 + i) + L".TXT").c_str());
    deep->AddFile(L"F999.TXT");
    g_pVolumeManager = manager;
    CRightPaneListCtrl& list = List();
    list.SetDetailsView();
    m_frame->m_nActiveView = 2;
    const std::wstring query = L"*";
    manager->Search(&query, m_frame->GetFrameHwnd());
    manager->BeginResultsFill(&list);
    while (manager->AddNextResult(m_frame->GetFrameHwnd(), &list)) {
    }
    ASSERT_EQ(list.GetItemCount(), 41);
    wxListEvent click(wxEVT_LIST_COL_CLICK, list.GetId());
    click.m_col = 0;
    click.SetEventObject(&list);
    list.GetEventHandler()->ProcessEvent(click);
    ASSERT_NE(list.RowEntry(0)->m_pParent, list.RowEntry(1)->m_pParent) << "the folders' rows alternate";

    // Select All in the search-result pane.
    manager->SetAllResultsCheck(CHECK_STATE_CHECKED);
    manager->ResetCounts();
    list.RefreshChecks();
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_TRUE(list.IsRowChecked(row)) << row;
    EXPECT_LE(manager->m_gets, 4) << "even, odd, deep and the root, once each";
    EXPECT_EQ(even->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(deep->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(odd->m_nCheckState, CHECK_STATE_CHECKED) << "its files and its subfolder are all checked";
    EXPECT_EQ(manager->m_pRoot->m_nCheckState, CHECK_STATE_CHECKED);

    manager->SetAllResultsCheck(CHECK_STATE_UNCHECKED);
    // Only deep's own file is marked. Deep becomes CHECKED while odd, with its 20 unchecked files,
    // becomes PARTIAL; even stays UNCHECKED and the root PARTIAL.
    deep->m_FileList.SetCheckAll(CHECK_STATE_CHECKED);
    list.RefreshChecks();
    EXPECT_EQ(deep->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(odd->m_nCheckState, CHECK_STATE_PARTIAL) << "worked out after its subfolder";
    EXPECT_EQ(even->m_nCheckState, CHECK_STATE_UNCHECKED);
    EXPECT_EQ(manager->m_pRoot->m_nCheckState, CHECK_STATE_PARTIAL);
}
