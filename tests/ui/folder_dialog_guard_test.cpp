// The restore's folder dialog on the drive being recovered: New Folder makes
// nothing there and OK takes no folder there, with the destination guard's
// warning; and after New Folder has made a folder elsewhere, Enter takes it.
// The scanned image is mounted read-write through its FUSE driver (fusefat,
// ntfs-3g), where a folder made would take a deleted file's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/settings_store.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "ui/folder_browse.h"
#include "ui/folder_tree.h"
#include "dialog_test_helpers.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {

// The application's captioned boxes, answered and recorded.
class RecordedBoxes {
public:
    RecordedBoxes()
    {
        GetTestApp().messageBoxCaptions.clear();
        GetTestApp().messageBoxHook = [this](const std::wstring& text, UINT) {
            texts.push_back(text);
            return 1;
        };
    }
    ~RecordedBoxes() { GetTestApp().messageBoxHook = nullptr; }
    std::vector<std::wstring> texts;
};

// Real input: the pointer over `window` (without a window manager the keys
// go to the window under it), then the keys.
void TypeInto(wxWindow& window, const std::string& text, bool enter)
{
    wxUIActionSimulator sim;
    const wxRect rect = window.GetScreenRect();
    sim.MouseMove(rect.GetPosition() + wxPoint(rect.width / 2, 8));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    if (!text.empty())
        sim.Text(text.c_str());
    if (enter)
        sim.Char(WXK_RETURN);
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

void RealClick(wxWindow& button)
{
    const wxRect rect = button.GetScreenRect();
    ClickAtScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
}

// Answers each New Folder prompt as it opens, with real keys: the first with
// `name` and Enter, any later one by cancelling it.
class PromptAnswers : public wxTimer {
public:
    explicit PromptAnswers(std::string name) : m_name(std::move(name)) { Start(5); }
    int prompts = 0;
    void Notify() override
    {
        wxTextEntryDialog* prompt = FindOpenDialog<wxTextEntryDialog>();
        if (!prompt || prompt == m_last)
            return;
        m_last = prompt;
        if (++prompts == 1) {
            Stop();
            PumpUntil([] { return false; }, std::chrono::milliseconds(50));
            TypeInto(*prompt, m_name, true);
            Start(5);
        } else {
            prompt->EndModal(wxID_CANCEL);
        }
    }

private:
    std::string m_name;
    wxTextEntryDialog* m_last = nullptr;
};

class FolderDialogGuardTest : public WindowTest {
protected:
    struct Volume {
        const char* recipe;
        const char* image;
        const wchar_t* fileSystem;
        const char* mount;  // the FUSE driver, read-write
    };
    void TryTheDialogOnAMountOf(const Volume& c);
};

}  // namespace

