#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/win_error.h"
#include "support/fixtures.h"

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
    ASSERT_EQ(chmod(image.c_str(), 0600), 0);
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
