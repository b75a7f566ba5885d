// Whether a restore destination, or the log, lies on the volume being scanned.
// Writing there would overwrite the very clusters that hold the deleted files,
// and a restore would then read back its own writes.
//
// The destination's file system is found in /proc/self/mountinfo (the longest
// mount point above it); its storage is the mount's source (a block device or,
// for FUSE mounts such as ntfs-3g, the device or image file it names) and its
// device number. A FUSE file system's source may name nothing (fusefat writes
// "fusefat") or a path that has since been renamed, so its storage is also
// every file and block device that the processes serving it hold open: a
// process that holds /dev/fuse open serves the mount whose connection its
// /proc/PID/fdinfo names, and where the kernel does not say which, every FUSE
// mount. Open files are known by identity (stat of /proc/PID/fd/N), not by
// the path they had when opened.
//
// Storage is followed down to a whole disk and a byte range: a partition to
// its disk (/sys/block/DISK/PART/start, size), a loop device to its backing
// file (by the identity the loop driver reports, or else by
// /sys/block/loopN/loop/backing_file; offset, sizelimit), a device-mapper or
// RAID device (LVM, dm-crypt, md) to its members (slaves), a file to the
// device of the file system that holds it. The destination lies on the
// scanned source when the two ranges share a byte. /proc, /sys and /dev are
// read below a root folder that tests point at a fake tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // counts) lies on a file system stored in the scanned bytes. A file's path
    // may be given too (a log): the file is then also storage itself, so the
    // scanned image or device, named directly, is on the scanned source.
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
    // The device numbered "major:minor".
    bool LocateDeviceNumber(const std::string& device, Place& out) const;
    // A loop device's backing file as the loop driver reports it: the place
    // starts at the loop's offset, and its length is the loop's size limit (0: none).
    bool LocateLoopBacking(const std::string& disk, Place& out) const;
    // The files and block devices held open by the processes that serve the
    // FUSE mount of device "major:minor".
    std::vector<Place> HeldByFuseServers(const std::string& device) const;
    // Whether `from`, or what it is stored on, shares a byte with `scanned`.
    bool Reaches(const Place& from, const Place& scanned) const;
    std::string m_root;
};

// The same on this machine's own /proc and /sys.
bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder);

struct DriveDescriptor_st;
// Whether `folder` lies on the drive a scan of `drive` reads: its disk-table
// disk in the range of its extent, or its own device node (/dev/NAME).
bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard = DestinationGuard());

// The program's log is opened at start, before any drive is chosen. A scan
// of `drive` first closes it (g_pLogger keeps no file) when it lies on that
// drive, so that no line lands on the data being recovered; the log's path
// then, else empty.
std::string CloseProgramLogOnScannedDrive(const DriveDescriptor_st& drive,
                                          const DestinationGuard& guard = DestinationGuard());
