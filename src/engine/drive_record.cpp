/*
 * Keeps the selected drive's index and current record, and reads the selected record's total size,
 * giving 0 for any index outside the drive list.
 */
#include "engine/drive_record.h"

#include <type_traits>

static_assert(std::is_trivially_copyable_v<DriveDescriptor_st>, "the drive record is copied whole");

int g_nSelectedDrive = 0;
DriveDescriptor_st g_CurrentDrive{};

std::uint64_t GetSelectedDriveTotalBytes()
{
    if (g_nSelectedDrive < 0 || static_cast<std::size_t>(g_nSelectedDrive) >= g_DriveDescriptors.size())
        return 0;
    return g_DriveDescriptors[static_cast<std::size_t>(g_nSelectedDrive)].ullTotalBytes;
}
