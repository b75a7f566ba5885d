// The folder tree on a scanned FAT16 fixture volume: the fill, the
// three-state checks through the real volume manager, the keyboard, and what
// showing the page posts.
#include <gtest/gtest.h>

#include "engine/entry_model.h"
#include "engine/volume_manager.h"
#include <wx/uiaction.h>

#include "panes_host.h"
#include "platform/text.h"
#include "support/fixtures.h"
#include "ui_test_app.h"

namespace {

class FolderTreeTest : public testing::Test {
protected:
    void SetUp() override { m_frame = new PanesHostFrame; }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Scans fat16.img; the tree then holds its folders.
    bool Scan()
    {
        return m_frame->ScanImage(FixturePath("fat_volumes/fat16.img"), L"FAT");
    }
    CFolderTree& Tree() { return *m_frame->m_folders; }
    DisplayEntry* Entry(const wxTreeItemId& item) { return Tree().EntryOf(item); }
    // The entry of the file named `name` directly in the folder of `item`, via the list.
    int State(const wxTreeItemId& item) { return Tree().GetItemCheck(item); }
    void Key(int code)
    {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetEventObject(&Tree());
        Tree().GetEventHandler()->ProcessEvent(event);
    }

    PanesHostFrame* m_frame = nullptr;
};

}  // namespace

TEST_F(FolderTreeTest, FillsTheScannedFoldersUnchecked)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    const wxTreeItemId root = m_frame->FindFolder(L"");
    ASSERT_TRUE(root.IsOk());
    EXPECT_EQ(Tree().GetItemText(root), "img0: Test") << "the scan root's name";
    EXPECT_EQ(Entry(root), g_pVolumeManager.load()->GetRootFolder());
    EXPECT_TRUE(Tree().IsExpanded(root));
    for (const wchar_t* name : {L"Frag", L"DATA", L"Deep"})
        EXPECT_TRUE(m_frame->FindFolder(name, root).IsOk()) << Utf8FromWide(name);
    const wxTreeItemId deep = m_frame->FindFolder(L"Deep", root);
    const wxTreeItemId er = m_frame->FindFolder(L"Er", deep);
    ASSERT_TRUE(m_frame->FindFolder(L"Est", er).IsOk());
    EXPECT_EQ(State(root), 0);
    EXPECT_EQ(Tree().GetItemImage(er), Tree().m_nFolderImage);
    EXPECT_EQ(Tree().GetItemState(er), 0) << "a three-state box on every item";
}

TEST_F(FolderTreeTest, CheckingAFolderMarksItsSubtreeAndAncestorsFollow)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    const wxTreeItemId root = m_frame->FindFolder(L"");
    const wxTreeItemId deep = m_frame->FindFolder(L"Deep", root);
    const wxTreeItemId er = m_frame->FindFolder(L"Er", deep);
    const wxTreeItemId est = m_frame->FindFolder(L"Est", er);
    ASSERT_TRUE(est.IsOk());

    EXPECT_TRUE(Tree().HandleItemClick(er));
    EXPECT_EQ(State(er), 1);
    EXPECT_EQ(State(est), 1);
    EXPECT_EQ(Entry(est)->m_nCheckState, CHECK_STATE_CHECKED);
    // The files directly in a marked folder are marked with it.
    CVolumeManager& manager = *g_pVolumeManager.load();
    ASSERT_NE(manager.GetFirstCheckedFileInTree(), nullptr);
    EXPECT_EQ(manager.GetFirstCheckedFileInTree()->m_pParent, Entry(est));
    // Deep holds only Er: checked. The root holds more: partly.
    EXPECT_EQ(State(deep), 1);
    EXPECT_EQ(Entry(deep)->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(State(root), 2);
    EXPECT_EQ(Entry(root)->m_nCheckState, CHECK_STATE_PARTIAL);

    // A partly checked folder is cleared by a click, not checked.
    EXPECT_TRUE(Tree().HandleItemClick(root));
    for (const wxTreeItemId& item : {root, deep, er, est}) {
        EXPECT_EQ(State(item), 0);
        EXPECT_EQ(Entry(item)->m_nCheckState, CHECK_STATE_UNCHECKED);
    }
    EXPECT_EQ(manager.GetFirstCheckedFileInTree(), nullptr);

    // Unchanged state: nothing happens.
    Tree().OnItemCheckChanged(est, 0, 0);
    EXPECT_EQ(State(est), 0);
}

