// Small volumes forged in memory (and one large sparse one on disk): the MFT's
// own record and the walk's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/ntfs/ntfs_drive.h"
#include "ntfs_test_util.h"

using namespace ntfs_test;

namespace {

constexpr std::uint64_t kClusterSize = 512;
constexpr std::uint64_t kVolumeClusters = 512;
constexpr std::uint64_t kMftCluster = 16;

// A volume of 512-byte clusters whose MFT of `records` 1 KiB records lies
// contiguously at cluster 16. Record 0 is $MFT, record 5 the root folder.
class ForgedVolume {
public:
    // `imageBytes`: the size of the disk, whatever the boot sector claims.
    explicit ForgedVolume(std::uint64_t records, std::size_t imageBytes = kClusterSize * kVolumeClusters)
        : m_records(records), m_image(imageBytes, 0)
    {
        std::uint8_t* b = m_image.data();
        std::memcpy(b + 3, "NTFS    ", 8);
        b[0x0B] = 0x00, b[0x0C] = 0x02;  // 512 bytes per sector
        b[0x0D] = 1;
        Put64(0x28, kVolumeClusters - 1);
        Put64(0x30, kMftCluster);
        b[0x40] = 0xF6;
        std::uint64_t bytes = records * 1024;
        std::uint8_t clusters = static_cast<std::uint8_t>(bytes / kClusterSize);
        Mft({0x11, clusters, static_cast<std::uint8_t>(kMftCluster), 0x00}, bytes);
        RecordBuilder root(1024, true);
        root.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u".", true));
        Set(5, root.Finish());
    }
    // Record 0 with the given runs for the MFT's data and the given name.
    void Mft(const std::vector<std::uint8_t>& runs, std::uint64_t bytes, const std::u16string& name = u"$MFT")
    {
        RecordBuilder mft(1024, true);
        mft.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, name));
        mft.NonResident(ntfs::kTypeData, runs, bytes, bytes, bytes);
        Set(0, mft.Finish());
    }
    void Set(std::uint64_t record, const std::vector<std::uint8_t>& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), m_image.begin() + kMftCluster * kClusterSize + record * 1024);
    }
    // A deleted (or live) file or folder in record `record`.
    void Entry(std::uint64_t record, std::uint64_t parent, const std::u16string& name, bool directory = false,
               bool inUse = false)
    {
        Set(record, EntryRecord(parent, name, directory, inUse));
    }
    static std::vector<std::uint8_t> EntryRecord(std::uint64_t parent, const std::u16string& name,
                                                 bool directory = false, bool inUse = false)
    {
        RecordBuilder r(1024, inUse);
        r.Resident(ntfs::kTypeStandardInfo, RecordBuilder::StandardInfo(0));
        r.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(parent, name, directory));
        if (!directory)
            r.Resident(ntfs::kTypeData, std::vector<std::uint8_t>(name.size(), 'x'));
        return r.Finish();
    }
    const std::vector<std::uint8_t>& Image() const { return m_image; }
    // Moves `count` clusters from cluster `from` to cluster `to`, zeros left behind.
    void MoveClusters(std::uint64_t from, std::uint64_t count, std::uint64_t to)
    {
        auto begin = m_image.begin() + static_cast<std::ptrdiff_t>(from * kClusterSize);
        auto end = begin + static_cast<std::ptrdiff_t>(count * kClusterSize);
        std::vector<std::uint8_t> moved(begin, end);
        std::fill(begin, end, 0);
        std::copy(moved.begin(), moved.end(), m_image.begin() + static_cast<std::ptrdiff_t>(to * kClusterSize));
    }
    // The volume's size as the boot sector gives it, in 512-byte sectors.
    void ClaimSectors(std::uint64_t sectors) { Put64(0x28, sectors); }
    DWORD Scan(CNTFSDrive& drive, std::uint64_t volumeBytes = 0)
    {
        m_disk = std::make_unique<MemoryByteSource>(m_image);
        if (volumeBytes != 0)  // the volume's extent, as the manager gives it
            m_disk = std::make_unique<WindowByteSource>(std::move(m_disk), 0, volumeBytes);
        return drive.ScanDrive(m_disk.get(), 0, nullptr, L"root", 0);
    }

private:
    void Put64(std::size_t at, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            m_image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint64_t m_records;
    std::vector<std::uint8_t> m_image;
    std::unique_ptr<ByteSource> m_disk;
};

std::map<DWORD, std::string> Paths(CNTFSDrive& drive)
{
    std::map<DWORD, std::string> out;
    for (auto& [record, file] : CollectFiles(drive.GetRootFolder()))
        out[record] = PathOf(file);
    return out;
}

}  // namespace

