// The backups that stand in for a boot sector that cannot be read (FAT32:
// sector 6; NTFS: the volume's last sector) are taken only where they pass
// the readers' checks of a boot sector and are where they say they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/fat/fat_boot_geometry.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "platform/byte_source.h"
#include "platform/win_error.h"
#include "support/damaged_volumes.h"

namespace {

// A volume in memory whose first sector cannot be read.
class FirstSectorBad : public ByteSource {
public:
    // The image bytes are kept in a MemoryByteSource, which serves every read that this class lets
    // through.
    explicit FirstSectorBad(std::vector<std::uint8_t> bytes) : m_memory(std::move(bytes)) {}
    DWORD Read(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // A read that starts in the first 512 bytes comes back zeroed with ERROR_READ_FAULT, so
        // the reader must turn to a backup. Reads from byte 512 on reach the image unchanged.
        if (offset < 512) {
            std::fill(out.begin(), out.end(), std::uint8_t(0));
            return ERROR_READ_FAULT;
        }
        return m_memory.Read(offset, out);
    }
    std::uint64_t Size() const override { return m_memory.Size(); }
    // This exposes the in-memory copy, so that a case can damage it before anything is read.
    std::vector<std::uint8_t>& Bytes() { return m_memory.Bytes(); }

private:
    MemoryByteSource m_memory;
};

using Damage = std::function<void(std::vector<std::uint8_t>&)>;

}  // namespace

TEST(BootSectorBackup, Fat32TakesSectorSixOnlyAsItsOwnBackup)
{
    REQUIRE_FIXTURE("damaged_volumes");
    // The reserved sectors and more.
    std::vector<std::uint8_t> head(64 << 10);
    // The first 64 KiB of fat32.img are read. Sector 6 lies at bytes 3072 to 3583, well inside
    // that range.
    std::ifstream(Damaged("fat32.img"), std::ios::binary).read(reinterpret_cast<char*>(head.data()), head.size());
    // This is the intact primary sector. A backup that is taken must match it byte for byte.
    const std::vector<std::uint8_t> boot(head.begin(), head.begin() + 512);
    // 6 × 512 = 3072, the byte offset of sector 6. The damage in each case is written at an offset
    // from here, as its description names.
    constexpr std::size_t backup = 6 * 512;
    const struct {
        const char* what;
        Damage damage;
        bool taken;
    } cases[] = {
        {"as mkfs.fat wrote it", [](std::vector<std::uint8_t>&) {}, true},
        {"naming another sector its backup", [](std::vector<std::uint8_t>& b) { b[backup + 0x32] = 7; }, false},
        {"of another sector size", [](std::vector<std::uint8_t>& b) { b[backup + 0x0C] = 0x10; }, false},
        {"no FAT32 boot sector", [](std::vector<std::uint8_t>& b) { b[backup + 0x0D] = 3; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh copy of the head, so one case's damage never reaches the next.
        FirstSectorBad disk(head);
        c.damage(disk.Bytes());
        std::array<std::uint8_t, 512> sector{};
        // The true argument asks for the FAT32 backup, and 0 is the volume's offset on the disk.
        const DWORD code = ReadFatBootSector(disk, 0, true, sector);
        if (c.taken) {
            EXPECT_EQ(code, 0u);
            EXPECT_TRUE(std::equal(sector.begin(), sector.end(), boot.begin()));
        } else {
            // A refused backup leaves the first sector's read fault as the answer.
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_READ_FAULT));
        }
    }
    // FAT16 keeps no backup: none is looked for.
    FirstSectorBad disk(head);
    std::array<std::uint8_t, 512> sector{};
    // With false, sector 6 is not consulted even though it is intact, so the fault stands.
    EXPECT_EQ(ReadFatBootSector(disk, 0, false, sector), static_cast<DWORD>(ERROR_READ_FAULT));
}

TEST(BootSectorBackup, NtfsTakesTheLastSectorOnlyWhereItsOwnCountPutsIt)
{
    REQUIRE_FIXTURE("damaged_volumes");
    // The whole image is needed, because the backup lies in its last sector.
    const std::vector<std::uint8_t> image = ReadFileBytes(Damaged("ntfs16.img"));
    ASSERT_GT(image.size(), 4096u);
    const std::vector<std::uint8_t> boot(image.begin(), image.begin() + 512);
    // This is the offset of the final sector. For example, a 1 MiB image gives 1048576 − 512 =
    // 1048064.
    const std::size_t last = image.size() - 512;
    const struct {
        const char* what;
        std::uint64_t length;  // of the range the volume is looked for in
        Damage damage;
        bool taken;
    } cases[] = {
        {"as mkntfs wrote it", image.size(), [](std::vector<std::uint8_t>&) {}, true},
        {"in a range that ends elsewhere", image.size() - 512, [](std::vector<std::uint8_t>&) {}, false},
        {"counting one sector more", image.size(), [&](std::vector<std::uint8_t>& b) { ++b[last + 0x28]; }, false},
        {"failing the checks", image.size(), [&](std::vector<std::uint8_t>& b) { b[last + 0x0D] = 3; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the image is made for each case, as in the FAT32 test.
        FirstSectorBad disk(image);
        c.damage(disk.Bytes());
        std::array<std::uint8_t, 512> sector{};
        // The backup is looked for at the end of a range c.length bytes long from offset 0. A
        // range 512 bytes short therefore points one sector before the real backup.
        const DWORD code = ReadNtfsBootSector(disk, 0, c.length, sector);
        if (c.taken) {
            EXPECT_EQ(code, 0u);
            EXPECT_TRUE(std::equal(sector.begin(), sector.end(), boot.begin()));
        } else {
            // As with FAT32, a backup that is not taken leaves ERROR_READ_FAULT from the first
            // sector.
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_READ_FAULT));
        }
    }
}
