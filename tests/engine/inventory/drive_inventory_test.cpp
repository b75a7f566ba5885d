#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/inventory/drive_inventory.h"
#include "engine/logger.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/damaged_volumes.h"
#include "support/fake_machine.h"
#include "support/faulty_image.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::wstring Text(const wchar_t* field) { return field; }

// The text of the program's log (UTF-16 after its byte-order mark).
std::wstring LogText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return bytes.size() < 2 ? std::wstring() : WideFromUtf16LE(std::span(bytes).subspan(2));
}

}  // namespace

TEST(DriveInventory, ListsEveryFileSystemWithItsExtentAndSkipsTheRest)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("mkntfs");
    REQUIRE_TOOL("mkswap");
    FakeMachine m("inventory_list");
    // sda: FAT16 "PICS" at sector 2048, NTFS at 34816, an unformatted third partition.
    m.AddDisk("sda", 2048 + 32768 + 32768 + 2048);
    FakeMachine::Write(m.AddPartition("sda", "sda1", 2048, 32768) / "dev", "8:1");
    m.AddPartition("sda", "sda2", 34816, 32768);
    m.AddPartition("sda", "sda10", 67584, 2048);
    m.Run("mkfs.fat -F 16 -n PICS -i 1234ABCD --offset=2048 " + m.Dev("sda") + " 16384");
    m.MakeNtfsAt("sda", 34816, 32768);
    // Whole-device volumes: FAT32 and FAT12 without labels, on USB and removable media.
    m.AddDisk("sdb", 80000, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0");
    m.Run("mkfs.fat -F 32 -i 00C0FFEE " + m.Dev("sdb"));
    m.AddDisk("sdc", 2880, "virtual", 1);
    m.Run("mkfs.fat -F 12 " + m.Dev("sdc"));
    // Optical drive with a FAT medium: listed, never removable.
    fs::path sr = m.AddDisk("sr0", 2880, "virtual", 1);
    fs::create_directories(sr / "device");
    FakeMachine::Write(sr / "device/type", "5");
    m.Run("mkfs.fat -F 12 " + m.Dev("sr0"));
    // Skipped: swap, no medium, hidden, in use by a mapping, and a partitioned disk itself.
    m.AddDisk("vda", 4096);
    m.Run("mkswap " + m.Dev("vda"));
    m.AddDisk("sdd", 0, "virtual", 1);
    fs::path hidden = m.AddDisk("sde", 2880);
    m.Run("mkfs.fat -F 12 " + m.Dev("sde"));
    FakeMachine::Write(hidden / "hidden", "1");
    fs::path held = m.AddDisk("sdf", 2880);
    m.Run("mkfs.fat -F 12 " + m.Dev("sdf"));
    FakeMachine::Write(held / "holders/dm-0", "");
    // sda1 is mounted: its sizes come from the file system, the others' from sysfs.
    fs::create_directories(m.m_root / "mnt/my pics");
    fs::create_directories(m.m_root / "proc/self");
    FakeMachine::Write(m.m_root / "proc/self/mountinfo",
                       "30 1 8:1 / /mnt/my\\040pics rw - vfat /dev/sda1 rw\n");

    DriveInventory inventory(m.m_root.string());
    std::vector<DiskTableEntry> disks;
    std::vector<DriveDescriptor_st> drives = inventory.ListDrives(&disks);

    ASSERT_EQ(drives.size(), 5u);
    struct Expected {
        const wchar_t* name;
        const wchar_t* fs;
        const wchar_t* label;
        DWORD disk;
        std::uint64_t offset, length;
        BOOL removable;
    };
    const Expected expected[] = {
        {L"sda1", L"FAT", L"PICS", 0, 2048 * 512, 32768 * 512, FALSE},
        {L"sda2", L"NTFS", L"Local Disk", 0, 34816 * 512, 32768 * 512, FALSE},
        {L"sdb", L"FAT32", L"Removable Disk", 1, 0, 80000 * 512, TRUE},
        {L"sdc", L"FAT12", L"Removable Disk", 2, 0, 2880 * 512, TRUE},
        {L"sr0", L"FAT12", L"Local Disk", 3, 0, 2880 * 512, FALSE},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        const DriveDescriptor_st& d = drives[i];
        SCOPED_TRACE(Utf8FromWide(expected[i].name));
        EXPECT_EQ(Text(d.szDeviceName), expected[i].name);
        EXPECT_EQ(Text(d.szFileSystemName), expected[i].fs);
        EXPECT_EQ(Text(d.szVolumeLabel), expected[i].label);
        EXPECT_EQ(d.diskExtent.DiskNumber, expected[i].disk);
        EXPECT_EQ(d.diskExtent.StartingOffset, expected[i].offset);
        EXPECT_EQ(d.diskExtent.ExtentLength, expected[i].length);
        EXPECT_EQ(d.bRemovable, expected[i].removable);
        EXPECT_EQ(d.dwMaxComponentLength, 255u);
        EXPECT_NE(d.ullTotalBytes, 0u);
    }
    EXPECT_EQ(drives[0].dwSerialNumber, 0x1234ABCDu);
    EXPECT_EQ(drives[2].dwSerialNumber, 0x00C0FFEEu);
    EXPECT_NE(drives[1].dwSerialNumber, 0u);
    struct statvfs mounted;
    ASSERT_EQ(statvfs((m.m_root / "mnt/my pics").c_str(), &mounted), 0);
    EXPECT_EQ(drives[0].ullTotalBytes, static_cast<std::uint64_t>(mounted.f_blocks) * mounted.f_frsize);
    // sda2 is not mounted: its sizes come from the volume (compared with the tools below).
    EXPECT_LE(drives[1].ullTotalBytes, 32768u * 512);
    EXPECT_GT(drives[1].ullFreeBytes, 0u);
    EXPECT_LT(drives[1].ullFreeBytes, drives[1].ullTotalBytes);

    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(disks[0].path, m.Dev("sda"));
    EXPECT_EQ(disks[0].size, (2048u + 32768 + 32768 + 2048) * 512);
    EXPECT_EQ(disks[3].path, m.Dev("sr0"));

    // The disk table gets the same disks, so extents open the right image.
    std::vector<DriveDescriptor_st> filled = inventory.FillDriveList();
    EXPECT_EQ(filled.size(), 5u);
    DWORD error = 0;
    auto disk = DiskTable::Instance().Open(drives[1].diskExtent.DiskNumber, error);
    ASSERT_NE(disk, nullptr);
    std::uint8_t oem[8];
    ASSERT_EQ(disk->Read(drives[1].diskExtent.StartingOffset + 3, oem), 0u);
    EXPECT_EQ(std::string(oem, oem + 8), "NTFS    ");
    DiskTable::Instance().Clear();
}

