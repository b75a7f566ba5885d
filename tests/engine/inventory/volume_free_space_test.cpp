// The free space of volumes that are not mounted, counted from the volume
// itself, against what fsck.fat and ntfsinfo say of the same mkfs-made
// volumes; and damaged or cut volumes, which must give a code, not a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "engine/inventory/volume_free_space.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "support/fixtures.h"

namespace {

// "FREE TOTAL" as the recipe wrote it from the tools' output.
VolumeSpace ToolsSay(const std::string& image)
{
    VolumeSpace space;
    std::ifstream in(FixturePath("free_space/" + image + ".space"));
    in >> space.freeBytes >> space.totalBytes;
    return space;
}

void PutU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}
void PutU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// One MiB (1048576 bytes), used both as the padding before an embedded volume and as the padding
// left after it.
constexpr std::uint64_t kShift = 1u << 20;  // where a volume starts when put behind a partition table

}  // namespace

// Each image is measured twice: as its own file from offset 0, and copied into a larger disk at
// kShift. The figures must match the tools' both times, so reads have to be relative to the given
// start and kept within the given length.
TEST(VolumeFreeSpace, AgreesWithTheFileSystemToolsOnRealVolumes)
{
    REQUIRE_FIXTURE("free_space");
    const struct {
        const char* image;
        const wchar_t* fileSystem;
    } cases[] = {
        {"fat16", L"FAT"},
        {"fat32", L"FAT32"},
        {"fat32_fsinfo", L"FAT32"},  // its FSInfo says 7 free clusters: not believed
        {"ntfs", L"NTFS"},
        {"ntfs_c512", L"NTFS"},  // records span two clusters; 64509 clusters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string path = FixturePath(std::string("free_space/") + c.image + ".img");
        const VolumeSpace expected = ToolsSay(c.image);
        // These checks catch a fixture that was missing or unreadable, so the equality checks
        // below cannot pass on zero or equal figures.
        ASSERT_GT(expected.freeBytes, 0u);
        ASSERT_LT(expected.freeBytes, expected.totalBytes);

        DWORD error = 0;
        auto file = FileByteSource::Open(path, error);
        ASSERT_NE(file, nullptr);
        VolumeSpace space;
        // The extent is the whole file. A return of 0 means the figures were filled in; any other
        // value is a code.
        ASSERT_EQ(UnmountedVolumeSpace(*file, 0, file->Size(), c.fileSystem, space), 0u);
        EXPECT_EQ(space.freeBytes, expected.freeBytes);
        EXPECT_EQ(space.totalBytes, expected.totalBytes);

        // The same volume one MiB into a disk, with more disk after it.
        std::vector<std::uint8_t> disk(kShift, 0xEE);
        std::vector<std::uint8_t> volume = ReadFileBytes(path);
        const std::uint64_t length = volume.size();
        disk.insert(disk.end(), volume.begin(), volume.end());
        // The 0xEE padding on both sides means a read outside [kShift, kShift + length) sees bytes
        // unlike a zeroed disk. That makes the results differ instead of passing by chance.
        disk.resize(disk.size() + kShift, 0xEE);
        MemoryByteSource shifted(std::move(disk));
        VolumeSpace at;
        // The length passed is the volume's own size, not the padded disk's, so the extra MiB
        // after it must not be counted.
        ASSERT_EQ(UnmountedVolumeSpace(shifted, kShift, length, c.fileSystem, at), 0u);
        EXPECT_EQ(at.freeBytes, expected.freeBytes);
        EXPECT_EQ(at.totalBytes, expected.totalBytes);
    }
    // An exFAT name over 4096 zero bytes must give a code rather than figures.
    MemoryByteSource none(std::vector<std::uint8_t>(4096));
    VolumeSpace space;
    EXPECT_NE(UnmountedVolumeSpace(none, 0, 4096, L"exFAT", space), 0u);
}

// The last byte of the bitmap holds bits of clusters that do not exist
// (16383 clusters), and the bitmap's data runs on past them: set or clear,
// they change nothing.
TEST(VolumeFreeSpace, BitmapBitsPastTheLastClusterDoNotCount)
{
    REQUIRE_FIXTURE("free_space");
    // The fixture file holds the byte offset of the bitmap's data in ntfs.img, then the volume's
    // cluster count.
    std::uint64_t bitmapOffset = 0, clusters = 0;
    std::ifstream(FixturePath("free_space/ntfs.bitmap")) >> bitmapOffset >> clusters;
    // With 16383 clusters, 16383 % 8 == 7. Byte 2047 then holds the last seven clusters in bits
    // 0..6, and bit 7 (0x80) belongs to no cluster.
    ASSERT_EQ(clusters % 8, 7u) << "the volume was meant to end inside a byte of the bitmap";
    const std::vector<std::uint8_t> original = ReadFileBytes(FixturePath("free_space/ntfs.img"));
    const VolumeSpace expected = ToolsSay("ntfs");
    for (bool set : {true, false}) {
        SCOPED_TRACE(set ? "set" : "clear");
        std::vector<std::uint8_t> image = original;
        // clusters / 8 is 2047 for 16383 clusters; only bit 7 of that byte is changed.
        std::uint8_t& last = image[bitmapOffset + clusters / 8];
        last = set ? std::uint8_t(last | 0x80) : std::uint8_t(last & 0x7F);
        // Bytes 2048 through 4095 of the bitmap's data, all past the last cluster, are filled with
        // all ones or all zeros.
        for (std::uint64_t i = clusters / 8 + 1; i < 4096; ++i)
            image[bitmapOffset + i] = set ? 0xFF : 0x00;
        MemoryByteSource disk(std::move(image));
        VolumeSpace space;
        // The NTFS reader is called directly; free space must equal the tools' figure whether the
        // trailing bits are set or clear.
        ASSERT_EQ(NtfsVolumeSpace(disk, 0, disk.Size(), space), 0u);
        EXPECT_EQ(space.freeBytes, expected.freeBytes);
    }
}

