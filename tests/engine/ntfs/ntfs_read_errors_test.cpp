// Restores from a volume that cannot be read whole, through the NTFS volume
// manager as the restore job calls it: a disk with a bad sector (an image
// shown through faulty_image_fs) and a volume cut short by its extent. A file
// keeps every byte before its first unreadable cluster and is reported with
// the read's code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/volume_manager_ntfs.h"
#include "ntfs_test_util.h"
#include "platform/disk_table.h"
#include "support/faulty_image.h"
#include "support/loop_device.h"

using namespace ntfs_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kErrorsRecipe = "ntfs_read_errors";
constexpr std::uint64_t kMiB = 1 << 20;

std::string ErrorsFile(const std::string& name)
{
    return FixturePath(std::string(kErrorsRecipe) + "/" + name);
}

// Where the recipe's deleted files lie: name -> disk offset.
std::map<std::string, std::uint64_t> FileOffsets()
{
    std::map<std::string, std::uint64_t> out;
    std::ifstream in(ErrorsFile("read_errors.txt"));
    std::string name;
    std::uint64_t offset = 0, size = 0;
    while (in >> name >> offset >> size)
        out[name] = offset;
    return out;
}

std::vector<std::uint8_t> Prefix(const std::string& name, std::uint64_t bytes)
{
    std::vector<std::uint8_t> all = ReadFileBytes(ErrorsFile(name));
    all.resize(std::min<std::uint64_t>(all.size(), bytes));
    return all;
}

// Equal bytes; on a difference only the sizes are shown, not megabytes.
::testing::AssertionResult SameBytes(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want)
{
    if (got == want)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were expected"
                                         << (got.size() == want.size() ? ", with other content" : "");
}

// Scans the volume of `image` from 0 to `length` through the manager and
// restores `file` into `out`: the restore's code.
DWORD ScanAndRestore(const std::string& image, std::uint64_t length, const std::wstring& file, const std::string& out)
{
    std::error_code error;
    const std::uint64_t size = fs::is_block_file(image, error) ? length : fs::file_size(image);
    DiskTable::Instance().Assign({DiskTableEntry{image, size}});
    NotifyDouble window;
    CNTFSVolumeManager manager;
    manager.ScanDrive(window.Handle(), DISK_EXTENT{0, 0, length}, L"root");
    DiskTable::Instance().Clear();
    NTFSFolderEntry* root = manager.m_Drive.GetRootFolder();
    if (!root)
        return ERROR_FILE_NOT_FOUND;
    for (NTFSDisplayEntry* entry : root->m_FileList) {
        if (entry->m_strName == file)
            return manager.RestoreFile(entry, RestoreTarget{out, {}});
    }
    return ERROR_FILE_NOT_FOUND;
}

}  // namespace

TEST(NtfsReadErrors, AFileKeepsEveryByteBeforeItsFirstUnreadableCluster)
{
    REQUIRE_FIXTURE(kErrorsRecipe);
    const std::string image = ErrorsFile("read_errors.img");
    const std::map<std::string, std::uint64_t> at = FileOffsets();
    ASSERT_EQ(at.size(), 2u);
    struct Case {
        const char* what;
        const char* file;
        std::uint64_t bad;   // offset in the file of a bad 512-byte sector
        std::uint64_t kept;  // bytes the restored file keeps; 0: no file
    } cases[] = {
        {"8 MiB file, bad sector 3 MiB in", "big.bin", 3 * kMiB + 1536, 3 * kMiB},
        {"8 MiB file, bad sector 5 MiB in", "big.bin", 5 * kMiB, 5 * kMiB},
        {"8 MiB file, bad sector in its last cluster", "big.bin", 8 * kMiB - 512, 8 * kMiB - 4096},
        {"1 MiB file, bad sector 600 KiB in", "small.bin", 600 * 1024 + 512, 600 * 1024},
        {"1 MiB file, bad first sector", "small.bin", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyImage faulty(image, {{at.at(c.file) + c.bad, 512}}, "ntfs_read_errors_mount");
        REQUIRE_MOUNTED(faulty);
        // Also on a loop device over the image, read through its page cache.
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(faulty.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            const std::string out = ScratchDir("ntfs_read_errors_out");
            EXPECT_EQ(ScanAndRestore(path, fs::file_size(image), WideFromUtf8(c.file), out),
                      static_cast<DWORD>(ERROR_READ_FAULT));
            if (c.kept == 0) {
                EXPECT_TRUE(fs::is_empty(out)) << "a file of which nothing could be read leaves nothing";
                continue;
            }
            EXPECT_TRUE(SameBytes(ReadFileBytes(out + "/" + c.file), Prefix(c.file, c.kept)));
        }
    }
}

// A volume cut short (an image that ends early, an extent shorter than the
// volume): a run that reaches past its end keeps the part inside.
TEST(NtfsReadErrors, ARunPastTheVolumesEndKeepsThePartInside)
{
    REQUIRE_FIXTURE(kErrorsRecipe);
    const std::string image = ErrorsFile("read_errors.img");
    const std::map<std::string, std::uint64_t> at = FileOffsets();
    const std::uint64_t big = at.at("big.bin");
    ASSERT_LT(at.at("small.bin"), big);
    struct Case {
        const char* what;
        std::uint64_t end;   // the volume's end on the disk
        std::uint64_t kept;  // bytes of big.bin kept
    } cases[] = {
        {"at a cluster 5 MiB in", big + 5 * kMiB, 5 * kMiB},
        {"inside the cluster 5 MiB in", big + 5 * kMiB + 2048, 5 * kMiB},
        {"at its first byte", big, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = ScratchDir("ntfs_cut_out");
        EXPECT_EQ(ScanAndRestore(image, c.end, L"big.bin", out), static_cast<DWORD>(ERROR_READ_FAULT));
        if (c.kept == 0)
            EXPECT_TRUE(fs::is_empty(out));
        else
            EXPECT_TRUE(SameBytes(ReadFileBytes(out + "/big.bin"), Prefix("big.bin", c.kept)));
        // The file that lies wholly inside is restored whole.
        EXPECT_EQ(ScanAndRestore(image, c.end, L"small.bin", out), 0u);
        EXPECT_TRUE(SameBytes(ReadFileBytes(out + "/small.bin"), ReadFileBytes(ErrorsFile("small.bin"))));
    }
}

// The MFT records of the files (24 to 79 of the damaged_volumes recipe's
// NTFS volume) cannot be read: the read of the whole piece fails, then the
// first record read alone fails, and the stop the user asked for meanwhile
// is answered there, not after the other 55 tries, each of which may cost a
// failing drive seconds.
TEST(NtfsReadErrors, AStopIsAnsweredBetweenTwoTriesOfUnreadableRecords)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::string image = FixturePath("damaged_volumes/ntfs16.img");
    const std::uint64_t mft = ReadOffsetFile(FixturePath("damaged_volumes/ntfs16.mftpos"));
    ASSERT_NE(mft, 0u);
    auto source = OpenImage(image);
    ASSERT_TRUE(source);
    BadRangeDisk disk(std::move(source), mft + ntfs::kFirstUserRecord * 1024, (80 - ntfs::kFirstUserRecord) * 1024);
    NotifyDouble notify;
    notify.stopAfterPolls = 0;
    CNTFSDrive drive;
    drive.ScanDrive(&disk, 0, nullptr, L"root", notify.Handle());
    EXPECT_EQ(disk.badReads, 2);
    EXPECT_EQ(notify.polls, 1);
    EXPECT_EQ(drive.GetRootFolder(), nullptr);
}
