// The drive tree on fake drive records: items, indexes, the drive checks'
// messages, the properties it hands on, and what a double click does.
#include <gtest/gtest.h>

#include <cwchar>

#include <wx/imaglist.h>

#include "engine/volume_manager.h"
#include "panes_host.h"
#include "ui_test_app.h"

namespace {

// Builds a drive record with the given name, label, removability and serial. Its file system is
// always FAT32, with 100 << 30 bytes in total and 25 << 30 free: the 102400.00 MB and 25600.00 MB
// the properties test reads.
DriveDescriptor_st Drive(const wchar_t* name, const wchar_t* label, bool removable, DWORD serial)
{
    DriveDescriptor_st d{};
    std::wcsncpy(d.szDeviceName, name, 31);
    std::wcsncpy(d.szVolumeLabel, label, 260);
    std::wcsncpy(d.szFileSystemName, L"FAT32", 260);
    d.dwSerialNumber = serial;
    d.bRemovable = removable ? TRUE : FALSE;
    d.ullTotalBytes = 100ull << 30;
    d.ullFreeBytes = 25ull << 30;
    return d;
}

// Each test gets a fresh host frame. Its drive tree lists m_drives and asks m_present whether a
// volume is there. Both lambdas read the members only when they are called, so a test can change
// the drives or the check before Fill and the next listing sees the change.
class DriveTreeTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new PanesHostFrame;
        // The image list is filled with blank pictures, as many as it was created for, so the
        // tree's drive image indexes point at real entries.
        m_images.Create(16, 16, false, 14);
        wxBitmap blank(16, 16, 24);
        for (int i = 0; i < 14; ++i)
            m_images.Add(blank);
        m_frame->m_drives->SetDriveSource([this] { return CDiskDevTree::DriveListing{m_drives, {}}; });
        m_frame->m_drives->SetVolumeCheck([this](const DriveDescriptor_st& d) { return m_present(d) ? TRUE : FALSE; });
        // m_drives can be set after the source: the source captures this and reads m_drives only
        // when a listing runs.
        m_drives = {Drive(L"sda1", L"System", false, 1), Drive(L"sdb1", L"Removable Disk", true, 2),
                    Drive(L"loop0", L"Local Disk", false, 3)};
    }
    void TearDown() override
    {
        // The image list belongs to the fixture, not the tree, so it is unset before the frame
        // goes.
        m_frame->m_drives->SetImageList(nullptr);
        m_frame->Destroy();
        // The predicate never holds, so events run for the full 20 ms and the frame's pending
        // destruction is handled before the next test.
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Fills the tree and lets the events run until the listing has come.
    void Fill(wxImageList* images)
    {
        m_frame->m_drives->FillDriveList(images);
        // The listing does not finish inside FillDriveList; the tree is complete only once
        // IsListing turns false.
        ASSERT_TRUE(PumpUntil([&] { return !m_frame->m_drives->IsListing(); }));
    }
    // Returns the n-th top-level item, counted from 0, or an invalid id when there are fewer than
    // n + 1 items.
    wxTreeItemId Item(int n)
    {
        wxTreeItemIdValue cookie;
        wxTreeItemId item = m_frame->m_drives->GetFirstChild(m_frame->m_drives->GetRootItem(), cookie);
        while (item.IsOk() && n-- > 0)
            item = m_frame->m_drives->GetNextChild(m_frame->m_drives->GetRootItem(), cookie);
        return item;
    }

    PanesHostFrame* m_frame = nullptr;
    wxImageList m_images;
    std::vector<DriveDescriptor_st> m_drives;
    std::function<bool(const DriveDescriptor_st&)> m_present = [](const DriveDescriptor_st&) { return true; };
};

}  // namespace

