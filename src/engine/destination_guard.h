// Whether a restore destination lies on the volume being scanned. Restoring
// there would overwrite the very clusters that hold the deleted files, and the
// restore would then read back its own writes.
//
// The destination's file system is found in /proc/self/mountinfo (the longest
// mount point above it); its storage is the mount's source (a block device or,
// for FUSE mounts such as ntfs-3g, the device or image file it names) and its
// device number. Storage is followed down to a whole disk and a byte range: a
// partition to its disk (/sys/block/DISK/PART/start, size), a loop device to
// its backing file (/sys/block/loopN/loop/backing_file, offset, sizelimit), a
// device-mapper or RAID device (LVM, dm-crypt, md) to its members (slaves).
// The destination lies on the scanned source when the two ranges meet. /proc
// and /sys are read below a root folder that tests point at a fake tree.
#pragma once

#include <cstdint>
#include <string>

// What a scan reads: a block device node or a regular image file, and the
// bytes of it that hold the volume.
struct ScannedSource {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0: to the end
};

class DestinationGuard {
public:
    explicit DestinationGuard(std::string root = "/");

    // Whether `folder` (which need not exist yet: its nearest existing folder
    // counts) lies on a file system stored in the scanned bytes.
    bool IsOnScannedSource(const ScannedSource& source, const std::string& folder) const;

    // A place in storage: a whole disk ("dev:sdb") or a file ("file:DEV:INODE"),
    // and a byte range of it.
    struct Place {
        std::string key;
        std::uint64_t start = 0;
        std::uint64_t length = UINT64_MAX;  // UINT64_MAX: to the end
    };
    // Where the device node or regular file `path` lies; false when it is neither.
    bool Locate(const std::string& path, Place& out) const;

private:
    bool LocateDevice(const std::string& name, Place& out) const;
    std::string m_root;
};

// The same on this machine's own /proc and /sys.
bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder);

struct DriveDescriptor_st;
// Whether `folder` lies on the drive a scan of `drive` reads: its disk-table
// disk in the range of its extent, or its own device node (/dev/NAME).
bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard = DestinationGuard());