// The kernel cuts a partition at its disk's end when it reads the table: one
// that reaches past the end is left from another medium (a loop device
// attached anew to an image without a partition table, a stick written with
// the image of a larger disk). Such partitions are not listed, and a disk
// none of whose partitions lies on it is listed by its own file system.
TEST(DriveInventory, PartitionsReachingPastTheDisksEndAreStale)
{
    REQUIRE_TOOL("mkfs.fat");
    FakeMachine m("inventory_stale_partitions");
    // loop0 holds a FAT16 volume of its own; loop0p1 and loop0p2 are left from a larger image.
    m.AddDisk("loop0", 32768);
    m.AddPartition("loop0", "loop0p1", 2048, 65536);
    m.AddPartition("loop0", "loop0p2", 67584, 65536);
    m.Run("mkfs.fat -F 16 -n WHOLE " + m.Dev("loop0"));
    // sdb1 lies on sdb; sdb2 reaches past its end, though a volume begins there.
    m.AddDisk("sdb", 2048 + 16384 + 8192);
    m.AddPartition("sdb", "sdb1", 2048, 16384);
    m.AddPartition("sdb", "sdb2", 2048 + 16384, 16384);
    m.Run("mkfs.fat -F 16 -s 1 -n FIRST --offset=2048 " + m.Dev("sdb") + " 8192");
    m.Run("mkfs.fat -F 16 -s 1 -n CUT --offset=18432 " + m.Dev("sdb") + " 4096");

    std::vector<DiskTableEntry> disks;
    const std::vector<DriveDescriptor_st> drives = DriveInventory(m.m_root.string()).ListDrives(&disks);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(Text(drives[0].szDeviceName), L"loop0");
    EXPECT_EQ(Text(drives[0].szFileSystemName), L"FAT");
    EXPECT_EQ(Text(drives[0].szVolumeLabel), L"WHOLE");
    EXPECT_EQ(drives[0].diskExtent.StartingOffset, 0u);
    EXPECT_EQ(drives[0].diskExtent.ExtentLength, 32768u * 512);
    EXPECT_EQ(Text(drives[1].szDeviceName), L"sdb1");
    EXPECT_EQ(Text(drives[1].szVolumeLabel), L"FIRST");
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].path, m.Dev("loop0"));
    EXPECT_EQ(disks[1].path, m.Dev("sdb"));
}