TEST_F(DriveTreeTest, ListsEveryDriveWithItsTextImageAndIndex)
{
    CDiskDevTree& tree = *m_frame->m_drives;
    Fill(&m_images);
    ASSERT_EQ(g_DriveDescriptors.size(), 3u);
    EXPECT_EQ(tree.GetChildrenCount(tree.GetRootItem(), false), 3u);
    EXPECT_EQ(tree.GetItemText(Item(0)), "sda1:  System");
    EXPECT_EQ(tree.GetItemText(Item(1)), "sdb1:  Removable Disk");
    // Removable drives get kImageRemovable and the others kImageFixed; the selected-state icon
    // matches the normal one.
    EXPECT_EQ(tree.GetItemImage(Item(0)), CDiskDevTree::kImageFixed);
    EXPECT_EQ(tree.GetItemImage(Item(1)), CDiskDevTree::kImageRemovable);
    EXPECT_EQ(tree.GetItemImage(Item(1), wxTreeItemIcon_Selected), CDiskDevTree::kImageRemovable);

    EXPECT_EQ(tree.GetSelectedDrive(), nullptr) << "nothing selected yet";
    tree.SelectItem(Item(2));
    DriveDescriptor_st* selected = tree.GetSelectedDrive();
    ASSERT_NE(selected, nullptr);
    // Selecting the third item sets the global index to 2, and GetSelectedDrive points into
    // g_DriveDescriptors at that index.
    EXPECT_EQ(g_nSelectedDrive, 2);
    EXPECT_EQ(selected, &g_DriveDescriptors[2]);

    // A refill starts the indexes again at 0; the old selection index stays until read again.
    m_drives.erase(m_drives.begin());
    Fill(&m_images);
    EXPECT_EQ(g_DriveDescriptors.size(), 2u);
    EXPECT_EQ(g_nSelectedDrive, 2);
    tree.SelectItem(Item(1));
    ASSERT_NE(tree.GetSelectedDrive(), nullptr);
    EXPECT_EQ(g_nSelectedDrive, 1);

    // An image list too short for the drive pictures gives items without a picture.
    wxImageList few(16, 16, false, 1);
    Fill(&few);
    EXPECT_EQ(tree.GetItemImage(Item(0)), -1);
    // The short list is local to the test, so it is unset before it goes out of scope.
    tree.SetImageList(nullptr);
}

TEST_F(DriveTreeTest, SelectingADriveShowsItsProperties)
{
    CDiskDevTree& tree = *m_frame->m_drives;
    CRightPaneListCtrl& list = *m_frame->m_list;
    Fill(&m_images);
    list.SetDrivePropertiesView();
    tree.SelectItem(Item(1));  // the selection event hands the record on
    ASSERT_FALSE(m_frame->m_shownDrives.empty());
    EXPECT_STREQ(m_frame->m_shownDrives.back().szDeviceName, L"sdb1");
    ASSERT_EQ(list.GetItemCount(), 5);
    const char* names[] = {"Type", "File System", "Used Space", "Free Space", "Capacity"};
    // 100 GiB is 102400 MB in total and 25 GiB is 25600 MB free, so used is 102400 - 25600 = 76800
    // MB; the type reads Removable Disk because sdb1 was made removable.
    const char* values[] = {"Removable Disk", "FAT32", "76800.00 MB", "25600.00 MB", "102400.00 MB"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(list.GetItemText(row, 0), names[row]);
        EXPECT_EQ(list.GetItemText(row, 1), values[row]);
    }
    EXPECT_EQ(list.GetColumnCount(), 2);
    // Content 2 is the value the list holds in the drive properties view, as the file list tests
    // also check.
    EXPECT_EQ(list.m_nContent, 2);
}

