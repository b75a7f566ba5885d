// Texts the panes build from drive records: no toolkit here.
#pragma once

#include <cstdint>
#include <string>

#include "engine/drive_record.h"

// The drive tree item: device name, a colon, two blanks and the label.
std::wstring DriveItemText(const DriveDescriptor_st& drive);
// A byte count in MiB, "%.2f MB".
std::wstring MegabyteText(std::uint64_t bytes);
// The drive properties' value column: type, file system, used, free, capacity.
struct DrivePropertyValues {
    std::wstring type, fileSystem, used, free, capacity;
};
DrivePropertyValues DriveProperties(const DriveDescriptor_st& drive);
