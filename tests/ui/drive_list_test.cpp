// The drive list on a disk that answers slowly, or never: the inventory reads
// every device, so it runs on a thread of its own. The main window shows at
// once and takes events while the list is read (its pane says so); the tree
// fills when the listing comes; Refresh during a listing that hangs starts a
// new one, and only the newest fills the tree; closing the window while a
// listing hangs ends it, and the program, at once.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <wx/app.h>
#include <wx/timer.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "support/fake_machine.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"
#include "ui/off_thread_call.h"
#include "ui/wx_dispatcher.h"
#include "ui/model/settings_location.h"
#include "child_test.h"
#include "message_box_recorder.h"
#include "ui_test_app.h"
#include "window_manager_close.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {

const wxString kReadingText = "Reading the drives...";

// Drive listings that each wait until they are let go, as on a disk that
// does not answer. Listing n (counted from 1) answers one drive, "sdN1"
// labelled "listing N", on one disk. The listings may outlive the test.
class HeldListings {
public:
    CDiskDevTree::DriveSource Source() const
    {
        return [state = m_state] {
            std::unique_lock<std::mutex> lock(state->lock);
            const int n = ++state->calls;
            state->waiting.insert(n);
            state->changed.wait(lock, [&] { return state->all || state->released.count(n) > 0; });
            state->waiting.erase(n);
            DriveDescriptor_st drive{};
            SetDriveField(drive.szDeviceName, L"sd" + std::to_wstring(n) + L"1");
            SetDriveField(drive.szVolumeLabel, L"listing " + std::to_wstring(n));
            SetDriveField(drive.szFileSystemName, L"FAT32");
            const DiskTableEntry disk{"/dev/sd" + std::to_string(n), 512};
            return CDiskDevTree::DriveListing{{drive}, {}, std::vector<DiskTableEntry>{disk}};
        };
    }
    // Listing n waits now.
    bool Waiting(int n) const
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->waiting.count(n) > 0;
    }
    void Release(int n)
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->released.insert(n);
        m_state->changed.notify_all();
    }
    // Every listing, now and later, answers at once.
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->all = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int calls = 0;
        std::set<int> waiting, released;
        bool all = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Should the window's thread itself wait for the disk, the disk answers
// after a while (and the test fails rather than hangs); at the latest it
// answers when the rescue goes.
class Rescue {
public:
    explicit Rescue(std::function<void()> answer)
        : m_thread([this, answer = std::move(answer)] {
              std::unique_lock<std::mutex> lock(m_lock);
              m_ended.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; });
              answer();
          })
    {
    }
    ~Rescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

struct TickCounter : wxTimer {
    int ticks = 0;
    void Notify() override { ++ticks; }
};

// The main window of the tests of jobs, its drives from `source`.
class HeldListFrame : public WindowTestFrame {
public:
    explicit HeldListFrame(CDiskDevTree::DriveSource source) : WindowTestFrame({}), m_source(std::move(source)) {}

protected:
    void PrepareDriveTree(CDiskDevTree& tree) override
    {
        WindowTestFrame::PrepareDriveTree(tree);
        tree.SetDriveSource(m_source);
    }

private:
    CDiskDevTree::DriveSource m_source;
};

// The texts of the drive tree's items.
std::vector<wxString> Items(const CDiskDevTree& tree)
{
    std::vector<wxString> texts;
    if (!tree.GetRootItem().IsOk())
        return texts;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = tree.GetFirstChild(tree.GetRootItem(), cookie); item.IsOk();
         item = tree.GetNextChild(tree.GetRootItem(), cookie))
        texts.push_back(tree.GetItemText(item));
    return texts;
}

// Lets the events run until every listing thread has ended and what the
// last one posted has been handled (or dropped).
bool AllListingsEnded()
{
    if (!PumpUntil([] { return OffThreadCall::RunningThreads() == 0; }, std::chrono::seconds(20)))
        return false;
    bool ran = false;
    wxTheApp->CallAfter([&ran] { ran = true; });  // after the threads' own calls
    return PumpUntil([&] { return ran; });
}

