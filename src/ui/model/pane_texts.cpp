/*
 * Builds the display strings for a drive record: the tree item text, and the property column. Used
 * space there is total minus free, and each size is shown in MiB through the resource format.
 */
#include "ui/model/pane_texts.h"

#include <cwchar>

#include "engine/utilities.h"
#include "ui/ui_strings.h"

std::wstring DriveItemText(const DriveDescriptor_st& drive)
{
    return DriveFieldText(drive.szDeviceName) + L":  " + DriveFieldText(drive.szVolumeLabel);
}

std::wstring MegabyteText(std::uint64_t bytes)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, LoadResString(IDS_PANE_MEGABYTES).c_str(),
                  static_cast<double>(bytes) / 1048576.0);
    return buffer;
}

DrivePropertyValues DriveProperties(const DriveDescriptor_st& drive)
{
    DrivePropertyValues out;
    out.type = LoadResString(drive.bRemovable ? IDS_PANE_REMOVABLE_DISK : IDS_PANE_LOCAL_DISK);
    out.fileSystem = DriveFieldText(drive.szFileSystemName);
    out.used = MegabyteText(drive.ullTotalBytes - drive.ullFreeBytes);
    out.free = MegabyteText(drive.ullFreeBytes);
    out.capacity = MegabyteText(drive.ullTotalBytes);
    return out;
}