// The user scans an image, mounts it read-write through its FUSE driver and,
// in the folder dialog of Undelete, makes a new folder inside the mount, then
// types a folder there that does not exist and presses OK. Both are refused
// with the guard's warning; nothing was made, and the image holds the same
// bytes as after a plain mount cycle (fusefat marks its FAT at mount).
void FolderDialogGuardTest::TryTheDialogOnAMountOf(const Volume& c)
{
    REQUIRE_FIXTURE(c.recipe);
    const std::string dir = ScratchDir(std::string("folder_guard_") + c.recipe);
    const std::string image = dir + "/vol.img";
    const std::string point = dir + "/mnt";
    fs::copy_file(FixturePath(c.image), image);
    {
        FuseMount cycle(c.mount, image, point);
        REQUIRE_FUSE_MOUNT(cycle);
    }
    const std::vector<std::uint8_t> afterCycle = ReadFileBytes(image);
    ASSERT_FALSE(afterCycle.empty());

    WindowTestFrame& frame = Open(image, c.fileSystem, L"vol");
    frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
    ASSERT_TRUE(FolderRoot().IsOk());
    frame.m_wndFolderTree->SetItemCheckRecursive(FolderRoot(), 1);
    frame.realFolderDialog = true;

    bool madeThere = true, typedTaken = true, dialogSeen = false;
    int prompts = 0;
    RecordedBoxes boxes;
    SettingsStore store;
    const UserStoreForTest user(store);
    {
        FuseMount mount(c.mount, image, point);
        REQUIRE_FUSE_MOUNT(mount);
        wxTheApp->CallAfter([&] {
            ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() != nullptr; }));
            CFolderBrowseDialog& dialog = *FindOpenDialog<CFolderBrowseDialog>();
            dialogSeen = true;
            dialog.SetPath(point);
            PumpUntil([] { return false; }, std::chrono::milliseconds(100));
            PromptAnswers answers("NF_ON_SCANNED");
            RealClick(*dialog.m_btnNewFolder);
            EXPECT_TRUE(PumpUntil([&] { return boxes.texts.size() == 1; })) << "New Folder warns";
            prompts = answers.prompts;
            madeThere = fs::exists(point + "/NF_ON_SCANNED");

            dialog.m_txtPath->ChangeValue(wxString::FromUTF8(point + "/typed/deeper"));
            RealClick(*dialog.FindWindow(wxID_OK));
            EXPECT_TRUE(PumpUntil([&] { return boxes.texts.size() == 2; })) << "OK warns";
            typedTaken = FindOpenDialog<CFolderBrowseDialog>() != &dialog;
            if (!typedTaken)
                dialog.EndModal(wxID_CANCEL);
        });
        frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
    }
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(madeThere) << "New Folder made a folder on the scanned volume";
    EXPECT_FALSE(typedTaken) << "OK took a folder on the scanned volume";
    EXPECT_TRUE(frame.reports.empty()) << "no restore ran";
    EXPECT_TRUE(ReadFileBytes(image) == afterCycle) << "the image's bytes changed";
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(GetTestApp().messageBoxCaptions, (std::vector<std::wstring>{L"Warning", L"Warning"}));
    EXPECT_NE(boxes.texts[0].find(L"NF_ON_SCANNED"), std::wstring::npos);
    EXPECT_NE(boxes.texts[0].find(L"lies on the drive being recovered"), std::wstring::npos);
    EXPECT_NE(boxes.texts[1].find(L"typed/deeper"), std::wstring::npos);
}

TEST_F(FolderDialogGuardTest, NothingIsMadeOrTakenOnAFusefatMountOfTheScannedImage)
{
    TryTheDialogOnAMountOf({"fat_volumes", "fat_volumes/fat16.img", L"FAT", "fusefat -o rw+"});
}

TEST_F(FolderDialogGuardTest, NothingIsMadeOrTakenOnAnNtfs3gMountOfTheScannedImage)
{
    // No access times: the dialog lists the mount's folders, which a read of them would write.
    TryTheDialogOnAMountOf({"ntfs_volumes", "ntfs_volumes/vol_s512_c4096.img", L"NTFS", "ntfs-3g -o noatime"});
}

// New Folder leaves the focus on its own button, where Enter would ask for
// yet another folder; once the folder is made, Enter takes it, as OK does.
TEST(FolderDialogKeys, EnterAfterNewFolderTakesTheNewFolder)
{
    const std::string dir = ScratchDir("folder_dialog_enter");
    fs::create_directories(dir + "/existing");
    SettingsStore store;
    const UserStoreForTest user(store);
    int prompts = 0;
    wxTheApp->CallAfter([&] {
        ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() != nullptr; }));
        CFolderBrowseDialog& dialog = *FindOpenDialog<CFolderBrowseDialog>();
        dialog.SetPath(dir + "/existing");
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        PromptAnswers answers("Made here");
        RealClick(*dialog.m_btnNewFolder);
        ASSERT_TRUE(PumpUntil([&] { return dialog.GetPath() == dir + "/existing/Made here"; }));
        // Enter, the pointer over the dialog's tree.
        TypeInto(*dialog.m_wndTree, "", true);
        PumpUntil([&] { return FindOpenDialog<CFolderBrowseDialog>() != &dialog || answers.prompts > 1; });
        prompts = answers.prompts;
        if (FindOpenDialog<CFolderBrowseDialog>() == &dialog)
            dialog.EndModal(wxID_CANCEL);
    });
    std::string folder;
    EXPECT_TRUE(BrowseForFolder(nullptr, folder, L"Select a folder", L""));
    EXPECT_EQ(prompts, 1) << "Enter asked for another new folder";
    EXPECT_EQ(folder, dir + "/existing/Made here");
}
