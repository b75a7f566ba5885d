#include "engine/destination_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/drive_record.h"
#include "engine/guard/storage_walk.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "platform/folder_walk.h"
#include "platform/text.h"

DestinationGuard::DestinationGuard(std::string root) : m_root(root.empty() ? std::string(1, '/') : std::move(root))
{
}

bool DestinationGuard::IsDescriptorOnScannedSources(const std::vector<ScannedSource>& sources, int fd) const
{
    return fd >= 0 && StorageWalk(*this, sources).FromDescriptor(fd);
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

bool DestinationOnScannedSource(const ScannedSource& source, const std::string& folder)
{
    return DestinationGuard().IsOnScannedSources({source}, folder);
}

std::vector<ScannedSource> ScannedSourcesOf(const DriveDescriptor_st& drive)
{
    // The scan reads its disk in the range of the extent, and only that: the
    // drive's name may be the whole disk's (fennoway-scan names it for the
    // device or image it was given), which would count bytes the scan never reads.
    const DISK_EXTENT& extent = drive.diskExtent;
    DiskTableEntry disk;
    if (DiskTable::Instance().Get(extent.DiskNumber, disk))
        return {ScannedSource{disk.path, extent.StartingOffset, extent.ExtentLength, disk.opened}};
    // Without its disk, the drive's own device node.
    const std::string name = Utf8FromWide(DriveFieldText(drive.szDeviceName));
    if (name.empty())
        return {};
    return {ScannedSource{"/dev/" + name, 0, 0}};
}

bool DestinationOnScannedDrive(const DriveDescriptor_st& drive, const std::string& folder,
                               const DestinationGuard& guard)
{
    return guard.IsOnScannedSources(ScannedSourcesOf(drive), folder);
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