class DriveListTest : public WindowTest {
protected:
    void TearDown() override
    {
        m_rescue.reset();
        WindowTest::TearDown();
        m_listings.ReleaseAll();
        EXPECT_TRUE(AllListingsEnded());
        if (m_recording)
            m_boxes.Unregister();
    }

    // A window whose drives come from `source`, shown at once: its listing
    // may still run.
    HeldListFrame& OpenHeld(CDiskDevTree::DriveSource source)
    {
        auto* frame = new HeldListFrame(std::move(source));
        PutUpFrame(frame);
        // The recorder answers a box before the window counts it as open
        // (the last hook registered is asked first); no box shows before
        // the events run.
        if (m_recording)
            m_boxes.Unregister();
        m_boxes.Register();
        m_recording = true;
        return *frame;
    }
    // The window over the held listings, the first of them let go after
    // the window showed; its drive listed.
    HeldListFrame& OpenListed()
    {
        m_rescue = std::make_unique<Rescue>([listings = m_listings]() mutable { listings.ReleaseAll(); });
        HeldListFrame& frame = OpenHeld(m_listings.Source());
        m_listings.Release(1);
        EXPECT_TRUE(PumpUntil([&] { return !frame.m_wndDiskTree->IsListing(); }));
        return frame;
    }
    // Timers tick and a real click on About is answered (its dialog opens once).
    void ExpectTheWindowAnswers(WindowTestFrame& frame)
    {
        TickCounter timer;
        timer.Start(5);
        EXPECT_TRUE(PumpUntil([&] { return timer.ticks >= 3; })) << "the window's timers tick";
        timer.Stop();
        const int opened = frame.dialogsOpened;
        const std::optional<wxPoint> about = RibbonItemCentre(ID_CMD_ABOUT);
        ASSERT_TRUE(about.has_value());
        ClickAt(*about);
        EXPECT_TRUE(PumpUntil([&] { return frame.dialogsOpened == opened + 1 && frame.dialogsOpen == 0; }))
            << "a click on About opens its dialog";
    }

    HeldListings m_listings;
    std::unique_ptr<Rescue> m_rescue;
    MessageBoxRecorder m_boxes;
    bool m_recording = false;
};

}  // namespace

