// The fixture of the tests that open a main window of their own class: the
// settings file in a scratch folder; the window shown as the application's,
// its drive list read; where its parts show on the screen and real clicks
// there; and after the test the window destroyed and what the window and its
// jobs left in the process's globals undone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/treebase.h>

#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "support/fixtures.h"
#include "ui/drive_tree.h"
#include "ui/main_frame.h"
#include "ui/model/settings_location.h"
#include "ui_test_app.h"

// The record the drive list would make of a whole-image volume, as disk `disk`.
DriveDescriptor_st ImageDrive(const std::string& image, const std::wstring& fileSystem, const std::wstring& label,
                              DWORD disk = 0);
// The found files' root folder in `frame`'s folder tree, after a scan.
wxTreeItemId FolderRootOf(const CMainFrame& frame);
// The centre on the screen of a ribbon button or check box of `frame`, where it shows.
std::optional<wxPoint> RibbonItemCentreOf(const CMainFrame& frame, UINT id);
// A real click, or double click, at a point of the screen, once the pointer is there.
void ClickAtScreen(const wxPoint& screen, bool twice = false);

// `Frame` is a CMainFrame that sets `*destroyed` when it is deleted; Open and
// OpenWith make one from a list of drive records.
template <class Frame>
class FrameTest : public testing::Test {
protected:
    // `settings` names the scratch folder that holds the settings file.
    explicit FrameTest(std::string settings) : m_settingsName(std::move(settings)) {}

    void SetUp() override
    {
        m_savedIni = g_szIniPath;
        m_settingsDir = ScratchDir(m_settingsName);
        g_szIniPath = m_settingsDir + "/cfg.ini";
    }
    void TearDown() override
    {
        DestroyFrame();
        g_szIniPath = m_savedIni;
    }

    // Destroys the test's window, once it is gone, and undoes what it and its
    // jobs left in the process's globals.
    void DestroyFrame()
    {
        if (m_frame && !*m_destroyed) {
            m_frame->Destroy();
            EXPECT_TRUE(PumpUntil([&] { return *m_destroyed; })) << "the window is destroyed";
        }
        ReleaseVolumeManager();
        DiskTable::Instance().Clear();
        g_DriveDescriptors.clear();
        g_strSearchQuery.clear();
    }

    // Creates `frame` and shows it as the application's window; it is the
    // test's, destroyed after it. Its drive list may still be being read.
    Frame& PutUpFrame(Frame* frame)
    {
        m_frame = frame;
        m_destroyed = frame->destroyed;
        EXPECT_TRUE(frame->Create());
        wxTheApp->SetTopWindow(frame);
        frame->Show();
        frame->Raise();
        return *frame;
    }
    // PutUpFrame, and the drive list read.
    Frame& ShowFrame(Frame* frame)
    {
        PutUpFrame(frame);
        EXPECT_TRUE(PumpUntil([frame] { return !frame->m_wndDiskTree->IsListing(); }));
        return *frame;
    }
    // ShowFrame, and the first drive selected.
    Frame& OpenFrame(Frame* frame)
    {
        ShowFrame(frame);
        CDiskDevTree& tree = *frame->m_wndDiskTree;
        wxTreeItemIdValue cookie;
        const wxTreeItemId first = tree.GetFirstChild(tree.GetRootItem(), cookie);
        if (first.IsOk())
            tree.SelectItem(first);
        return *frame;
    }
    // A window over these drives, the first selected.
    Frame& OpenWith(std::vector<DriveDescriptor_st> drives) { return OpenFrame(new Frame(std::move(drives))); }
    // A window over one image as disk 0, its drive selected.
    Frame& Open(const std::string& image, const std::wstring& fileSystem, const std::wstring& label)
    {
        DiskTable::Instance().Assign({DiskTableEntry{image, std::filesystem::file_size(image)}});
        return OpenWith({ImageDrive(image, fileSystem, label)});
    }
    // A window over the FAT16 fixture volume, after the Scan command
    // (REQUIRE_FIXTURE("fat_volumes") first).
    Frame& OpenScannedFat16()
    {
        Frame& frame = Open(FixturePath("fat_volumes/fat16.img"), L"FAT", L"FAT16VOL");
        frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
        return frame;
    }

    wxTreeItemId FolderRoot() const { return FolderRootOf(*m_frame); }
    std::optional<wxPoint> RibbonItemCentre(UINT id) const { return RibbonItemCentreOf(*m_frame, id); }
    static void ClickAt(const wxPoint& screen, bool twice = false) { ClickAtScreen(screen, twice); }

    Frame* m_frame = nullptr;
    std::shared_ptr<bool> m_destroyed;
    std::string m_settingsDir;

private:
    std::string m_settingsName;
    std::string m_savedIni;
};