TEST_F(DriveTreeTest, DriveChecksSayWhatIsWrong)
{
    RecordingDriveTree& tree = *m_frame->m_drives;
    Fill(&m_images);
    // With nothing selected, the asking variant returns null and records one warning box.
    EXPECT_EQ(tree.GetSelectedDriveOrAsk(), nullptr);
    ASSERT_EQ(tree.m_boxes.size(), 1u);
    EXPECT_EQ(tree.m_boxes[0].text, L"Select a drive from the list");
    EXPECT_EQ(tree.m_boxes[0].caption, L"Warning");
    EXPECT_TRUE(tree.m_boxes[0].style & wxICON_EXCLAMATION);

    tree.SelectItem(Item(0));
    const DriveDescriptor_st* drive = tree.GetSelectedDriveOrAsk();
    ASSERT_NE(drive, nullptr);
    // The volume check finds the drive present, so no box is added.
    EXPECT_TRUE(tree.CheckSelectedDrive(tree.GetVolumeCheck()(*drive)));
    EXPECT_EQ(tree.m_boxes.size(), 1u);

    // Another volume now under the same name.
    m_present = [](const DriveDescriptor_st& d) { return d.dwSerialNumber != 1; };
    // The selected drive has serial 1, which the check now rejects, so CheckSelectedDrive fails
    // and an error box follows.
    EXPECT_FALSE(tree.CheckSelectedDrive(tree.GetVolumeCheck()(*drive)));
    ASSERT_EQ(tree.m_boxes.size(), 2u);
    EXPECT_EQ(tree.m_boxes[1].text, L"The selected drive not found. Please refresh the drive list");
    EXPECT_EQ(tree.m_boxes[1].caption, L"Error");
    EXPECT_TRUE(tree.m_boxes[1].style & wxICON_ERROR);
}

TEST_F(DriveTreeTest, DoubleClickScansThenReleasesShowsTheErrorOrTheFiles)
{
    CDiskDevTree& tree = *m_frame->m_drives;
    Fill(&m_images);
    tree.SelectItem(Item(0));
    auto activate = [&] {
        wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, &tree, Item(0));
        tree.GetEventHandler()->ProcessEvent(event);
    };

    // Stopped (or refused): the current manager is released.
    std::wcsncpy(g_CurrentDrive.szFileSystemName, L"FAT", 260);
    CreateVolumeManager();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    // With m_stopAnswer at 1, the activation ends after StartScan and the manager has been
    // released.
    m_frame->m_stopAnswer = 1;
    activate();
    EXPECT_EQ(g_pVolumeManager.load(), nullptr);
    EXPECT_EQ(m_frame->m_calls, (std::vector<std::string>{"StartScan"}));

    m_frame->m_calls.clear();
    m_frame->m_stopAnswer = 0;
    // With a scan error, the activation goes on to ShowScanError instead of the files view.
    m_frame->m_bScanError = true;
    activate();
    EXPECT_EQ(m_frame->m_calls, (std::vector<std::string>{"StartScan", "ShowScanError"}));

    m_frame->m_calls.clear();
    m_frame->m_bScanError = false;
    activate();
    // With neither a stop nor an error, the deleted-files view is shown; the host records the
    // argument it was given.
    EXPECT_EQ(m_frame->m_calls, (std::vector<std::string>{"StartScan", "ShowDeletedFilesView 10"}));
}

TEST_F(DriveTreeTest, ShowingThePageEntersTheDrivesView)
{
    CDiskDevTree& tree = *m_frame->m_drives;
    Fill(&m_images);
    tree.SelectItem(Item(2));
    // Cleared so that only what the show below hands on is read.
    m_frame->m_shownDrives.clear();
    tree.Hide();
    // Hiding and showing the tree re-enters the drives view: the host's last call is
    // ShowDisksView, its active view goes to 0, and the selected drive, loop0 at item 2, is handed
    // on again.
    tree.Show();
    ASSERT_FALSE(m_frame->m_calls.empty());
    EXPECT_EQ(m_frame->m_calls.back(), "ShowDisksView");
    EXPECT_EQ(m_frame->m_nActiveView, 0);
    ASSERT_FALSE(m_frame->m_shownDrives.empty());
    EXPECT_STREQ(m_frame->m_shownDrives.back().szDeviceName, L"loop0");
}
