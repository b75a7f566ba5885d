// Where a device node or a file lies, down to the bottom: a partition on its
// whole disk and byte range (sysfs counts in 512-byte units), a loop device
// on a range of its backing file, or of the device a backing node names.
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/destination_guard.h"
#include "engine/guard/file_facts.h"
#include "engine/guard/storage_keys.h"
#include "platform/system_files.h"

namespace fs = std::filesystem;
using namespace guard;

namespace {

constexpr std::uint64_t kSector = 512;
// Loop devices stacked on loop devices, followed at most.
constexpr int kMaxLoopDepth = 16;
// Entries of /sys/block and /dev looked at, at most.
constexpr std::size_t kMaxDevEntries = 16384;

}  // namespace

bool DestinationGuard::LocateDevice(const std::string& name, Place& out, int depth) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const fs::path sysBlock = fs::path(m_root) / "sys/block";
    std::error_code ec;
    std::string disk;
    std::uint64_t start = 0;
    std::uint64_t length = kToEnd;
    if (fs::exists(sysBlock / name, ec)) {
        disk = name;
    } else {
        // A partition: /sys/block/DISK/NAME holds its start and size.
        ForEachEntry(sysBlock, kMaxDevEntries, [&](const fs::path& entry) {
            const fs::path part = entry / name;
            std::error_code partEc;
            if (disk.empty() && fs::exists(part / "partition", partEc)) {
                disk = entry.filename().string();
                start = Multiply(ReadSysNumber(part / "start", 0), kSector);
                length = Multiply(ReadSysNumber(part / "size", kToEnd), kSector);
            }
        });
    }
    if (disk.empty()) {
        out = Place{"dev:" + name, 0, kToEnd};  // unknown to sysfs: the device alone
        return true;
    }
    // A loop device stands for a range of its backing.
    Place backing;
    std::uint64_t offset = 0, sizeLimit = 0;
    if (LocateLoopBacking(disk, backing, offset, sizeLimit, depth)) {
        std::uint64_t loopLength =
            backing.length == kToEnd ? kToEnd : backing.length - std::min(offset, backing.length);
        if (sizeLimit != 0)
            loopLength = std::min(loopLength, sizeLimit);
        if (loopLength != kToEnd)
            length = start < loopLength ? std::min(length, loopLength - start) : 0;
        out = Place{backing.key, Add(Add(backing.start, offset), start), length};
        return true;
    }
    out = Place{"dev:" + disk, start, length};
    return true;
}
bool DestinationGuard::LocateLoopBacking(const std::string& disk, Place& backing, std::uint64_t& offset,
                                         std::uint64_t& sizeLimit, int depth) const
{
    const fs::path loop = fs::path(m_root) / "sys/block" / disk / "loop";
    std::error_code ec;
    if (!fs::is_directory(loop, ec))
        return false;  // not a loop device: no node is opened
    std::string path = ReadSysLine(loop / "backing_file");
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    struct stat st {};
    const bool named = !path.empty() && ::stat(path.c_str(), &st) == 0;
    // A backing device node: the device it names, which may be a loop device itself.
    auto device = [&](dev_t number) {
        return depth < kMaxLoopDepth && LocateDeviceNumber(DeviceNumberText(number), backing, depth + 1);
    };

    // The driver knows the backing by identity, which holds after it was
    // renamed or deleted; its path in sysfs is only what it is called now.
    const std::string number = ReadSysLine(fs::path(m_root) / "sys/block" / disk / "dev");
    const int fd = number.empty() ? -1 : ::open((fs::path(m_root) / "dev" / disk).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat node {};
        loop_info64 info{};
        const bool known = ::fstat(fd, &node) == 0 && S_ISBLK(node.st_mode) &&
                           DeviceNumberText(node.st_rdev) == number && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        if (known) {
            // The driver's device number is the kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
            const std::uint64_t d = info.lo_device;
            const dev_t holder = makedev(static_cast<unsigned>((d >> 8) & 0xfff),
                                         static_cast<unsigned>((d & 0xff) | ((d >> 12) & 0xfff00)));
            offset = info.lo_offset;
            sizeLimit = info.lo_sizelimit;
            auto isBacking = [&](const struct stat& s) { return s.st_dev == holder && s.st_ino == info.lo_inode; };
            if (named && isBacking(st) && S_ISBLK(st.st_mode))
                return device(st.st_rdev);
            if (named && isBacking(st)) {
                backing = Place{FileKey(holder, info.lo_inode), 0, kToEnd};
                return true;
            }
            // Not the file or node of that path (renamed, deleted or replaced since):
            // a node is found in /dev by its identity, a file stands for itself.
            struct stat devFolder {};
            const fs::path dev = fs::path(m_root) / "dev";
            bool found = false;
            if (::stat(dev.c_str(), &devFolder) == 0 && devFolder.st_dev == holder) {
                ForEachEntry(dev, kMaxDevEntries, [&](const fs::path& entry) {
                    struct stat s {};
                    if (!found && ::lstat(entry.c_str(), &s) == 0 && S_ISBLK(s.st_mode) && isBacking(s))
                        found = device(s.st_rdev);
                });
            }
            if (!found)
                backing = Place{FileKey(holder, info.lo_inode), 0, kToEnd};
            return true;
        }
    }
    if (!named || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        return false;
    offset = ReadSysNumber(loop / "offset", 0);
    sizeLimit = ReadSysNumber(loop / "sizelimit", 0);
    if (S_ISBLK(st.st_mode))
        return device(st.st_rdev);
    backing = Place{FileKey(st.st_dev, st.st_ino), 0, kToEnd};
    return true;
}

bool DestinationGuard::LocateDeviceNumber(const std::string& device, Place& out, int depth) const
{
    std::error_code ec;
    const fs::path link = fs::read_symlink(fs::path(m_root) / "sys/dev/block" / device, ec);
    return !ec && LocateDevice(link.filename().string(), out, depth);
}

bool DestinationGuard::Locate(const std::string& path, Place& out) const
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return Locate(st, path, out);
    // Not on this machine (a fake tree's device): its name is enough.
    if (path.starts_with("/dev/"))
        return LocateDevice(fs::path(path).filename().string(), out);
    return false;
}

bool DestinationGuard::Locate(const struct stat& st, const std::string& path, Place& out) const
{
    if (S_ISREG(st.st_mode)) {
        out = Place{FileKey(st.st_dev, st.st_ino), 0, kToEnd};
        return true;
    }
    if (!S_ISBLK(st.st_mode))
        return false;
    if (LocateDeviceNumber(DeviceNumberText(st.st_rdev), out))
        return true;
    if (path.empty())
        return false;
    // The kernel's name of the node (/dev/disk/by-id/... and /dev/mapper/... are links).
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return LocateDevice(ec ? fs::path(path).filename().string() : real.filename().string(), out);
}

