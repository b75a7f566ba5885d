// The scan job on real volumes: the manager chosen by the file-system name,
// the scan root's name, the disk it opens and keeps, and the partition offset
// that reaches the reader whole.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include "engine/globals.h"
#include "engine/memory_views.h"
#include "engine/recovery_thread.h"
#include "engine/volume_manager_fat.h"
#include "engine/volume_manager_ntfs.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/win_error.h"
#include "support/damaged_volumes.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ScanWindow : public MessageTarget {
public:
    explicit ScanWindow(CRecoveryThread& worker) : m_worker(worker), m_hwnd(RegisterWindow(this, m_pump)) {}
    ~ScanWindow() override { UnregisterWindow(m_hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_CALL_SET_ERROR) {
            m_errors.push_back(static_cast<DWORD>(wParam));
            m_worker.m_dwLastError = static_cast<DWORD>(wParam);
        }
        if (msg == WM_CALL_STOP_PROGRESS_THREAD)
            m_ended = true;
        return 0;
    }
    void Scan()
    {
        m_ended = false;
        m_errors.clear();
        ASSERT_TRUE(m_worker.PostThreadMessage(WM_CALL_SCAN_DRIVE, m_hwnd, 0));
        ASSERT_TRUE(m_pump->RunUntil([&] { return m_ended; }, 60s));
    }
    CRecoveryThread& m_worker;
    std::shared_ptr<EventPump> m_pump = std::make_shared<EventPump>();
    HWND m_hwnd;
    bool m_ended = false;
    std::vector<DWORD> m_errors;
};

void SelectVolume(const std::string& image, const wchar_t* fileSystem, DWORD disk, std::uint64_t offset)
{
    DiskTable::Instance().Assign({DiskTableEntry{image, fs::file_size(image)}});
    DriveDescriptor_st drive{};
    std::wcscpy(drive.szDeviceName, L"sdz1");
    std::wcscpy(drive.szVolumeLabel, L"Data");
    std::wcscpy(drive.szFileSystemName, fileSystem);
    drive.diskExtent = DISK_EXTENT{disk, offset, fs::file_size(image) - offset};
    drive.ullTotalBytes = drive.diskExtent.ExtentLength;
    g_DriveDescriptors = {drive};
    g_nSelectedDrive = 0;
    g_CurrentDrive = drive;
}

// Open descriptors of this process that refer to `path`.
int OpenCount(const std::string& path)
{
    int count = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == fs::path(path))
            ++count;
    }
    return count;
}

std::size_t CountFiles(CVolumeManager& manager)
{
    MemoryFolderTree tree;
    manager.PopulateFolderTree(tree);
    MemoryFileList list;
    std::size_t files = 0;
    for (const auto& node : tree.m_nodes) {
        manager.FillFileList(&list, node.data);
        files += list.m_rows.size();
    }
    return files;
}

class ScanJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_worker.SetPauseFunction([](std::chrono::milliseconds) {});
        m_worker.Start();
    }
    void TearDown() override
    {
        m_worker.PostQuit();
        m_worker.Join();
        ReleaseVolumeManager();
        DiskTable::Instance().Clear();
        g_DriveDescriptors.clear();
        g_StatusTextQueue.Clear();
    }
    CRecoveryThread m_worker;
};

}  // namespace

TEST_F(ScanJobTest, FatNamesPickTheirManagerAndTheRootTakesDeviceAndLabel)
{
    REQUIRE_FIXTURE("fat_volumes");
    ScanWindow window(m_worker);
    const std::string fat16 = FixturePath("fat_volumes/fat16.img");
    SelectVolume(fat16, L"FAT", 0, 0);
    window.Scan();
    EXPECT_TRUE(window.m_errors.empty());
    auto* manager = dynamic_cast<CFAT16VolumeManager*>(g_pVolumeManager.load());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_FAT16);
    ASSERT_NE(manager->GetRootFolder(), nullptr);
    EXPECT_EQ(manager->GetRootFolder()->GetName(), L"sdz1: Data");
    EXPECT_GT(CountFiles(*manager), 5u);

    // Data of a found file through the manager: exactly its size.
    std::wstring query = L"*.docx";
    manager->Search(&query, window.m_hwnd);
    ASSERT_EQ(manager->GetResultCount(), 1);
    DisplayEntry* file = manager->Results().front().entry;
    std::vector<BYTE> data;
    EXPECT_EQ(manager->GetFileData(file, data), 0u);
    EXPECT_EQ(data.size(), manager->GetEntrySize(file));

    // The FAT32 name picks the FAT32 manager.
    SelectVolume(FixturePath("fat_volumes/fat32.img"), L"FAT32", 0, 0);
    window.Scan();
    EXPECT_NE(dynamic_cast<CFAT32VolumeManager*>(g_pVolumeManager.load()), nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_FAT32);
}

TEST_F(ScanJobTest, ADiskThatCannotBeOpenedReportsOnlyInvalidHandle)
{
    REQUIRE_FIXTURE("fat_volumes");
    ScanWindow window(m_worker);
    SelectVolume(FixturePath("fat_volumes/fat16.img"), L"FAT", 7, 0);  // no disk 7
    window.Scan();
    EXPECT_EQ(window.m_errors, std::vector<DWORD>{ERROR_INVALID_HANDLE});
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    EXPECT_EQ(g_pVolumeManager.load()->GetRootFolder(), nullptr);
}