TEST_F(FolderTreeTest, SpaceOnTheSelectedFolderActsAsAClickAndRefillsTheList)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    m_frame->m_list->SetDetailsView();
    const wxTreeItemId root = m_frame->FindFolder(L"");
    const wxTreeItemId data = m_frame->FindFolder(L"DATA", root);
    Tree().SelectItem(data);  // shows the folder's files
    CRightPaneListCtrl& list = *m_frame->m_list;
    ASSERT_GT(list.GetItemCount(), 0);
    EXPECT_FALSE(list.IsRowChecked(0));
    m_frame->m_folderFlags.clear();

    Key('A');  // not a check key
    EXPECT_EQ(State(data), 0);
    Key(WXK_SPACE);
    EXPECT_EQ(State(data), 1);
    EXPECT_EQ(State(root), 2);
    ASSERT_EQ(m_frame->m_folderFlags.size(), 1u) << "the selected folder's files are shown again";
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_TRUE(list.IsRowChecked(row)) << row;
    Key(WXK_SPACE);
    EXPECT_EQ(State(data), 0);
    EXPECT_FALSE(list.IsRowChecked(0));
}

// The list answers marks it takes for the user's own by working out the
// selected folder's state again: checking the selected folder shows its files
// again only once the whole subtree holds the new marks.
TEST_F(FolderTreeTest, CheckingTheSelectedFolderWhileTheListTakesRowChangesAsTheUsersChecksItWholly)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    CRightPaneListCtrl& list = *m_frame->m_list;
    list.SetDetailsView();
    const wxTreeItemId root = m_frame->FindFolder(L"");
    Tree().SelectItem(root);
    ASSERT_GT(list.GetItemCount(), 0);
    list.m_bHasFocus = TRUE;

    EXPECT_TRUE(Tree().HandleItemClick(root));
    EXPECT_EQ(State(root), 1);
    EXPECT_EQ(Entry(root)->m_nCheckState, CHECK_STATE_CHECKED);
    for (const wchar_t* name : {L"Frag", L"DATA", L"Deep"})
        EXPECT_EQ(State(m_frame->FindFolder(name, root)), 1) << Utf8FromWide(name);
    for (long row = 0; row < list.GetItemCount(); ++row)
        EXPECT_TRUE(list.IsRowChecked(row)) << row;
}

TEST_F(FolderTreeTest, ChecksWithoutAManagerChangeNoMark)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    const wxTreeItemId root = m_frame->FindFolder(L"");
    const wxTreeItemId data = m_frame->FindFolder(L"DATA", root);
    DisplayEntry* entry = Entry(data);
    // The manager stays alive but is not the current one for a moment.
    CVolumeManager* manager = g_pVolumeManager.exchange(nullptr);
    Tree().SetItemCheckRecursive(data, 1);
    Tree().RecalcItemCheck(root);
    g_pVolumeManager = manager;
    EXPECT_EQ(entry->m_nCheckState, CHECK_STATE_UNCHECKED);
    EXPECT_EQ(State(data), 0);
}

