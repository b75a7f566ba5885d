// Whether a restore destination, or the log, lies on the volume being scanned.
// Writing there would overwrite the very clusters that hold the deleted files,
// and a restore would then read back its own writes.
//
// What is judged is a descriptor: a path is first opened by the walk the
// restore makes (OpenNearestLevel: symlinks and ".." followed as the kernel
// follows them, its nearest existing level), and the restore judges again
// each folder it writes through as it opens it. A descriptor lies on its file
// system's device (statx), and that device is followed down the storage it
// lies on, each place once, to the bottom:
//   - a block device to its whole disk and byte range (a partition's start and
//     size), and a device-mapper or RAID device (LVM, dm-crypt, md) to its
//     members (slaves);
//   - a loop device to its backing file (by the identity the loop driver
//     reports, which holds after a rename or delete; its offset and size
//     limit), or, where the backing is a device node, to the device it names;
//   - a file to the file system that holds it;
//   - a file system to its mounts' sources (ntfs-3g names its image), btrfs
//     to each of its devices (/sys/fs/btrfs/UUID/devices), an overlay to the
//     file systems of the upper and work folders its options name (it never
//     writes to its lower ones; one whose folders cannot be found lies on
//     anything), and, for
//     FUSE, to the processes that serve the connection (a process that holds
//     /dev/fuse serves the connection its fdinfo names, and where the kernel
//     does not say which, every FUSE mount) and to every file, device and
//     folder they hold open or map shared, and every mount below such a
//     folder in the server's mount table, each followed in turn.
// The scanned source is followed down as well: an image file on a FUSE file
// system stands also for every file and device its servers hold (it is held
// open for the judgement, so that a passthrough server holds the file below
// it), one on an overlay for the file of its path in each layer, each in
// turn. The destination lies on the scanned source when any place reached
// shares a byte with a place the scanned range reaches. What cannot be
// judged counts as on it: a FUSE file system none of whose servers is found
// (out of sight: another user's, another PID namespace's, hidden by hidepid)
// and more places than the walk follows. The mounts of other mount
// namespaces are found
// through their processes. Files held by FUSE servers are looked at only once
// the process is known to serve FUSE, without asking a network file system
// (AT_STATX_DONT_SYNC). /proc, /sys and /dev are read below a root folder that
// tests point at a fake tree. The walk and what it reads are in engine/guard/.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a scan reads: a block device node or a regular image file, and the
// bytes of it that hold the volume.
struct ScannedSource {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // 0: to the end
    // What the scan opened, when it has: that is judged, not what the path
    // names now (the image may have been renamed since).
    std::optional<struct stat> opened{};
};

class DestinationGuard {
public:
    explicit DestinationGuard(std::string root = "/");

    // Whether `path` (which need not exist yet: its nearest existing level
    // counts) lies on storage that shares a byte with a scanned source. A
    // file's path may be given too (a log): the file is then also storage
    // itself, so the scanned image or device, named directly, is on it.
    bool IsOnScannedSources(const std::vector<ScannedSource>& sources, const std::string& path) const;
    // The same for an open descriptor of any kind (O_PATH too).
    bool IsDescriptorOnScannedSources(const std::vector<ScannedSource>& sources, int fd) const;

    // A place in storage: a whole disk ("dev:sdb") or a file ("file:DEV:INODE"),
    // and a byte range of it.
    struct Place {
        std::string key;
        std::uint64_t start = 0;
        std::uint64_t length = UINT64_MAX;  // UINT64_MAX: to the end
    };
    // Where the device node or regular file `path` lies, down to the bottom of
    // the loop devices below it; false when it is neither.
    bool Locate(const std::string& path, Place& out) const;
    // The same for what fstat or stat said of it (`path` names a device
    // node that is not in sysfs, or is empty).
    bool Locate(const struct stat& st, const std::string& path, Place& out) const;

    // Whether the descriptor lies on a FUSE file system served through
    // folders its server holds (a passthrough such as bindfs), where a mount
    // made below such a folder at any time is reached too; also where no
    // server of it is found. Each of its folders then needs a judgement.
    bool IsServedThroughFolders(int fd) const;

private:
    class StorageWalk;
    bool LocateDevice(const std::string& name, Place& out, int depth = 0) const;
    // The block device numbered "major:minor".
    bool LocateDeviceNumber(const std::string& device, Place& out, int depth = 0) const;
    // A loop device's backing as a place (a file's whole range, or where the
    // device it names lies) and the loop's offset and size limit (0: none).
    bool LocateLoopBacking(const std::string& disk, Place& backing, std::uint64_t& offset,
                           std::uint64_t& sizeLimit, int depth) const;
    std::string m_root;
};

// The same on this machine's own /proc and /sys.
bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder);

struct DriveDescriptor_st;
// What a scan of `drive` reads: its disk-table disk in the range of its
// extent; without a disk-table entry, its own device node (/dev/NAME).
std::vector<ScannedSource> ScannedSourcesOf(const DriveDescriptor_st& drive);

// Whether `folder` lies on the drive a scan of `drive` reads.
bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard = DestinationGuard());

// The program's log is opened at start, before any drive is chosen. A scan
// of `drive` first closes it (g_pLogger keeps no file) when it lies on that
// drive, so that no line lands on the data being recovered; the log's path
// then, else empty.
std::string CloseProgramLogOnScannedDrive(const DriveDescriptor_st& drive,
                                          const DestinationGuard& guard = DestinationGuard());
