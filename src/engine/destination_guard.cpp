#include "engine/destination_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/drive_record.h"
#include "engine/guard/storage_keys.h"
#include "engine/guard/storage_walk.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "platform/folder_walk.h"
#include "platform/text.h"

using namespace guard;

DestinationGuard::DestinationGuard(std::string root) : m_root(root.empty() ? std::string(1, '/') : std::move(root))
{
}

std::vector<DestinationGuard::Place> DestinationGuard::ScannedPlaces(const std::vector<ScannedSource>& sources) const
{
    std::vector<Place> places;
    for (const ScannedSource& source : sources) {
        Place scanned;
        if (!(source.opened ? Locate(*source.opened, source.path, scanned) : Locate(source.path, scanned)))
            continue;
        scanned.start = Add(scanned.start, source.offset);
        if (scanned.length != kToEnd)
            scanned.length = source.offset < scanned.length ? scanned.length - source.offset : 0;
        if (source.length != 0)
            scanned.length = std::min(scanned.length, source.length);
        places.push_back(scanned);
    }
    return places;
}

bool DestinationGuard::IsDescriptorOnScannedSources(const std::vector<ScannedSource>& sources, int fd) const
{
    return fd >= 0 && StorageWalk(*this, ScannedPlaces(sources)).FromDescriptor(fd);
}

bool DestinationGuard::IsOnScannedSources(const std::vector<ScannedSource>& sources, const std::string& path) const
{
    if (path.empty())
        return false;
    // What the restore would reach: the path walked as it walks it.
    const int fd = OpenNearestLevel(path);
    const bool on = IsDescriptorOnScannedSources(sources, fd);
    if (fd >= 0)
        ::close(fd);
    return on;
}

bool DestinationGuard::IsOnScannedSource(const ScannedSource& source, const std::string& path) const
{
    return IsOnScannedSources({source}, path);
}

bool DestinationGuard::IsFileSystemOnScannedSource(const ScannedSource& source, const std::string& device) const
{
    dev_t number = 0;
    return ParseDeviceNumber(device, number) && StorageWalk(*this, ScannedPlaces({source})).FromFileSystem(number);
}

bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder)
{
    return DestinationGuard().IsOnScannedSource(source, folder);
}

bool DescriptorOnScannedSource(const ScannedSource& source, int fd)
{
    return DestinationGuard().IsDescriptorOnScannedSources({source}, fd);
}

std::vector<ScannedSource> ScannedSourcesOf(const DriveDescriptor_st& drive)
{
    std::vector<ScannedSource> sources;
    const DISK_EXTENT& extent = drive.diskExtent;
    DiskTableEntry disk;
    bool image = false;
    if (DiskTable::Instance().Get(extent.DiskNumber, disk)) {
        sources.push_back(ScannedSource{disk.path, extent.StartingOffset, extent.ExtentLength, disk.opened});
        struct stat st {};
        image = disk.opened ? S_ISREG(disk.opened->st_mode)
                            : ::stat(disk.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // An image's drive is named for the file, which is no device of this machine.
    const std::string name = Utf8FromWide(DriveFieldText(drive.szDeviceName));
    if (!image && !name.empty())
        sources.push_back(ScannedSource{"/dev/" + name, 0, 0});
    return sources;
}

bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard)
{
    return guard.IsOnScannedSources(ScannedSourcesOf(drive), folder);
}

bool DescriptorOnScannedDrive(const DriveDescriptor_st& drive, int fd, const DestinationGuard& guard)
{
    return guard.IsDescriptorOnScannedSources(ScannedSourcesOf(drive), fd);
}

std::string CloseProgramLogOnScannedDrive(const DriveDescriptor_st& drive, const DestinationGuard& guard)
{
    if (!g_pLogger)
        return std::string();
    const std::string path = g_pLogger->Path();
    if (path.empty() || !DestinationOnScannedDrive(drive, path, guard))
        return std::string();
    g_pLogger->Close();
    return path;
}

bool DestinationGuard::IsServedThroughFolders(int fd) const
{
    return fd >= 0 && StorageWalk(*this, {}).ServedThroughFolders(fd);
}
