#include "engine/inventory/drive_inventory.h"

#include "platform/system_files.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/inventory/boot_sector_probe.h"
#include "engine/inventory/volume_free_space.h"
#include "engine/logger.h"
#include "platform/byte_source.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace fs = std::filesystem;

struct DriveInventory::Device {
    std::string name;
    std::string parent;          // the disk the volume lies on (itself for a whole-device file system)
    std::uint64_t start = 0;     // 512-byte sectors from the start of the parent
    std::uint64_t sectors = 0;   // 512-byte sectors
    std::string devNumber;       // "major:minor"
    bool readOnly = false;
    std::string type, version, label, uuid;
    DWORD bootSectorError = 0;  // the boot sector could not be read: no file system known
};

namespace {

// sda2 before sda10: runs of digits compare by value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The first mount point of the device "major:minor", or empty.
std::string FindMountPoint(const std::string& root, const std::string& devNumber)
{
    if (devNumber.empty())
        return std::string();
    for (const MountEntry& m : ReadMountInfo(fs::path(root) / "proc/self/mountinfo"))
        if (m.device == devNumber)
            return m.point;
    return std::string();
}

DWORD FlagsFor(const std::wstring& fileSystem, bool readOnly)
{
    DWORD flags;
    if (fileSystem == L"NTFS")
        flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS |
                FILE_NAMED_STREAMS;
    else if (fileSystem == L"FAT" || fileSystem == L"FAT32" || fileSystem == L"FAT12" || fileSystem == L"exFAT")
        flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    else
        flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
    if (readOnly)
        flags |= FILE_READ_ONLY_VOLUME;
    return flags;
}

// Root that is refused a disk (a container's device rules, a security
// module) is told the system's reason alone: becoming root is no answer.
void LogOpenFailure(const std::string& path, int err, bool asRoot)
{
    FW_LOG(LOG_ERR, L"%s cannot be opened: %s%s", WideFromUtf8(path).c_str(), WideFromUtf8(std::strerror(err)).c_str(),
           (err == EACCES || err == EPERM) && !asRoot ? L" (reading disks needs root)" : L"");
}

// Whether the partition `sys` lies wholly on its disk: the kernel cuts a
// partition at the disk's end when it reads the table, so one that reaches
// past it is left from another medium (a loop device attached anew, a
// stick written with an image of a larger disk).
bool LiesOnItsDisk(const fs::path& sys, const fs::path& disk)
{
    const std::uint64_t start = ReadSysNumber(sys / "start");
    const std::uint64_t size = ReadSysNumber(sys / "size");
    const std::uint64_t diskSize = ReadSysNumber(disk / "size");
    return start < diskSize && size <= diskSize - start;
}

// The path of the running program, for the commands the root message shows.
std::wstring ProgramPath()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec || exe.empty() ? L"fennoway" : WideFromUtf8(exe.string());
}

std::string Value(blkid_probe probe, const char* name)
{
    const char* data = nullptr;
    if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || !data)
        return std::string();
    return data;
}

}  // namespace

DWORD ProbeVolume(const std::string& path, std::uint64_t offset, std::uint64_t length, VolumeProbe& out)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        LogOpenFailure(path, err, ::geteuid() == 0);
        return Win32FromErrno(err);
    }
    DWORD code = ProbeVolumeAt(fd, offset, length, out);
    ::close(fd);
    return code;
}

