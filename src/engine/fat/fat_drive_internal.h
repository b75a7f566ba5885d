// For the files that define CFATDriveTemplate's members, each by its job
// (fat_drive_template.cpp, fat_table_load.cpp, fat_chains.cpp,
// fat_busy_clusters.cpp, fat_directory_reads.cpp, fat_folder_expansion.cpp,
// fat_restore.cpp): the definition prefix, the helpers they share, and the
// explicit instantiation of a file's members for FAT16 and FAT32. The class
// itself is instantiated in fat_drive_template.cpp (with its vtable); every
// other file instantiates the members it defines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/fat/fat_drive_template.h"

#define FAT_DRIVE_TEMPLATE \
    template <class TBootSec, class TFolder, class TDisplay, class TFile, class TPacket, class TCluster, class TDirEntry>
#define FAT_DRIVE CFATDriveTemplate<TBootSec, TFolder, TDisplay, TFile, TPacket, TCluster, TDirEntry>

using FatDriveTemplate16 = CFATDriveTemplate<FAT16_PART_BOOT_SEC, FAT16FolderEntry, FAT16DisplayEntry, FAT16FileEntry,
                                             FAT16_PACKET, unsigned short, FAT16_DIRECTORY_ENTRY>;
using FatDriveTemplate32 = CFATDriveTemplate<FAT32_PART_BOOT_SEC, FAT32FolderEntry, FAT32DisplayEntry, FAT32FileEntry,
                                             FAT32_PACKET, std::uint32_t, FAT32_DIRECTORY_ENTRY>;
// Expands MEMBERS(Drive) for both: MEMBERS lists `template ... Drive::Member(...);`.
#define FAT_DRIVE_FOR_BOTH(MEMBERS) MEMBERS(FatDriveTemplate16) MEMBERS(FatDriveTemplate32)

namespace fat_drive {

// A stop poll is a round trip to the window's thread and costs far more than
// examining a slot: large directories ask once every so many slots.
constexpr std::size_t kSlotsPerStopPoll = 256;

// The 11 name bytes of a directory slot.
inline std::span<const std::uint8_t, 11> NameBytes(const std::array<std::uint8_t, 32>& raw)
{
    return std::span<const std::uint8_t, 11>(raw.data(), 11);
}

// Calls fn(first index, last index) for each run of consecutive cluster numbers, in order.
template <class TCluster, class Fn>
void ForEachRun(std::span<const TCluster> clusters, Fn&& fn)
{
    for (std::size_t i = 0; i < clusters.size();) {
        std::size_t j = i;
        while (j + 1 < clusters.size() && DWORD(clusters[j + 1]) == DWORD(clusters[j]) + 1)
            ++j;
        if (!fn(i, j))
            return;
        i = j + 1;
    }
}

// Whether a piecewise read of a directory got nothing: every slot is marked unreadable.
inline bool NothingRead(const std::vector<bool>& unreadable)
{
    return !unreadable.empty() && std::find(unreadable.begin(), unreadable.end(), false) == unreadable.end();
}

}  // namespace fat_drive