TEST(NtfsForgedVolume, WalksEveryRecordToTheLastAndPastHolesInTheMft)
{
    ForgedVolume vol(40);
    vol.Entry(31, 5, u"first.txt");
    vol.Entry(35, 5, u"after_a_hole.txt");  // record 33 stays zero-filled
    vol.Entry(36, 5, u"live.txt", false, true);
    vol.Entry(37, 38, u"in_deleted_dir.txt");
    vol.Entry(38, 5, u"gone_dir", true);
    vol.Entry(39, 5, u"last.txt");
    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive), 0u);
    EXPECT_EQ(drive.GetRecordCount(), 40u);
    std::map<DWORD, std::string> expected = {
        {31, "first.txt"}, {35, "after_a_hole.txt"}, {37, "gone_dir/in_deleted_dir.txt"}, {39, "last.txt"}};
    EXPECT_EQ(Paths(drive), expected);
    NTFS_FILE_INFO info;
    EXPECT_EQ(drive.GetFileInfo(40, &info), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(drive.GetFileInfo(33, &info), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(drive.GetFileInfo(39, &info), 0u);
    EXPECT_EQ(info.szName, L"last.txt");
    EXPECT_EQ(info.bDeleted, 1);
}

// An MFT in two runs whose first ends in the middle of record 28: the record
// is read from both, and the records after it from the second run.
TEST(NtfsForgedVolume, ReadsRecordsAcrossTheMftsRuns)
{
    ForgedVolume vol(40);
    vol.Entry(28, 5, u"straddles.txt");
    vol.Entry(30, 29, u"in_folder.txt");
    vol.Entry(29, 5, u"folder", true, true);
    vol.Entry(39, 5, u"last.txt");
    // Clusters 16 to 72 (28.5 records) stay; 73 to 95 move to cluster 300.
    vol.MoveClusters(kMftCluster + 57, 23, 300);
    vol.Mft({0x11, 57, static_cast<std::uint8_t>(kMftCluster), 0x21, 23, 0x1C, 0x01, 0x00}, 40 * 1024);
    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive), 0u);
    EXPECT_EQ(drive.GetRecordCount(), 40u);
    EXPECT_EQ(Paths(drive), (std::map<DWORD, std::string>{
                                {28, "straddles.txt"}, {30, "folder/in_folder.txt"}, {39, "last.txt"}}));
    std::vector<BYTE> data;
    ASSERT_EQ(drive.Read_File(28, data), 0u);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(13, 'x'));
}

TEST(NtfsForgedVolume, ParentsThatLeadNowhereStayUnderTheRoot)
{
    ForgedVolume vol(48);
    vol.Entry(31, 0xFFFFFF, u"parent_past_the_mft.txt");
    vol.Entry(32, 34, u"in_a_cycle.txt");
    vol.Entry(33, 34, u"d33", true);
    vol.Entry(34, 33, u"d34", true);
    vol.Entry(40, 41, u"parent_now_a_file.txt");
    vol.Entry(41, 5, u"a_file", false, true);
    vol.Entry(42, 41, u"same_parent.txt");
    vol.Entry(43, 44, u"other_parent.txt");
    vol.Entry(44, 5, u"another_file", false, true);
    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive), 0u);
    NTFSFolderEntry* root = drive.GetRootFolder();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_nIndex, 5u);
    EXPECT_EQ(root->m_strName, L"root");
    std::map<DWORD, std::string> paths = Paths(drive);
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[31], "Unrecoverable Name #1/parent_past_the_mft.txt");
    EXPECT_EQ(paths[32], "d34/in_a_cycle.txt");
    EXPECT_EQ(paths[40], "Unrecoverable Name #2/parent_now_a_file.txt");
    EXPECT_EQ(paths[42], "Unrecoverable Name #2/same_parent.txt");
    EXPECT_EQ(paths[43], "Unrecoverable Name #3/other_parent.txt");
}