DWORD ProbeVolumeAt(int fd, std::uint64_t offset, std::uint64_t length, VolumeProbe& out)
{
    bool found = false;
    bool readFailed = false;
    if (blkid_probe probe = blkid_new_probe()) {
        if (blkid_probe_set_device(probe, fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(length)) ==
            0) {
            blkid_probe_enable_superblocks(probe, 1);
            blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE |
                                                         BLKID_SUBLKS_VERSION | BLKID_SUBLKS_USAGE);
            const int rc = blkid_do_safeprobe(probe);
            // Negative: the probe could not finish (-errno of a failed read),
            // apart from -2, more than one file system found.
            readFailed = rc < 0 && rc != -2;
            if (rc == 0) {
                out.type = Value(probe, "TYPE");
                out.version = Value(probe, "VERSION");
                out.label = Value(probe, "LABEL");
                out.uuid = Value(probe, "UUID");
                // Swap, RAID, LVM and crypto members hold no file system to list.
                found = !out.type.empty() && Value(probe, "USAGE") == "filesystem" && out.type != "swap";
            }
        }
        blkid_free_probe(probe);
    }
    if (readFailed) {
        // One bad sector among the places libblkid looks at must not hide
        // the volume: its own boot sector says what it is.
        DWORD code = ProbeBootSector(fd, offset, length, out);
        FW_LOG(LOG_WRN, L"libblkid could not read the volume at %d; its boot sector %s", static_cast<std::int64_t>(offset),
               code == 0                  ? WideFromUtf8(out.type + " " + out.version).c_str()
               : code == ERROR_BAD_FORMAT ? L"names no file system we read"
                                          : L"could not be read either");
        return code;
    }
    return found ? 0 : ERROR_BAD_FORMAT;
}

DriveInventory::DriveInventory(std::string root, DeviceOpener open, std::optional<bool> asRoot)
    : m_root(std::move(root)), m_open(std::move(open)), m_bAsRoot(asRoot.value_or(::geteuid() == 0))
{
}

int DriveInventory::OpenDevice(const std::string& path) const
{
    return m_open ? m_open(path) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool DriveInventory::UdevSaysNoFileSystem(const std::string& devNumber) const
{
    if (devNumber.empty())
        return false;
    std::ifstream in(fs::path(m_root) / "run/udev/data" / ("b" + devNumber));
    if (!in)
        return false;  // no record: it may well hold one
    std::string line;
    for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
        if (line == "E:ID_FS_USAGE=filesystem")
            return false;
    }
    return true;
}

std::string DriveInventory::SysBlock(const std::string& name) const
{
    return (fs::path(m_root) / "sys/class/block" / name).string();
}

std::wstring DriveInventory::FileSystemName(const std::string& type, const std::string& version)
{
    if (type == "vfat" || type == "msdos") {
        if (version == "FAT32")
            return L"FAT32";
        if (version == "FAT12")
            return L"FAT12";
        return L"FAT";
    }
    if (type == "ntfs")
        return L"NTFS";
    if (type == "exfat")
        return L"exFAT";
    return WideFromUtf8(type);
}

DWORD DriveInventory::SerialFromUuid(const std::string& uuid)
{
    DWORD serial = 0;
    int digits = 0;
    for (auto it = uuid.rbegin(); it != uuid.rend() && digits < 8; ++it) {
        if (!std::isxdigit(static_cast<unsigned char>(*it)))
            continue;
        DWORD value = std::isdigit(static_cast<unsigned char>(*it)) ? *it - '0' : (std::tolower(*it) - 'a' + 10);
        serial |= value << (4 * digits);
        ++digits;
    }
    return serial;
}