// The window shows at once and takes events while the listing waits for the
// disk; its drive pane says the drives are being read, and the commands that
// need a drive find none. Once the disk answers, the tree fills. The disk: a
// source that waits, and the inventory itself probing a device whose reads
// wait (an image behind a FUSE file system that holds them while a file exists).
TEST_F(DriveListTest, TheWindowTakesEventsWhileTheDrivesAreRead)
{
    struct WaitingDisk {
        CDiskDevTree::DriveSource source;
        std::function<bool()> waiting;
        std::function<void()> answer;
        wxString item;       // the drive's item once listed
        std::size_t disks;   // the disk table's entries then
    };
    // The image behind FUSE, as the device of a fake machine.
    std::unique_ptr<FaultyImage> image;
    const std::string hold = ScratchDir("drive_list_hold") + "/hold";
    const struct Case {
        const char* name;
        std::function<std::optional<WaitingDisk>()> make;  // unset: cannot be had here
    } cases[] = {
        {"a source that waits",
         [&]() -> std::optional<WaitingDisk> {
             return WaitingDisk{m_listings.Source(), [&] { return m_listings.Waiting(1); },
                                [&] { m_listings.Release(1); }, "sd11:  listing 1", 1};
         }},
        {"the inventory on a disk whose reads wait",
         [&]() -> std::optional<WaitingDisk> {
             if (!FixtureMissingReason("fat_volumes").empty())
                 return std::nullopt;
             const std::string fixture = FixturePath("fat_volumes/fat16.img");
             std::ofstream(hold).close();
             image = std::make_unique<FaultyImage>(fixture, std::vector<FaultyImage::Range>{}, "drive_list_fs", hold);
             if (!image->Ok())
                 return std::nullopt;
             FakeMachine machine("drive_list_machine");
             machine.AddDisk("sdq", fs::file_size(fixture) / 512);
             fs::remove(machine.Dev("sdq"));
             fs::create_symlink(image->File(), machine.Dev("sdq"));
             const std::string root = machine.m_root.string();
             return WaitingDisk{[root] { return CDiskDevTree::InventoryListing(root); },
                                [&] { return image->HoldWaiting(); }, [hold] { fs::remove(hold); },
                                "sdq:  FAT16VOL", 1};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<WaitingDisk> disk = c.make();
        if (!disk) {
            if (RunningInCI())
                ADD_FAILURE() << "cannot be had here";
            continue;
        }
        m_rescue = std::make_unique<Rescue>(disk->answer);
        WindowTestFrame& frame = OpenHeld(disk->source);
        CDiskDevTree& tree = *frame.m_wndDiskTree;
        ASSERT_TRUE(PumpUntil(disk->waiting)) << "the listing waits for the disk while the window runs";
        EXPECT_TRUE(frame.IsShown());
        EXPECT_TRUE(tree.IsListing());
        EXPECT_EQ(Items(tree), std::vector<wxString>{kReadingText}) << "the pane says the drives are being read";
        EXPECT_TRUE(g_DriveDescriptors.empty());
        ExpectTheWindowAnswers(frame);

        // No drive to scan yet, none scanned: each command says so, as with no drive.
        frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
        ASSERT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(m_boxes.boxes[0].text, L"Select a drive from the list");
        frame.OnCmdMsg(ID_CMD_FIND, CN_COMMAND);
        frame.OnCmdMsg(ID_CMD_UNDELETE, CN_COMMAND);
        ASSERT_EQ(frame.boxes.size(), 2u);
        EXPECT_EQ(frame.boxes[0].text,
                  L"Scan a drive first.\nThen you can search through deleted files\nfound on the drive.");
        EXPECT_EQ(frame.boxes[1].text, L"No drive has been scanned");
        // A double click on the pane's text is no drive's.
        wxTreeItemIdValue cookie;
        tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
        wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, &tree, tree.GetSelection());
        tree.ProcessWindowEvent(activate);
        EXPECT_EQ(m_boxes.boxes.size(), 1u);
        EXPECT_EQ(g_pVolumeManager.load(), nullptr);
        EXPECT_FALSE(frame.IsJobRunning());
        EXPECT_TRUE(disk->waiting()) << "all of it while the disk had not answered";

        disk->answer();
        ASSERT_TRUE(PumpUntil([&] { return !tree.IsListing(); }));
        EXPECT_EQ(Items(tree), std::vector<wxString>{disk->item});
        ASSERT_EQ(g_DriveDescriptors.size(), 1u);
        EXPECT_EQ(DiskTable::Instance().Count(), disk->disks) << "the disk table comes with the list";
        tree.SelectItem(tree.GetFirstChild(tree.GetRootItem(), cookie));
        EXPECT_EQ(tree.GetSelectedDrive(), &g_DriveDescriptors[0]);

        m_rescue.reset();
        DestroyFrame();
        EXPECT_TRUE(AllListingsEnded());
        image.reset();
        m_boxes.boxes.clear();
        // The window's close shut the message registry, as at the program's end.
        ResetShutdownForTests();
        WxDispatcher::Reopen();
    }
}

// Refresh while a listing hangs: the window goes on, a second Refresh starts
// a listing of its own, and the list shows the newest listing: the one that
// hung is dropped when it comes after all.
TEST_F(DriveListTest, RefreshWhileAListingHangs)
{
    WindowTestFrame& frame = OpenListed();
    CDiskDevTree& tree = *frame.m_wndDiskTree;
    ASSERT_EQ(Items(tree), std::vector<wxString>{"sd11:  listing 1"});

    frame.OnCmdMsg(ID_CMD_REFRESH, CN_COMMAND);
    ASSERT_TRUE(PumpUntil([&] { return m_listings.Waiting(2); })) << "Refresh reads the drives off the window's thread";
    EXPECT_EQ(Items(tree), std::vector<wxString>{kReadingText});
    EXPECT_TRUE(g_DriveDescriptors.empty()) << "no record of the list that went";
    ExpectTheWindowAnswers(frame);

    // Listing 2 never answers, as far as the user can tell: Refresh again.
    frame.OnCmdMsg(ID_CMD_REFRESH, CN_COMMAND);
    ASSERT_TRUE(PumpUntil([&] { return m_listings.Waiting(3); })) << "a later Refresh reads the drives again";
    ExpectTheWindowAnswers(frame);
    m_listings.Release(3);
    ASSERT_TRUE(PumpUntil([&] { return !tree.IsListing(); }));
    EXPECT_EQ(Items(tree), std::vector<wxString>{"sd31:  listing 3"});

    // The hung listing's answer comes last and goes unused.
    EXPECT_TRUE(m_listings.Waiting(2));
    m_listings.Release(2);
    EXPECT_TRUE(AllListingsEnded());
    EXPECT_EQ(Items(tree), std::vector<wxString>{"sd31:  listing 3"});
    ASSERT_EQ(g_DriveDescriptors.size(), 1u);
    EXPECT_STREQ(g_DriveDescriptors[0].szDeviceName, L"sd31");
    DiskTableEntry disk;
    ASSERT_TRUE(DiskTable::Instance().Get(0, disk));
    EXPECT_EQ(disk.path, "/dev/sd3") << "the disk table is the newest listing's";
}

// Closing while a listing hangs: the window goes at once, and the listing's
// late answer touches neither it nor the drive records.
TEST_F(DriveListTest, ClosingWhileAListingHangs)
{
    m_rescue = std::make_unique<Rescue>([listings = m_listings]() mutable { listings.ReleaseAll(); });
    HeldListFrame& frame = OpenHeld(m_listings.Source());
    ASSERT_TRUE(PumpUntil([&] { return m_listings.Waiting(1); }));
    ASSERT_TRUE(SendWindowManagerClose(frame));
    EXPECT_TRUE(PumpUntil([&] { return *m_destroyed; })) << "the window closes";
    EXPECT_TRUE(m_listings.Waiting(1)) << "while the listing hangs";

    m_listings.Release(1);
    EXPECT_TRUE(AllListingsEnded());
    EXPECT_TRUE(g_DriveDescriptors.empty());
    EXPECT_EQ(DiskTable::Instance().Count(), 0u);
}

// Run by the next test in a child process: the window closed while its
// listing hangs for good; the process then ends as the program does.
TEST(DriveListChild, DISABLED_CloseWhileTheListingHangsForGood)
{
    const char* mark = std::getenv("FENNOWAY_DRIVE_LIST_MARK");
    ASSERT_NE(mark, nullptr);
    g_szIniPath = ScratchDir("drive_list_child_settings") + "/cfg.ini";
    HeldListings never;
    auto* frame = new HeldListFrame(never.Source());
    const std::shared_ptr<bool> destroyed = frame->destroyed;
    ASSERT_TRUE(frame->Create());
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return never.Waiting(1); }));
    ASSERT_TRUE(SendWindowManagerClose(*frame));
    ASSERT_TRUE(PumpUntil([&] { return *destroyed; }));
    if (never.Waiting(1))
        std::ofstream(mark) << "closed while the listing hung\n";
}

TEST(DriveListProgram, EndsWhenClosedWhileTheListingHangs)
{
    const std::string mark = ScratchDir("drive_list_child") + "/closed";
    const std::optional<int> status =
        RunChildTest("DriveListChild.DISABLED_CloseWhileTheListingHangsForGood", {"FENNOWAY_DRIVE_LIST_MARK=" + mark});
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(fs::exists(mark)) << "the window closed while the listing hung";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}