TEST(DriveInventory, SameVolumeComparesFileSystemSerialAndFlags)
{
    REQUIRE_TOOL("mkfs.fat");
    FakeMachine m("inventory_same");
    m.AddDisk("sdb", 2880, "virtual", 1);
    m.Run("mkfs.fat -F 12 -n OLD -i 11112222 " + m.Dev("sdb"));
    DriveInventory inventory(m.m_root.string());
    DriveDescriptor_st record;
    ASSERT_TRUE(inventory.Describe("sdb", record));
    EXPECT_TRUE(inventory.IsSameVolume(record));

    // A new label and other sizes are still the same volume.
    m.Run("fatlabel " + m.Dev("sdb") + " NEW");
    EXPECT_TRUE(inventory.IsSameVolume(record));
    // Formatted anew (another serial), read-only now, or gone: not the same.
    m.Run("mkfs.fat -F 12 -i 33334444 " + m.Dev("sdb"));
    EXPECT_FALSE(inventory.IsSameVolume(record));
    ASSERT_TRUE(inventory.Describe("sdb", record));
    FakeMachine::Write(m.m_root / "sys/class/block/sdb/ro", "1");
    EXPECT_FALSE(inventory.IsSameVolume(record));
    fs::remove(m.m_root / "sys/class/block/sdb");
    EXPECT_FALSE(inventory.IsSameVolume(record));
}

TEST(DriveInventory, NamesAndSerialsFromLibblkidValues)
{
    struct Case {
        const char* type;
        const char* version;
        const wchar_t* name;
    };
    for (const Case& c : {Case{"vfat", "FAT16", L"FAT"}, Case{"vfat", "FAT32", L"FAT32"},
                          Case{"vfat", "FAT12", L"FAT12"}, Case{"ntfs", "", L"NTFS"}, Case{"exfat", "1.0", L"exFAT"},
                          Case{"ext4", "1.0", L"ext4"}})
        EXPECT_EQ(DriveInventory::FileSystemName(c.type, c.version), c.name) << c.type << c.version;
    EXPECT_EQ(DriveInventory::SerialFromUuid("1234-ABCD"), 0x1234ABCDu);
    EXPECT_EQ(DriveInventory::SerialFromUuid("0123456789ABCDEF"), 0x89ABCDEFu);  // NTFS: the low half
    EXPECT_EQ(DriveInventory::SerialFromUuid(""), 0u);
}