TEST_F(FolderTreeTest, ShowingThePageRefreshesAndPostsFromTheSecondTimeOn)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    const wxTreeItemId root = m_frame->FindFolder(L"");
    const wxTreeItemId data = m_frame->FindFolder(L"DATA", root);
    // A mark set behind the tree's back shows once the page is shown.
    Entry(data)->m_nCheckState = CHECK_STATE_CHECKED;
    m_frame->m_list->SetDetailsView();
    Tree().SelectItem(data);
    m_frame->m_list->SetDrivePropertiesView();  // the drives view was shown meanwhile
    m_frame->m_nActiveView = 0;
    m_frame->m_calls.clear();

    Tree().Hide();
    Tree().Show();
    EXPECT_EQ(State(data), 1);
    ASSERT_FALSE(m_frame->m_calls.empty());
    EXPECT_EQ(m_frame->m_calls.front(), "ShowDeletedFilesView 01");
    EXPECT_EQ(m_frame->m_nActiveView, 1);
    EXPECT_EQ(m_frame->m_list->m_nContent, 1) << "the list shows files again";
    EXPECT_GT(m_frame->m_list->GetItemCount(), 0) << "the selected folder's";
    EXPECT_TRUE(Tree().m_bShownOnce);
    PumpUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(m_frame->m_checkScannedPosts, 0) << "the first showing posts nothing";

    Tree().Hide();
    Tree().Show();
    EXPECT_TRUE(PumpUntil([&] { return m_frame->m_checkScannedPosts == 1; }));
}

TEST_F(FolderTreeTest, AMouseClickOnTheCheckBoxChecks)
{
    REQUIRE_FIXTURE("fat_volumes");
    ASSERT_TRUE(Scan());
    const wxTreeItemId root = m_frame->FindFolder(L"");
    const wxTreeItemId data = m_frame->FindFolder(L"DATA", root);
    m_frame->Raise();
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    wxRect rect;
    ASSERT_TRUE(Tree().GetBoundingRect(data, rect, true));
    // The check box sits left of the folder picture, which sits left of the text.
    const wxPoint box = Tree().ClientToScreen(wxPoint(rect.x - 16 - 16 / 2 - 2, rect.y + rect.height / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(box);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    sim.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return State(data) == 1; }, std::chrono::seconds(3)));
    EXPECT_EQ(Entry(data)->m_nCheckState, CHECK_STATE_CHECKED);
    EXPECT_EQ(State(root), 2);
}

TEST_F(FolderTreeTest, EveryKindOfVolumeFillsAndChecksWholly)
{
    struct Case {
        const char* recipe;
        const char* image;
        const wchar_t* fileSystem;
    } cases[] = {
        {"fat_volumes", "fat_volumes/fat32.img", L"FAT32"},
        {"ntfs_volumes", "ntfs_volumes/vol_s4096_c4096.img", L"NTFS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        REQUIRE_FIXTURE(c.recipe);
        ASSERT_TRUE(m_frame->ScanImage(FixturePath(c.image), c.fileSystem));
        const wxTreeItemId root = m_frame->FindFolder(L"");
        ASSERT_TRUE(root.IsOk());
        ASSERT_GT(Tree().GetChildrenCount(root, false), 0u);
        CVolumeManager& manager = *g_pVolumeManager.load();
        // Checking the root marks every found file; the restore's walk finds them.
        Tree().HandleItemClick(root);
        EXPECT_EQ(State(root), 1);
        std::wstring path;
        int checked = 0;
        for (DisplayEntry* f = manager.GetFirstCheckedFile(path, FALSE, nullptr); f && checked < 100000;
             f = manager.GetNextCheckedFile(path, FALSE, nullptr))
            ++checked;
        EXPECT_GT(checked, 3);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = Tree().GetFirstChild(root, cookie); child.IsOk();
             child = Tree().GetNextChild(root, cookie))
            EXPECT_EQ(State(child), 1) << Tree().GetItemText(child);
        Tree().HandleItemClick(root);
        EXPECT_EQ(State(root), 0);
        EXPECT_EQ(manager.GetFirstCheckedFileInTree(), nullptr);
        m_frame->ReleaseScan();
    }
}