DriveInventory::Seen DriveInventory::Inspect(const std::string& name, Device& out) const
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return Seen::NotAVolume;
    std::error_code ec;
    fs::path sys = SysBlock(name);
    if (!fs::exists(sys, ec))
        return Seen::NotAVolume;
    fs::path real = fs::canonical(sys, ec);
    if (ec)
        real = sys;
    out = Device{};
    out.name = name;
    out.sectors = ReadSysNumber(sys / "size");
    if (out.sectors == 0)  // no medium
        return Seen::NotAVolume;
    if (ReadSysNumber(sys / "hidden") == 1)
        return Seen::NotAVolume;
    // A member of LVM, RAID or an encrypted mapping in use shows its users here.
    if (fs::exists(sys / "holders", ec) && !fs::is_empty(sys / "holders", ec))
        return Seen::NotAVolume;
    bool partition = fs::exists(sys / "partition", ec);
    if (partition && !LiesOnItsDisk(sys, real.parent_path()))
        return Seen::NotAVolume;
    if (!partition) {
        // A partitioned disk is listed through its partitions; where none of
        // them lies on it, by its own file system.
        for (const auto& child : fs::directory_iterator(real, ec)) {
            if (fs::exists(child.path() / "partition", ec) && LiesOnItsDisk(child.path(), real))
                return Seen::NotAVolume;
        }
    }
    out.parent = partition ? real.parent_path().filename().string() : name;
    out.start = partition ? ReadSysNumber(sys / "start") : 0;
    out.devNumber = ReadSysLine(sys / "dev");
    out.readOnly = ReadSysNumber(sys / "ro") == 1;

    const std::string path = (fs::path(m_root) / "dev" / out.parent).string();
    int fd = OpenDevice(path);
    if (fd < 0) {
        int err = errno;
        LogOpenFailure(path, err, m_bAsRoot);
        // Without root every disk says EACCES; udev, when it keeps a record,
        // tells whether a file system was behind it.
        return (err == EACCES || err == EPERM) && !UdevSaysNoFileSystem(out.devNumber) ? Seen::Denied
                                                                                        : Seen::NotAVolume;
    }
    VolumeProbe probe;
    DWORD code = ProbeVolumeAt(fd, out.start * 512, out.sectors * 512, probe);
    ::close(fd);
    if (code == ERROR_BAD_FORMAT)
        return Seen::Opened;
    if (code != 0) {
        // A boot sector that cannot be read (a bad sector, no backup to take
        // its place) leaves the file system unknown; the drive is listed all
        // the same, and its scan says that the volume could not be read.
        out.bootSectorError = code;
        return Seen::Volume;
    }
    out.type = probe.type;
    out.version = probe.version;
    out.label = probe.label;
    out.uuid = probe.uuid;
    return Seen::Volume;
}

bool DriveInventory::Describe(const std::string& name, DriveDescriptor_st& out) const
{
    Device device;
    return Inspect(name, device) == Seen::Volume && Fill(device, out, true);
}

bool DriveInventory::Fill(const Device& device, DriveDescriptor_st& out, bool readSpace) const
{
    const std::string& name = device.name;
    out = DriveDescriptor_st{};
    SetDriveField(out.szDeviceName, WideFromUtf8(name));
    std::wstring fileSystem = FileSystemName(device.type, device.version);
    SetDriveField(out.szFileSystemName, fileSystem);
    out.bRemovable = IsRemovableDrive(name);
    std::wstring label = WideFromUtf8(device.label);
    if (label.empty())
        label = out.bRemovable ? L"Removable Disk" : L"Local Disk";
    SetDriveField(out.szVolumeLabel, label);
    out.dwSerialNumber = SerialFromUuid(device.uuid);
    out.dwMaxComponentLength = 255;
    out.dwFileSystemFlags = FlagsFor(fileSystem, device.readOnly);
    out.diskExtent.DiskNumber = 0;
    out.diskExtent.StartingOffset = device.start * 512;
    out.diskExtent.ExtentLength = device.sectors * 512;
    out.dwBootSectorError = device.bootSectorError;
    // The FAT readers compare entry sizes against the total: never leave it 0.
    out.ullTotalBytes = device.sectors * 512;
    out.ullFreeBytes = 0;
    std::string mountPoint = FindMountPoint(m_root, device.devNumber);
    struct statvfs info;
    if (!mountPoint.empty() && ::statvfs((fs::path(m_root) / fs::path(mountPoint).relative_path()).c_str(), &info) == 0 &&
        info.f_blocks > 0) {
        out.ullTotalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
        out.ullFreeBytes = static_cast<std::uint64_t>(info.f_bfree) * info.f_frsize;
    } else if (readSpace) {
        // Not mounted: no driver keeps the count, so read it from the volume.
        DWORD error = 0;
        auto disk = FileByteSource::FromDescriptor(OpenDevice((fs::path(m_root) / "dev" / device.parent).string()), error);
        VolumeSpace space;
        if (disk && UnmountedVolumeSpace(*disk, device.start * 512, device.sectors * 512, fileSystem, space) == 0 &&
            space.totalBytes > 0) {
            out.ullTotalBytes = space.totalBytes;
            out.ullFreeBytes = space.freeBytes;
        }
    }
    return true;
}