// Each case damages a copy of a good image. Both the image's own length and an extent 1 GiB longer
// must give a nonzero code.
TEST(VolumeFreeSpace, DamagedOrCutVolumesGiveACode)
{
    REQUIRE_FIXTURE("free_space");
    using Patch = std::function<void(std::vector<std::uint8_t>&)>;
    const struct {
        const char* what;
        const char* image;
        const wchar_t* fileSystem;
        Patch patch;
    } cases[] = {
        {"FAT16 0 bytes per sector", "fat16", L"FAT", [](auto& b) { PutU16(b, 0x0B, 0); }},
        {"FAT16 3 sectors per cluster", "fat16", L"FAT", [](auto& b) { b[0x0D] = 3; }},
        {"FAT16 no reserved sector", "fat16", L"FAT", [](auto& b) { PutU16(b, 0x0E, 0); }},
        {"FAT16 no FAT", "fat16", L"FAT", [](auto& b) { b[0x10] = 0; }},
        {"FAT16 FATs fill the volume", "fat16", L"FAT", [](auto& b) { PutU16(b, 0x16, 0xFFFF); }},
        {"FAT16 larger than its extent", "fat16", L"FAT",
         [](auto& b) {
             // With the 16-bit total sector count at 0x13 set to 0, the 32-bit count at 0x20
             // applies. Here that is 0xFFFFFFF0 sectors, far past the image's end.
             PutU16(b, 0x13, 0);
             PutU32(b, 0x20, 0xFFFFFFF0);
         }},
        {"FAT16 cut after 64 KiB", "fat16", L"FAT", [](auto& b) { b.resize(64 << 10); }},
        {"FAT16 cut inside the boot sector", "fat16", L"FAT", [](auto& b) { b.resize(100); }},
        {"FAT32 FAT larger than the volume", "fat32", L"FAT32", [](auto& b) { PutU32(b, 0x24, 0x00FFFFFF); }},
        {"FAT32 cut inside its FAT", "fat32", L"FAT32", [](auto& b) { b.resize(128 << 10); }},
        {"NTFS id gone", "ntfs", L"NTFS", [](auto& b) { b[3] = 'X'; }},
        {"NTFS clusters per record 0", "ntfs", L"NTFS", [](auto& b) { b[0x40] = 0; }},
        {"NTFS larger than its extent", "ntfs", L"NTFS", [](auto& b) { PutU64(b, 0x28, 1ull << 40); }},
        {"NTFS MFT past the volume", "ntfs", L"NTFS", [](auto& b) { PutU64(b, 0x30, 1ull << 40); }},
        {"NTFS MFT on an empty cluster", "ntfs", L"NTFS", [](auto& b) { PutU64(b, 0x30, 1); }},
        {"NTFS $Bitmap record zeroed", "ntfs", L"NTFS",
         [](auto& b) {
             // Offset 0x30 holds the MFT's cluster number, turned into bytes with this fixture's
             // 4096-byte clusters. Record 6, 1024 bytes each, is the one zeroed here.
             std::uint64_t mft = LeBytes(b).U64(0x30) * 4096;
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(mft + 6 * 1024), 1024, 0);
         }},
        {"NTFS $Bitmap record's update sequence broken", "ntfs", L"NTFS",
         [](auto& b) {
             std::uint64_t mft = LeBytes(b).U64(0x30) * 4096;
             // Byte 510 is the last pair of the record's first 512-byte sector, which the update
             // sequence check covers. Flipping it makes that check fail.
             b[mft + 6 * 1024 + 510] ^= 0xFF;
         }},
        {"NTFS cut before its bitmap", "ntfs", L"NTFS", [](auto& b) { b.resize(1 << 20); }},
    };
    // Each image is read from disk once, on first use; an empty vector marks one not yet loaded.
    std::map<std::string, std::vector<std::uint8_t>> originals;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& original = originals[c.image];
        if (original.empty())
            original = ReadFileBytes(FixturePath(std::string("free_space/") + c.image + ".img"));
        // Patches work on a fresh copy, so no case sees another case's damage.
        std::vector<std::uint8_t> image = original;
        c.patch(image);
        // The length is taken after patching, so a cut image's extent is exactly its cut size.
        const std::uint64_t length = image.size();
        MemoryByteSource disk(std::move(image));
        VolumeSpace space;
        EXPECT_NE(UnmountedVolumeSpace(disk, 0, length, c.fileSystem, space), 0u);
        // The extent from sysfs may claim more than the device holds.
        EXPECT_NE(UnmountedVolumeSpace(disk, 0, length + (1u << 30), c.fileSystem, space), 0u);
    }
    // An extent that starts past the device's end.
    MemoryByteSource small(std::vector<std::uint8_t>(4096));
    VolumeSpace space;
    // The extent starts at 8192, past the end of a 4096-byte source. Both readers must return a
    // code rather than read out of range.
    EXPECT_NE(FatVolumeSpace(small, 8192, 4096, true, space), 0u);
    EXPECT_NE(NtfsVolumeSpace(small, 8192, 4096, space), 0u);
}