TEST(NtfsForgedVolume, TheMftRecordMustBeSound)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> runs;
        std::u16string name;
        DWORD code;
    } cases[] = {
        {"not named $MFT", {0x11, 80, 16, 0x00}, u"$Foo", ERROR_BAD_DEVICE},
        {"sparse run", {0x11, 40, 16, 0x01, 40, 0x00}, u"$MFT", ERROR_INVALID_BLOCK},
        {"run past the volume", {0x21, 80, 0xF0, 0x01, 0x00}, u"$MFT", ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        ForgedVolume vol(40);
        vol.Mft(c.runs, 40 * 1024, c.name);
        CNTFSDrive drive;
        EXPECT_EQ(vol.Scan(drive), c.code) << c.what;
        EXPECT_EQ(drive.GetRootFolder(), nullptr) << c.what;
    }
    ForgedVolume zeroed(40);
    zeroed.Set(0, std::vector<std::uint8_t>(1024, 0));
    CNTFSDrive drive;
    EXPECT_EQ(zeroed.Scan(drive), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    NTFS_FILE_INFO info;
    EXPECT_EQ(drive.GetFileInfo(5, &info), static_cast<DWORD>(ERROR_INVALID_ACCESS));

    // Runs that end before the MFT's size leave the rest as zeros: no records there.
    ForgedVolume shortRuns(40);
    shortRuns.Mft({0x11, 40, 16, 0x00}, 40 * 1024);  // 20 records' worth
    shortRuns.Entry(35, 5, u"beyond_the_runs.txt");
    EXPECT_EQ(shortRuns.Scan(drive), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Record 0 may describe only the start of a large MFT (the rest lies in
// extension records, which are not followed): what its runs do not reach is
// neither mapped nor filled with zeros, only the records they hold are walked.
TEST(NtfsForgedVolume, OnlyTheMftThatRecordZeroMapsIsLoaded)
{
    ForgedVolume vol(40);
    vol.ClaimSectors(std::uint64_t(16) << 21);  // 16 GiB
    vol.Mft({0x11, 80, static_cast<std::uint8_t>(kMftCluster), 0x00}, std::uint64_t(1) << 30);
    vol.Entry(39, 5, u"last.txt");
    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive), 0u);
    EXPECT_EQ(drive.GetRecordCount(), 40u);
    EXPECT_EQ(Paths(drive), (std::map<DWORD, std::string>{{39, "last.txt"}}));
    NTFS_FILE_INFO info;
    EXPECT_EQ(drive.GetFileInfo(40, &info), static_cast<DWORD>(ERROR_NO_MORE_FILES));
}

// A 2 MiB disk whose boot sector claims 64 GiB and whose record 0 claims an
// MFT of almost 4 GiB: only the part of the MFT on the disk is read, in
// pieces, and a file whose runs lie past the disk's end is refused before a
// buffer is made for it.
TEST(NtfsForgedVolume, AnMftOrFileLargerThanTheDiskClaimsNoMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#else
    constexpr std::size_t kDisk = 2u << 20;
    constexpr std::uint64_t kClaimed = 0xFFFFF000;  // the MFT's size, 4 GiB less 4 KiB
    ForgedVolume vol(40, kDisk);
    vol.ClaimSectors(std::uint64_t(64) << 21);
    vol.Mft({0x13, 0xF8, 0xFF, 0x7F, static_cast<std::uint8_t>(kMftCluster), 0x00}, kClaimed);
    vol.Entry(39, 5, u"last.txt");
    // Almost 4 GiB of data from cluster 5000 on, past the disk's 4096 clusters.
    RecordBuilder far(1024, false);
    far.Resident(ntfs::kTypeStandardInfo, RecordBuilder::StandardInfo(0));
    far.Resident(ntfs::kTypeFileName, RecordBuilder::FileName(5, u"far.bin"));
    far.NonResident(ntfs::kTypeData, {0x23, 0xFF, 0xFF, 0x7F, 0x88, 0x13, 0x00}, 0x7FFFFFull * 512,
                    0x7FFFFFull * 512, 0x7FFFFFull * 512);
    vol.Set(38, far.Finish());
    ASSERT_EXIT(
        {
            if (!LimitAddressSpace(64u << 20))
                ::_exit(100);
            CNTFSDrive drive;
            DWORD code = vol.Scan(drive);
            if (code != 0)
                ::_exit(static_cast<int>(200 + std::min<DWORD>(code, 50)));
            std::vector<BYTE> data;
            ::_exit(static_cast<int>(drive.Read_File(38, data)));
        },
        ::testing::ExitedWithCode(static_cast<int>(ERROR_INVALID_DATA)), "");

    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive), 0u);
    EXPECT_EQ(drive.GetRecordCount(), (kDisk - kMftCluster * kClusterSize) / 1024);
    EXPECT_EQ(Paths(drive), (std::map<DWORD, std::string>{{38, "far.bin"}, {39, "last.txt"}}));
#endif
}