std::vector<DriveDescriptor_st> DriveInventory::ListDrives(std::vector<DiskTableEntry>* disks)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(m_root) / "sys/class/block", ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);

    std::vector<DriveDescriptor_st> records;
    std::map<std::string, DWORD> diskNumbers;
    std::vector<DiskTableEntry> table;
    bool anyOpened = false, anyDenied = false;
    for (const std::string& name : names) {
        Device device;
        DriveDescriptor_st record;
        Seen seen = Inspect(name, device);
        anyDenied = anyDenied || seen == Seen::Denied;
        anyOpened = anyOpened || seen == Seen::Opened || seen == Seen::Volume;
        if (seen != Seen::Volume || !Fill(device, record, true))
            continue;
        auto [it, added] = diskNumbers.emplace(device.parent, static_cast<DWORD>(table.size()));
        if (added)
            table.push_back(DiskTableEntry{(fs::path(m_root) / "dev" / device.parent).string(),
                                           ReadSysNumber(fs::path(SysBlock(device.parent)) / "size") * 512});
        record.diskExtent.DiskNumber = it->second;
        records.push_back(record);
    }
    if (disks)
        *disks = std::move(table);
    m_bNeedsRoot = anyDenied && !anyOpened && !m_bAsRoot;
    return records;
}

const wchar_t* DriveInventory::RootNeededText()
{
    return L"No disk could be opened for reading: permission denied. Reading disks needs root.\n"
           L"\n"
           L"Start the program as root with sudo, and let root use your display, either with\n"
           L"    xhost +si:localuser:root\n"
           L"    sudo %s\n"
           L"or by handing root your display settings:\n"
           L"    sudo -E %s\n"
           L"    pkexec env DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY %s";
}

std::wstring DriveInventory::NeedsRootMessage() const
{
    if (!m_bNeedsRoot)
        return std::wstring();
    const std::wstring program = ProgramPath();
    return fmt::sprintf(std::wstring_view(RootNeededText()), program, program, program);
}

std::vector<DriveDescriptor_st> DriveInventory::FillDriveList()
{
    std::vector<DiskTableEntry> disks;
    std::vector<DriveDescriptor_st> records = ListDrives(&disks);
    DiskTable::Instance().Assign(std::move(disks));
    return records;
}

BOOL DriveInventory::IsRemovableDrive(const std::string& name) const
{
    std::error_code ec;
    fs::path sys = SysBlock(name);
    fs::path real = fs::canonical(sys, ec);
    if (ec)
        real = sys;
    bool partition = fs::exists(sys / "partition", ec);
    fs::path disk = partition ? real.parent_path() : real;
    std::string diskName = disk.filename().string();
    // SCSI type 5 is a CD/DVD drive.
    if (diskName.rfind("sr", 0) == 0 || ReadSysLine(disk / "device/type") == "5")
        return FALSE;
    if (ReadSysNumber(disk / "removable") == 1)
        return TRUE;
    for (const auto& part : disk) {
        if (part.string().rfind("usb", 0) == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL DriveInventory::IsSameVolume(const DriveDescriptor_st& record) const
{
    // Sizes play no part: the free space is not read.
    Device device;
    DriveDescriptor_st now;
    if (Inspect(DeviceNameOf(record), device) != Seen::Volume || !Fill(device, now, false))
        return FALSE;
    return DriveFieldText(now.szFileSystemName) == DriveFieldText(record.szFileSystemName) &&
           now.dwSerialNumber == record.dwSerialNumber && now.dwMaxComponentLength == record.dwMaxComponentLength &&
           now.dwFileSystemFlags == record.dwFileSystemFlags;
}

std::string DeviceNameOf(const DriveDescriptor_st& record)
{
    return Utf8FromWide(DriveFieldText(record.szDeviceName));
}

BOOL IsRemovableDrive(const std::wstring& deviceName)
{
    return DriveInventory().IsRemovableDrive(Utf8FromWide(deviceName));
}

BOOL IsSameVolume(const DriveDescriptor_st& record)
{
    return DriveInventory().IsSameVolume(record);
}
