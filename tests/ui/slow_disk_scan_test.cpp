// Scan on a disk that does not answer: the drive's check reads the device
// (libblkid), which must not freeze the window. The progress window with its
// Stop shows at once and the window's events go on while the check waits;
// Stop ends the scan at once, and a check that gets its answer goes on into
// the scan in the same window. The disk is an image behind a FUSE file
// system whose reads wait while a file exists, attached as a loop device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <wx/app.h>
#include <wx/timer.h>

#include "engine/globals.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"
#include "support/loop_device.h"
#include "ui/off_thread_call.h"
#include "ui/progress_dialog.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

namespace fs = std::filesystem;

namespace {

struct PollTimer : wxTimer {
    std::function<void()> tick;
    void Notify() override { tick(); }
};

// What the cached reads of the device's earlier probe would answer: gone, so
// the check reads the disk again.
bool DropCachedReads(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = ::ioctl(fd, BLKFLSBUF, 0) == 0;
    ::close(fd);
    return dropped;
}

class SlowDiskScanTest : public WindowTest {};

}  // namespace

TEST_F(SlowDiskScanTest, TheProgressWindowShowsAtOnceAndStopEndsTheCheck)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = ScratchDir("slow_disk_scan");
    const std::string hold = dir + "/hold";
    FaultyImage disk(FixturePath("fat_volumes/fat16.img"), {}, "slow_disk_scan_fs", hold);
    REQUIRE_MOUNTED(disk);
    LoopDevice loop(disk.File());
    REQUIRE_LOOP_DEVICE(loop);
    DriveDescriptor_st drive{};
    ASSERT_TRUE(DriveInventory().Describe(fs::path(loop.Device()).filename().string(), drive));
    DiskTable::Instance().Assign({DiskTableEntry{loop.Device(), fs::file_size(disk.File())}});
    auto* opened = new WindowTestFrame({drive});
    opened->volumeCheck = nullptr;  // the machine's check of the device
    WindowTestFrame& frame = OpenFrame(opened);

    const struct Case {
        const char* name;
        bool stop;  // else the disk answers
    } cases[] = {{"Stop while the check waits", true}, {"the disk answers", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame.OnCmdMsg(ID_CMD_DISKS, CN_COMMAND);
        ASSERT_TRUE(DropCachedReads(loop.Device()));
        std::ofstream(hold).close();
        // Should the window's thread itself wait for the disk, the disk answers after a while.
        std::atomic<bool> done{false};
        std::thread rescue([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fs::remove(hold);
        });

        bool shownWhileWaiting = false, eventsRan = false, stopEndedIt = false;
        PollTimer poll;
        poll.tick = [&] {
            CProgressDialog* dialog = frame.m_pProgressDlg;
            if (!dialog || !disk.HoldWaiting())
                return;
            poll.Stop();
            shownWhileWaiting = dialog->IsShown() && dialog->m_btnStop->IsEnabled();
            bool ran = false;
            frame.CallAfter([&ran] { ran = true; });
            eventsRan = PumpUntil([&] { return ran; }) && disk.HoldWaiting();
            if (c.stop) {
                const wxRect stop = dialog->m_btnStop->GetScreenRect();
                ClickAt(stop.GetPosition() + wxPoint(stop.width / 2, stop.height / 2));
                stopEndedIt = PumpUntil([&] { return frame.m_pProgressDlg == nullptr; }) && disk.HoldWaiting();
            } else {
                fs::remove(hold);
            }
        };
        poll.Start(2);
        frame.OnCmdMsg(ID_CMD_SCAN, CN_COMMAND);
        poll.Stop();
        done = true;
        rescue.join();
        EXPECT_TRUE(shownWhileWaiting) << "the progress window with Stop shows while the check waits for the disk";
        EXPECT_TRUE(eventsRan) << "the window's events run while the check waits";
        if (c.stop) {
            EXPECT_TRUE(stopEndedIt) << "Stop ends the scan while the disk has not answered";
            EXPECT_EQ(g_pVolumeManager.load(), nullptr);
            EXPECT_EQ(frame.m_nActiveView, VIEW_DISK_DRIVES);
            EXPECT_TRUE(frame.boxes.empty());
        } else {
            EXPECT_EQ(frame.m_nActiveView, VIEW_DELETED_FILES) << "the check's answer leads into the scan";
            EXPECT_TRUE(FolderRoot().IsOk());
        }
        // The check left behind by Stop ends with the disk's answer.
        fs::remove(hold);
        EXPECT_TRUE(PumpUntil([] { return OffThreadCall::RunningThreads() == 0; }, std::chrono::seconds(20)));
    }
}
