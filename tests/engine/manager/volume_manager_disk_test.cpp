#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "engine/logger.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/fixtures.h"
#include "test_volume_manager.h"

namespace {

class ErrorWindow : public MessageTarget {
public:
    ErrorWindow() : m_hwnd(RegisterWindow(this, std::make_shared<EventPump>())) {}
    ~ErrorWindow() override { UnregisterWindow(m_hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_CALL_SET_ERROR)
            m_errors.push_back(static_cast<DWORD>(wParam));
        return 0;
    }
    HWND m_hwnd;
    std::vector<DWORD> m_errors;
};

}  // namespace

TEST(VolumeManagerDisk, OpensTheExtentsDiskOrSaysWhyNot)
{
    const std::string dir = ScratchDir("manager_disk");
    const std::string image = dir + "/disk.img";
    std::ofstream(image) << std::string(4096, 'x');
    DiskTable::Instance().Assign({DiskTableEntry{"/nonexistent/disk", 0}, DiskTableEntry{image, 4096}});
    ErrorWindow window;

    auto disk = CVolumeManager::GetDriveHandle(window.m_hwnd, DISK_EXTENT{1, 0, 4096});
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->Size(), 4096u);
    EXPECT_TRUE(window.m_errors.empty());

    // No such disk, or one that cannot be opened: "the device could not be opened".
    for (DWORD number : {0u, 2u}) {
        window.m_errors.clear();
        EXPECT_EQ(CVolumeManager::GetDriveHandle(window.m_hwnd, DISK_EXTENT{number, 0, 0}), nullptr);
        EXPECT_EQ(window.m_errors, std::vector<DWORD>{ERROR_INVALID_HANDLE});
    }

    // Without root a raw disk is refused: the code says access was denied.
    // Root, who may read any file, drops to another user; another user is
    // refused a file of its own that nobody may read.
    ASSERT_EQ(chmod(image.c_str(), geteuid() == 0 ? 0600 : 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        ErrorWindow inChild;
        auto refused = CVolumeManager::GetDriveHandle(inChild.m_hwnd, DISK_EXTENT{1, 0, 4096});
        _exit(refused == nullptr && inChild.m_errors == std::vector<DWORD>{ERROR_ACCESS_DENIED} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    DiskTable::Instance().Clear();
}

namespace {

// Drops the capabilities that let root read any file while keeping root's
// user id, as a container's device rules refuse root a disk.
bool DropRootsFileAccess()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

// A disk refused to another user is said to need root in the log; one
// refused to root itself is not, as becoming root is no answer.
TEST(VolumeManagerDisk, TheLogSaysThatReadingNeedsRootOnlyWhenNotRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: the test refuses a disk to root itself";
    const std::string dir = ScratchDir("manager_disk_log");
    const std::string image = dir + "/disk.img";
    std::ofstream(image) << std::string(4096, 'x');
    ASSERT_EQ(chmod(image.c_str(), 0), 0);
    DiskTable::Instance().Assign({DiskTableEntry{image, 4096}});
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "root refused" : "another user");
        const std::string log = dir + (asRoot ? "/root.log" : "/user.log");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The log is opened first: the user the child becomes need not reach it.
            if (OpenProgramLog(log) != 0)
                _exit(3);
            if (asRoot ? !DropRootsFileAccess() : (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(4);
            ErrorWindow inChild;
            auto refused = CVolumeManager::GetDriveHandle(inChild.m_hwnd, DISK_EXTENT{0, 0, 4096});
            CloseProgramLog();
            _exit(refused == nullptr && inChild.m_errors == std::vector<DWORD>{ERROR_ACCESS_DENIED} ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4)
            GTEST_SKIP() << "cannot drop root's rights here";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::vector<std::uint8_t> bytes = ReadFileBytes(log);
        ASSERT_GE(bytes.size(), 2u);
        const std::wstring text = WideFromUtf16LE(std::span(bytes).subspan(2));
        EXPECT_NE(text.find(L"disk 0 cannot be opened (code 5)"), std::wstring::npos) << Utf8FromWide(text);
        EXPECT_EQ(text.find(L"needs root") != std::wstring::npos, !asRoot) << Utf8FromWide(text);
    }
    DiskTable::Instance().Clear();
}

// A scan reads its disk only within the volume's extent, at the disk's own
// offsets: a chain or run that points past it reads nothing of the next volume.
TEST(VolumeManagerDisk, AScanReadsOnlyTheVolumesExtent)
{
    const std::string image = ScratchDir("manager_extent") + "/disk.img";
    {
        std::ofstream out(image, std::ios::binary);
        for (int i = 0; i < 64; ++i)
            out.put(static_cast<char>(i));
    }
    DiskTable::Instance().Assign({DiskTableEntry{image, 64}});
    struct ReadingManager : TestVolumeManager {
        void ScanDrive(HWND notify, DISK_EXTENT extent, const std::wstring&) override
        {
            ScanWith(notify, extent, [&](ByteSource* disk, std::uint64_t offset) {
                size = disk->Size();
                start = offset;
                inside = disk->Read(22, two);
                pastEnd = disk->Read(23, over);
                beforeStart = disk->Read(15, over);
                return 0;
            });
        }
        std::uint64_t size = 0, start = 0;
        DWORD inside = 1, pastEnd = 0, beforeStart = 0;
        std::uint8_t two[2] = {}, over[2] = {};
    } manager;
    ErrorWindow window;
    manager.ScanDrive(window.m_hwnd, DISK_EXTENT{0, 16, 8}, L"root");
    EXPECT_TRUE(window.m_errors.empty());
    EXPECT_EQ(manager.start, 16u);
    EXPECT_EQ(manager.size, 24u);
    EXPECT_EQ(manager.inside, 0u);
    EXPECT_EQ(manager.two[1], 23);
    EXPECT_EQ(manager.pastEnd, ERROR_READ_FAULT);
    EXPECT_EQ(manager.beforeStart, ERROR_READ_FAULT);
    DiskTable::Instance().Clear();
}