// A drive listed without a file system because its boot sector could not be
// read ends its scan with that read's code, not as a file system we do not read.
TEST_F(ScanJobTest, ADriveWhoseBootSectorCouldNotBeReadEndsWithTheReadsCode)
{
    REQUIRE_FIXTURE("fat_volumes");
    ScanWindow window(m_worker);
    for (const DWORD code : {DWORD(ERROR_READ_FAULT), DWORD(0)}) {
        SCOPED_TRACE(code);
        SelectVolume(FixturePath("fat_volumes/fat16.img"), L"", 0, 0);
        g_CurrentDrive.dwBootSectorError = code;
        window.Scan();
        EXPECT_EQ(window.m_errors, std::vector<DWORD>{code != 0 ? code : DWORD(ERROR_WRONG_DISK)});
        EXPECT_EQ(g_pVolumeManager.load(), nullptr);
    }
}

TEST_F(ScanJobTest, EachScanKeepsOnlyItsOwnDiskOpen)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    ScanWindow window(m_worker);
    const std::string image = FixturePath("ntfs_volumes/vol_s512_c4096.img");
    SelectVolume(image, L"NTFS", 0, 0);
    window.Scan();
    window.Scan();
    EXPECT_TRUE(window.m_errors.empty());
    EXPECT_EQ(OpenCount(image), 1);
    ReleaseVolumeManager();
    EXPECT_EQ(OpenCount(image), 0);
}

TEST_F(ScanJobTest, NtfsPartitionBeyondTwoTebibytesIsFound)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    // A partition start of 2 TiB + 1 MiB does not fit a 32-bit sector number.
    const std::uint64_t offset = (1ull << 41) + (1ull << 20);
    const std::string volume = FixturePath("ntfs_volumes/vol_s512_c4096.img");
    const std::string disk = ScratchDir("scan_big_offset") + "/disk.img";
    {
        std::ofstream out(disk, std::ios::binary);
        std::ifstream in(volume, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(offset));
        out << in.rdbuf();
    }
    ASSERT_EQ(fs::file_size(disk), offset + fs::file_size(volume));
    ScanWindow window(m_worker);
    SelectVolume(disk, L"NTFS", 0, offset);
    window.Scan();
    EXPECT_TRUE(window.m_errors.empty());
    auto* manager = dynamic_cast<CNTFSVolumeManager*>(g_pVolumeManager.load());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_NTFS);
    EXPECT_EQ(CountFiles(*manager), 15u);

    // Data through the manager goes by the entry's record number.
    std::wstring query = L"resident600.txt";
    manager->Search(&query, window.m_hwnd);
    ASSERT_EQ(manager->GetResultCount(), 1);
    std::vector<BYTE> data;
    EXPECT_EQ(manager->GetFileData(manager->Results().front().entry, data), 0u);
    EXPECT_EQ(data.size(), 600u);
    ReleaseVolumeManager();
    fs::remove(disk);
}

// Parts of the volume that cannot be read (a bad sector in a FAT folder, in
// the NTFS MFT) reach the window as the scan's one code, 30, with the tree of
// what was found and the manager's count of what was not read: the window's
// warning and the driver's line are made from these.
TEST_F(ScanJobTest, UnreadablePartsEndTheScanWithTheReadsCodeAndTheirCount)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::uint64_t subSlot = DamagedNumberedNames("fat16.sub.slots").at(0).first;
    const std::uint64_t mft = DamagedNumber("ntfs16.mftpos");
    struct Case {
        const char* image;
        const wchar_t* fileSystem;
        std::uint64_t bad;
        UnreadableParts::Unit unit;
        std::uint64_t bytes;
        std::size_t files;
    } cases[] = {
        {"fat16.img", L"FAT", SectorOf(subSlot), UnreadableParts::Unit::FolderSectors, 512, 50 - 14},
        {"ntfs16.img", L"NTFS", mft + 40 * 1024, UnreadableParts::Unit::MftRecords, 1024, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        FaultyImage faulty(Damaged(c.image), {{c.bad, 512}}, "scan_job_faulty");
        REQUIRE_MOUNTED(faulty);
        ScanWindow window(m_worker);
        SelectVolume(faulty.File(), c.fileSystem, 0, 0);
        window.Scan();
        EXPECT_EQ(window.m_errors, std::vector<DWORD>{ERROR_READ_FAULT});
        CVolumeManager* manager = g_pVolumeManager.load();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(CountFiles(*manager), c.files);
        const UnreadableParts parts = manager->GetUnreadableParts();
        EXPECT_EQ(parts.unit, c.unit);
        EXPECT_EQ(parts.count, 1u);
        EXPECT_EQ(parts.bytes, c.bytes);
        EXPECT_EQ(parts.code, static_cast<DWORD>(ERROR_READ_FAULT));
        EXPECT_FALSE(PartialScanWarning(m_worker.m_dwLastError, manager).empty());
        ReleaseVolumeManager();
    }
}
