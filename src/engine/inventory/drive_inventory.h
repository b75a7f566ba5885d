// The machine's volumes as drive records: every block device that holds a
// file system, with its label, serial number, sizes, the disk extent the
// engine reads it at, and whether it counts as removable. Reads sysfs,
// /proc/self/mountinfo and the devices themselves (through libblkid), all
// below a root folder that tests point at a fake tree.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/drive_record.h"
#include "platform/disk_table.h"

// dwFileSystemFlags bits we derive (the values the records were designed with).
constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_UNICODE_ON_DISK = 0x00000004;
constexpr DWORD FILE_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_NAMED_STREAMS = 0x00040000;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

// What libblkid tells of a file system.
struct VolumeProbe {
    std::string type, version, label, uuid;
};
// Probes `length` bytes at `offset` of the device or image `path`. 0 when a
// file system was found (not swap, RAID, LVM or crypto members);
// ERROR_BAD_FORMAT when none was; the open's code when it failed; the read's
// code when libblkid could not read the volume and its boot sector (and the
// backup a FAT32 or NTFS volume keeps) could not be read either.
DWORD ProbeVolume(const std::string& path, std::uint64_t offset, std::uint64_t length, VolumeProbe& out);
// The same on a descriptor open for reading (not closed).
DWORD ProbeVolumeAt(int fd, std::uint64_t offset, std::uint64_t length, VolumeProbe& out);

class DriveInventory {
public:
    // Opens a device node for reading: a descriptor, or -1 with errno set.
    // Tests put one here that fails as a user without root sees it.
    using DeviceOpener = std::function<int(const std::string& path)>;

    // `asRoot`: whether this process runs as root (by default, its effective
    // user). Root that is refused a disk (a container's device rules, a
    // security module) gains nothing from being told to become root.
    explicit DriveInventory(std::string root = "/", DeviceOpener open = {}, std::optional<bool> asRoot = {});

    // Every volume, sorted by device name (sda1 before sda10). `disks` gets the
    // parent devices, disk N being the one the records' extents number N.
    // A FAT16, FAT32 or NTFS volume that is not mounted gets its sizes from
    // the volume itself (VolumeSpace); one that cannot be read, the device's
    // size and free 0. One whose boot sector cannot be read is listed without
    // a file system, with the read's code (dwBootSectorError). A partition
    // that reaches past its disk's end is stale and not listed; a disk none
    // of whose partitions lies on it is listed by its own file system.
    std::vector<DriveDescriptor_st> ListDrives(std::vector<DiskTableEntry>* disks = nullptr);
    // ListDrives, with the result put into the process's disk table.
    std::vector<DriveDescriptor_st> FillDriveList();

    // After ListDrives or FillDriveList: the text that tells the user that
    // reading disks needs root, when devices that hold (or may hold) a file
    // system were found and none of them could be opened for want of
    // permission; empty otherwise.
    std::wstring NeedsRootMessage() const;
    // Whether that is so (the text aside, for a caller that says it its own way).
    bool NeedsRoot() const { return m_bNeedsRoot; }
    // The text itself.
    static const wchar_t* RootNeededText();

    // The record of one device; false when it holds no file system we list.
    // The extent's disk number is left 0.
    bool Describe(const std::string& name, DriveDescriptor_st& out) const;
    // An optical drive never; a disk the kernel marks removable, or one on
    // USB, yes.
    BOOL IsRemovableDrive(const std::string& name) const;
    // Whether the device still holds the volume the record was made from:
    // same file-system name, serial number, component length and flags.
    BOOL IsSameVolume(const DriveDescriptor_st& record) const;

    // File-system name of a libblkid TYPE and VERSION ("vfat"/"FAT16" -> "FAT").
    static std::wstring FileSystemName(const std::string& type, const std::string& version);
    // Serial number from a libblkid UUID: its last eight hex digits.
    static DWORD SerialFromUuid(const std::string& uuid);

private:
    struct Device;
    // What looking at one block device came to.
    enum class Seen { NotAVolume, Opened, Volume, Denied };
    Seen Inspect(const std::string& name, Device& out) const;
    bool Fill(const Device& device, DriveDescriptor_st& out, bool readSpace) const;
    std::string SysBlock(const std::string& name) const;
    int OpenDevice(const std::string& path) const;
    // Whether udev's record of the device says it holds no file system.
    bool UdevSaysNoFileSystem(const std::string& devNumber) const;
    std::string m_root;
    DeviceOpener m_open;
    bool m_bAsRoot = false;
    bool m_bNeedsRoot = false;
};

// The same, on the machine's own root.
BOOL IsRemovableDrive(const std::wstring& deviceName);
BOOL IsSameVolume(const DriveDescriptor_st& record);
// The device name of a record as a Linux string.
std::string DeviceNameOf(const DriveDescriptor_st& record);