// A volume that is not mounted has no driver to ask: its free space is read
// from its FAT or its cluster bitmap. One that cannot be read keeps the
// device's size and free 0.
TEST(DriveInventory, UnmountedVolumesTakeTheirFreeSpaceFromTheVolume)
{
    REQUIRE_FIXTURE("free_space");
    auto toolsSay = [](const std::string& image) {
        std::uint64_t free = 0, total = 0;
        std::ifstream(FixturePath("free_space/" + image + ".space")) >> free >> total;
        return std::pair(free, total);
    };
    const std::uint64_t vol = 131072;  // 64 MiB in sectors
    FakeMachine m("inventory_free_space");
    m.AddDisk("sda", 2048 + 3 * vol + 2048);
    m.AddPartition("sda", "sda1", 2048, vol);
    m.AddPartition("sda", "sda2", 2048 + vol, vol);
    m.AddPartition("sda", "sda3", 2048 + 2 * vol, vol);
    auto put = [&](const std::string& image, const std::string& device, std::uint64_t sector) {
        m.Run("dd if=" + FixturePath("free_space/" + image + ".img") + " of=" + m.Dev(device) +
              " bs=512 seek=" + std::to_string(sector) + " conv=notrunc");
    };
    put("fat32", "sda", 2048);
    put("ntfs", "sda", 2048 + vol);
    put("ntfs", "sda", 2048 + 2 * vol);
    // sda3's $Bitmap record is gone: the file system is still recognised, its free space not.
    {
        std::fstream disk(m.Dev("sda"), std::ios::in | std::ios::out | std::ios::binary);
        std::uint8_t boot[512];
        disk.seekg(static_cast<std::streamoff>((2048 + 2 * vol) * 512));
        disk.read(reinterpret_cast<char*>(boot), sizeof boot);
        std::uint64_t mft = 0;
        for (int i = 7; i >= 0; --i)
            mft = (mft << 8) | boot[0x30 + i];
        disk.seekp(static_cast<std::streamoff>((2048 + 2 * vol) * 512 + mft * 4096 + 6 * 1024));
        const std::string zeros(1024, '\0');
        disk.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // A whole-device FAT16 stick.
    m.AddDisk("sdb", 65536, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0");
    put("fat16", "sdb", 0);

    DriveInventory inventory(m.m_root.string());
    std::vector<DriveDescriptor_st> drives = inventory.ListDrives();
    ASSERT_EQ(drives.size(), 4u);
    const struct {
        const wchar_t* name;
        const wchar_t* fileSystem;
        std::pair<std::uint64_t, std::uint64_t> freeAndTotal;
    } expected[] = {
        {L"sda1", L"FAT32", toolsSay("fat32")},
        {L"sda2", L"NTFS", toolsSay("ntfs")},
        {L"sda3", L"NTFS", {0, vol * 512}},
        {L"sdb", L"FAT", toolsSay("fat16")},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(Utf8FromWide(expected[i].name));
        EXPECT_EQ(Text(drives[i].szDeviceName), expected[i].name);
        EXPECT_EQ(Text(drives[i].szFileSystemName), expected[i].fileSystem);
        EXPECT_EQ(drives[i].ullFreeBytes, expected[i].freeAndTotal.first);
        EXPECT_EQ(drives[i].ullTotalBytes, expected[i].freeAndTotal.second);
    }
    EXPECT_GT(expected[0].freeAndTotal.first, 0u);
}

// Without root every device node says EACCES: the list is empty, and the
// inventory says why, but only when nothing could be opened and something
// that may hold a file system was refused.
TEST(DriveInventory, SaysThatReadingDisksNeedsRootWhenEveryDiskIsRefused)
{
    REQUIRE_TOOL("mkfs.fat");
    FakeMachine m("inventory_root");
    m.AddDisk("sda", 2048 + 16384);
    FakeMachine::Write(m.AddPartition("sda", "sda1", 2048, 16384) / "dev", "8:1");
    m.Run("mkfs.fat --offset=2048 " + m.Dev("sda") + " 8192");
    FakeMachine::Write(m.AddDisk("sdb", 2880, "virtual", 1) / "dev", "8:16");
    m.Run("mkfs.fat -F 12 " + m.Dev("sdb"));
    auto failing = [](int err, const std::string& only) {
        return [err, only](const std::string& path) {
            if (!only.empty() && path.find(only) == std::string::npos)
                return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            errno = err;
            return -1;
        };
    };
    auto udev = [&](const std::string& dev, const std::string& text) {
        fs::create_directories(m.m_root / "run/udev/data");
        FakeMachine::Write(m.m_root / "run/udev/data" / ("b" + dev), text);
    };
    const std::string fsRecord = "S:disk/by-uuid/1234\nE:ID_FS_TYPE=vfat\nE:ID_FS_USAGE=filesystem";
    const std::string noFsRecord = "S:disk/by-id/usb-stick\nE:ID_MODEL=stick";

    const struct {
        const char* what;
        int err;
        const char* only;  // the device refused; all when empty
        std::string udevSda1, udevSdb;
        std::size_t listed;
        bool says;
    } cases[] = {
        {"every disk refused", EACCES, "", "", "", 0, true},
        {"refused by policy", EPERM, "", "", "", 0, true},
        {"udev says sda1 holds a file system", EACCES, "", fsRecord, noFsRecord, 0, true},
        {"udev says neither holds one", EACCES, "", noFsRecord, noFsRecord, 0, false},
        {"one disk could be read", EACCES, "/sda", "", "", 1, false},
        {"missing nodes are no permission problem", ENOENT, "", "", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m.m_root / "run");
        if (!c.udevSda1.empty())
            udev("8:1", c.udevSda1);
        if (!c.udevSdb.empty())
            udev("8:16", c.udevSdb);
        DriveInventory inventory(m.m_root.string(), failing(c.err, c.only), false);
        EXPECT_EQ(inventory.ListDrives().size(), c.listed);
        const std::wstring message = inventory.NeedsRootMessage();
        EXPECT_EQ(!message.empty(), c.says) << Utf8FromWide(message);
        if (c.says) {
            EXPECT_NE(message.find(L"needs root"), std::wstring::npos);
            EXPECT_NE(message.find(L"sudo "), std::wstring::npos);
            EXPECT_NE(message.find(L"xhost +si:localuser:root"), std::wstring::npos);
            EXPECT_NE(message.find(L"sudo -E "), std::wstring::npos);
        }
    }
    // Readable again: the next listing clears what the last one said.
    DriveInventory inventory(m.m_root.string(), failing(EACCES, ""), false);
    inventory.ListDrives();
    EXPECT_FALSE(inventory.NeedsRootMessage().empty());
    // Root refused every disk (a container's device rules): becoming root is no answer.
    DriveInventory refusedRoot(m.m_root.string(), failing(EACCES, ""), true);
    refusedRoot.ListDrives();
    EXPECT_TRUE(refusedRoot.NeedsRootMessage().empty());
    // Nor does the log say so to root: it gives the system's reason alone.
    for (const bool asRoot : {false, true}) {
        SCOPED_TRACE(asRoot ? "as root" : "as another user");
        const std::string log = ScratchDir("inventory_root_log") + "/log";
        ASSERT_EQ(OpenProgramLog(log), 0u);
        DriveInventory(m.m_root.string(), failing(EPERM, ""), asRoot).ListDrives();
        CloseProgramLog();
        const std::wstring text = LogText(log);
        EXPECT_NE(text.find(L"/dev/sda cannot be opened: Operation not permitted"), std::wstring::npos)
            << Utf8FromWide(text);
        EXPECT_EQ(text.find(L"needs root") != std::wstring::npos, !asRoot) << Utf8FromWide(text);
    }
    DriveInventory readable(m.m_root.string());
    EXPECT_EQ(readable.ListDrives().size(), 2u);
    EXPECT_TRUE(readable.NeedsRootMessage().empty());
    // A machine without block devices needs no root either.
    DriveInventory empty(ScratchDir("inventory_root_empty"), failing(EACCES, ""), false);
    EXPECT_TRUE(empty.ListDrives().empty());
    EXPECT_TRUE(empty.NeedsRootMessage().empty());
}

// libblkid's probe reads about forty places of a volume, and a bad sector
// among them (an image shown through faulty_image_fs) fails it: the volume is
// listed as its boot sector says, with the label that sector keeps and the
// sizes read from the volume as for any other. A boot sector that cannot be
// read is taken from its backup (FAT32: sector 6; NTFS: the last sector),
// and so is the NTFS MFT's record 0 (from $MFTMirr); a FAT16 volume keeps no
// backup: it is listed without a file system, with the read's code.
TEST(DriveInventory, AVolumeWhoseProbeCannotReadIsListedByItsBootSector)
{
    REQUIRE_FIXTURE("damaged_volumes");
    REQUIRE_TOOL("mkfs.fat");
    std::uint64_t rootSector = 0;
    for (const auto& [offset, name] : DamagedNumberedNames("fat16.root.slots")) {
        if (name == "_OOT18.TXT")
            rootSector = SectorOf(offset);
    }
    ASSERT_NE(rootSector, 0u);
    const std::string fat12 = ScratchDir("inventory_probe_fat12") + "/fat12.img";
    ASSERT_TRUE(MakeFat12Image(fat12, "FLOPPY"));
    struct Case {
        const char* what;
        std::string image;
        std::uint64_t bad;  // a 512-byte sector that cannot be read
        const wchar_t* fileSystem;
        const wchar_t* label;  // NTFS keeps its label in the MFT, not in the boot sector
    } cases[] = {
        {"NTFS, a sector libblkid reads", Damaged("ntfs16.img"), 1049088, L"NTFS", L"Local Disk"},
        {"FAT32, 64 KiB", Damaged("fat32.img"), 64 << 10, L"FAT32", L"DAMAGED32"},
        {"FAT32, 1 MiB", Damaged("fat32.img"), 1 << 20, L"FAT32", L"DAMAGED32"},
        {"FAT32, 2 MiB", Damaged("fat32.img"), 2 << 20, L"FAT32", L"DAMAGED32"},
        {"FAT16, a root sector", Damaged("fat16.img"), rootSector, L"FAT", L"DAMAGED16"},
        {"FAT12, 64 KiB", fat12, 64 << 10, L"FAT12", L"FLOPPY"},
        {"FAT32, the boot sector", Damaged("fat32.img"), 0, L"FAT32", L"DAMAGED32"},
        {"NTFS, the boot sector", Damaged("ntfs16.img"), 0, L"NTFS", L"Local Disk"},
        {"NTFS, the MFT's record 0", Damaged("ntfs16.img"), DamagedNumber("ntfs16.mftpos"), L"NTFS", L"Local Disk"},
        {"FAT16, the boot sector", Damaged("fat16.img"), 0, L"", L"Local Disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device node is a link to the image, whole or with its bad sector.
        auto listed = [&](const std::string& image) {
            FakeMachine m("inventory_probe");
            m.AddDisk("sda", fs::file_size(c.image) / 512);
            fs::remove(m.Dev("sda"));
            fs::create_symlink(image, m.Dev("sda"));
            return DriveInventory(m.m_root.string()).ListDrives();
        };
        const std::vector<DriveDescriptor_st> whole = listed(c.image);
        ASSERT_EQ(whole.size(), 1u);
        FaultyImage faulty(c.image, {{c.bad, 512}}, "inventory_probe_mount");
        REQUIRE_MOUNTED(faulty);
        const std::vector<DriveDescriptor_st> damaged = listed(faulty.File());
        ASSERT_EQ(damaged.size(), 1u);
        const DriveDescriptor_st& d = damaged[0];
        EXPECT_EQ(Text(d.szFileSystemName), c.fileSystem);
        EXPECT_EQ(Text(d.szVolumeLabel), c.label);
        EXPECT_EQ(d.diskExtent.ExtentLength, whole[0].diskExtent.ExtentLength);
        EXPECT_EQ(whole[0].dwBootSectorError, 0u);
        if (*c.fileSystem == L'\0') {
            // Nothing to count from: the device's size, free 0; a scan says the read's code.
            EXPECT_EQ(d.dwBootSectorError, static_cast<DWORD>(ERROR_READ_FAULT));
            EXPECT_EQ(d.ullTotalBytes, d.diskExtent.ExtentLength);
            EXPECT_EQ(d.ullFreeBytes, 0u);
            continue;
        }
        EXPECT_EQ(d.dwBootSectorError, 0u);
        EXPECT_EQ(Text(whole[0].szFileSystemName), c.fileSystem);
        EXPECT_EQ(d.dwSerialNumber, whole[0].dwSerialNumber);
        EXPECT_EQ(d.dwFileSystemFlags, whole[0].dwFileSystemFlags);
        EXPECT_EQ(d.ullTotalBytes, whole[0].ullTotalBytes);
        EXPECT_EQ(d.ullFreeBytes, whole[0].ullFreeBytes);
        if (c.fileSystem != std::wstring(L"FAT12")) {
            EXPECT_GT(d.ullFreeBytes, 0u);
        }
    }
}