// The walk holds a piece of the MFT at a time, never all of it: an MFT of
// 128 MiB (131,072 records, on a sparse image) is scanned in less than 64 MiB
// more address space, its first and last records included, and files find
// their folders whether those stand far before, far after or just after them.
TEST(NtfsForgedVolume, TheScanDoesNotHoldTheMft)
{
    constexpr std::uint64_t kMftBytes = 128u << 20;
    constexpr std::uint64_t kRecords = kMftBytes / 1024;
    const std::uint64_t mftOffset = kMftCluster * kClusterSize;
    ForgedVolume vol(40);
    vol.ClaimSectors((mftOffset + kMftBytes) / 512);
    vol.Mft({0x13, 0x00, 0x00, 0x04, static_cast<std::uint8_t>(kMftCluster), 0x00}, kMftBytes);  // 2^18 clusters
    vol.Entry(24, 5, u"first.txt");
    std::string image = ScratchDir("ntfs_large_mft") + "/large_mft.img";
    {
        std::ofstream out(image, std::ios::binary);
        out.write(reinterpret_cast<const char*>(vol.Image().data()), static_cast<std::streamsize>(vol.Image().size()));
        const struct {
            std::uint64_t record, parent;
            std::u16string name;
            bool directory;
        } far[] = {
            {20000, 60000, u"a.txt", false}, {60000, 5, u"f60000", true},
            {100000, 20001, u"b.txt", false}, {20001, 5, u"f20001", true},
            {70000, 70001, u"c.txt", false}, {70001, 5, u"f70001", true},
            {kRecords - 1, 5, u"last.txt", false},
        };
        for (const auto& f : far) {
            std::vector<std::uint8_t> bytes = ForgedVolume::EntryRecord(f.parent, f.name, f.directory, f.directory);
            out.seekp(static_cast<std::streamoff>(mftOffset + f.record * 1024));
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_TRUE(out.good());
    }
    // 0 when the scan found every file where it belongs; 100 + the scan's code when it failed.
    auto scan = [&](bool limited) {
        std::unique_ptr<FileByteSource> disk = OpenImage(image);
        if (!disk || (limited && !LimitAddressSpace(64u << 20)))
            return 99;
        CNTFSDrive drive;
        DWORD code = drive.ScanDrive(disk.get(), 0, nullptr, L"root", 0);
        std::map<DWORD, std::string> expected{{24, "first.txt"},     {20000, "f60000/a.txt"},
                                              {100000, "f20001/b.txt"}, {70000, "f70001/c.txt"},
                                              {kRecords - 1, "last.txt"}};
        if (code != 0)
            return 100 + static_cast<int>(std::min<DWORD>(code, 100));
        return drive.GetRecordCount() == kRecords && Paths(drive) == expected ? 0 : 98;
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve address space beyond any limit: the scan alone.
    EXPECT_EQ(scan(false), 0);
#else
    ASSERT_EXIT(::_exit(scan(true)), ::testing::ExitedWithCode(0), "");
#endif
}

// With the volume's extent given, nothing past its end is read: the MFT ends
// there, though the disk goes on.
TEST(NtfsForgedVolume, TheMftEndsWithTheVolumesExtent)
{
    ForgedVolume vol(40);
    vol.Entry(25, 5, u"inside.txt");
    vol.Entry(35, 5, u"past_the_extent.txt");
    CNTFSDrive drive;
    ASSERT_EQ(vol.Scan(drive, kMftCluster * kClusterSize + 30 * 1024), 0u);
    EXPECT_EQ(drive.GetRecordCount(), 30u);
    EXPECT_EQ(Paths(drive), (std::map<DWORD, std::string>{{25, "inside.txt"}}));
    NTFS_FILE_INFO info;
    EXPECT_EQ(drive.GetFileInfo(35, &info), static_cast<DWORD>(ERROR_NO_MORE_FILES));
}

// An MFT of 4 GiB or more is refused before anything of it is read, also one
// whose size has the top bit set; one byte less is only bounded by its runs.
TEST(NtfsForgedVolume, AnMftOf4GiBOrMoreIsRefused)
{
    const struct {
        std::uint64_t size;
        DWORD code;
    } cases[] = {
        {std::uint64_t(1) << 32, ERROR_NOT_ENOUGH_MEMORY},
        {(std::uint64_t(1) << 63) + 40 * 1024, ERROR_NOT_ENOUGH_MEMORY},
        {~std::uint64_t(0), ERROR_NOT_ENOUGH_MEMORY},
        {(std::uint64_t(1) << 32) - 1, ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        ForgedVolume vol(40);
        vol.ClaimSectors(std::uint64_t(16) << 21);  // 16 GiB
        vol.Mft({0x11, 80, static_cast<std::uint8_t>(kMftCluster), 0x00}, c.size);
        vol.Entry(39, 5, u"last.txt");
        CNTFSDrive drive;
        EXPECT_EQ(vol.Scan(drive), c.code) << c.size;
        EXPECT_EQ(drive.GetRecordCount(), c.code ? 0u : 40u) << c.size;
    }
}
