// A FAT32 boot sector may claim a volume, and a FAT, far larger than the disk
// it lies on: the reader holds, and reads, only the FAT entries of the
// clusters that lie on the disk, whatever the claim.
#include <algorithm>

#include "fat_test_support.h"
#include "platform/win_error.h"

namespace {

// A disk of `size` bytes of zeros but for a FAT32 boot sector, counting the
// bytes read.
class ClaimingDisk : public ByteSource {
public:
    ClaimingDisk(std::uint64_t size, DWORD totalSectors, DWORD sectorsPerFat) : m_size(size)
    {
        auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                m_boot[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        };
        put(0x0B, 512, 2);  // bytes per sector
        m_boot[0x0D] = 8;   // sectors per cluster
        put(0x0E, 32, 2);   // reserved sectors
        m_boot[0x10] = 2;   // FATs
        put(0x20, totalSectors, 4);
        put(0x24, sectorsPerFat, 4);
        put(0x2C, 2, 4);  // root cluster
        m_boot[510] = 0x55;
        m_boot[511] = 0xAA;
    }
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::fill(out.begin(), out.end(), 0);
        if (offset > m_size || out.size() > m_size - offset)
            return ERROR_READ_FAULT;
        bytesRead += out.size();
        for (std::size_t i = 0; i < out.size() && offset + i < m_boot.size(); ++i)
            out[i] = m_boot[offset + i];
        return 0;
    }
    std::uint64_t Size() const override { return m_size; }

    std::uint64_t bytesRead = 0;

private:
    std::uint64_t m_size;
    std::array<std::uint8_t, 512> m_boot{};
};

}  // namespace

TEST(FATClaimedSize, OnlyTheEntriesOfClustersOnTheDiskAreHeldAndRead)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    // Data start: 32 reserved sectors and two FATs; 4096-byte clusters.
    auto clustersOnDisk = [](std::uint64_t disk, DWORD spf) {
        const std::uint64_t dataStart = (32 + 2ull * spf) * 512;
        return (disk - dataStart + 4095) / 4096;
    };
    struct Case {
        const char* what;
        std::uint64_t disk;  // bytes
        DWORD totalSectors, sectorsPerFat;
        DWORD code;
        std::uint64_t held;  // FAT entries held
    } cases[] = {
        {"a disk that holds the whole volume", 2048 * kMiB, 4194304, 4096, 0, (4194304 - 8224) / 8 + 2},
        {"a disk that ends in the data area", 64 * kMiB, 4194304, 4096, 0, clustersOnDisk(64 * kMiB, 4096) + 2},
        {"1,191,182,420 sectors claimed, 5,526,424 per FAT, on 8 GiB", 8192 * kMiB, 1191182420, 5526424, 0,
         clustersOnDisk(8192 * kMiB, 5526424) + 2},
        {"a disk that ends inside the FAT", 1 * kMiB, 4194304, 4096, ERROR_READ_FAULT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClaimingDisk disk(c.disk, c.totalSectors, c.sectorsPerFat);
        SelectDriveOfSize(disk.Size());
        NotifyDouble notify;
        CFAT32Drive drive;
        EXPECT_EQ(drive.ScanDrive(&disk, 0, nullptr, L"root", notify.Handle()), c.code);
        EXPECT_EQ(drive.m_pFAT.size(), c.held);
        // The boot sector, the entries held and the root's cluster, twice.
        EXPECT_LE(disk.bytesRead, 512 + c.held * 4 + 2 * 4096);
        if (c.code != 0)
            continue;
        // Every cluster of the volume is still a cluster: those past the disk's
        // end are valid, and free, as far as anyone can tell.
        const DWORD last = static_cast<DWORD>(std::min<std::uint64_t>((c.totalSectors - 32 - 2ull * c.sectorsPerFat) / 8 + 1,
                                                                      c.sectorsPerFat * 128ull - 1));
        EXPECT_TRUE(drive.IsValidCluster(last));
        EXPECT_FALSE(drive.IsValidCluster(last + 1));
        std::vector<std::uint32_t> free;
        EXPECT_EQ(drive.GetFreeClusters(last - 1, free, 2), 2u);
    }
}
