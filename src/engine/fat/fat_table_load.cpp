// Loading the first FAT into memory; a sector it cannot give is taken from
// a further copy.
#include "engine/fat/fat_drive_internal.h"

#include <algorithm>
#include <new>

#include "engine/logger.h"
#include "platform/win_error.h"

// Reads the part of the first FAT that describes the clusters lying on the
// disk (a cluster that begins on it counts): memory and reads follow the
// disk, not what the boot sector claims. The FAT lies before the data area,
// so that part lies on the disk too.
FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::LoadFAT(std::uint64_t position)
{
    m_pFAT.clear();
    const std::uint64_t diskEnd = m_hDrive->Size();
    const std::uint64_t dataStart =
        static_cast<std::uint64_t>(m_nPartitionOffset) + std::uint64_t(m_nDataStartSector) * m_BootSector.BytesPerSector();
    const std::uint64_t onDisk = dataStart < diskEnd ? (diskEnd - dataStart + m_nClusterSize - 1) / m_nClusterSize : 0;
    m_nFATSize = std::min(m_nEntryCount, onDisk + 2) * kEntryWidth;
    // With no cluster on the disk only a fixed root is left to read, and
    // only of a disk that holds the whole table.
    if (position + (onDisk ? m_nFATSize : m_nEntryCount * kEntryWidth) > diskEnd)
        return ERROR_READ_FAULT;  // the table lies past the end of the disk
    try {
        m_pFAT.resize(m_nFATSize / kEntryWidth);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(m_nFATSize, 1u << 20));
    std::uint64_t done = 0;
    std::size_t index = 0;
    while (done < m_nFATSize) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_nFATSize - done));
        if (DWORD code = ReadFatPiece(position, done, std::span<std::uint8_t>(chunk.data(), n)); code != 0) {
            m_pFAT.clear();
            return code;
        }
        for (std::size_t i = 0; i + kEntryWidth <= n; i += kEntryWidth) {
            DWORD v = chunk[i] | (DWORD(chunk[i + 1]) << 8);
            if constexpr (kFat32)
                v |= (DWORD(chunk[i + 2]) << 16) | (DWORD(chunk[i + 3]) << 24);
            m_pFAT[index++] = static_cast<TCluster>(v);
        }
        done += n;
    }
    m_FreeClusters.clear();
    for (std::size_t c = 2; c < m_pFAT.size(); ++c) {
        if (m_pFAT[c] == 0)
            m_FreeClusters.push_back(static_cast<TCluster>(c));
    }
    return 0;
}

FAT_DRIVE_TEMPLATE
DWORD FAT_DRIVE::ReadFatPiece(std::uint64_t position, std::uint64_t at, std::span<std::uint8_t> out)
{
    DWORD code = m_hDrive->Read(position + at, out);
    if (code == 0)
        return 0;
    // The volume keeps further copies of its FAT: a sector that cannot be read
    // in the first is taken from the next copy that reads.
    const std::uint64_t bps = m_BootSector.BytesPerSector();
    const std::uint64_t copyBytes =
        std::uint64_t(kFat32 ? m_BootSector.SectorsPerFAT32() : m_BootSector.SectorsPerFAT16()) * bps;
    const unsigned copies = m_BootSector.NumberOfFATs();
    const std::uint64_t volume = static_cast<std::uint64_t>(m_nPartitionOffset);
    for (std::size_t off = 0; off < out.size(); off += bps) {
        const std::span<std::uint8_t> sector = out.subspan(off, std::min<std::size_t>(bps, out.size() - off));
        bool read = false;
        for (unsigned copy = 0; copy < copies && !read; ++copy) {
            const std::uint64_t where = position + copy * copyBytes + at + off;
            code = m_hDrive->Read(where, sector);
            read = code == 0;
            if (read)
                continue;
            FW_LOG(LOG_ERR, L"FAT copy %u: the sector at byte %llu of the volume cannot be read: %d", copy + 1,
                   static_cast<unsigned long long>(where - volume), (int)code);
            // Each try of a bad sector may cost the drive seconds: a stop
            // asked for meanwhile ends the load before the next.
            if (StopRequested(m_notify))
                return code;
        }
        if (!read)
            return code != 0 ? code : DWORD(ERROR_READ_FAULT);
    }
    return 0;
}

#define FAT_DRIVE_MEMBERS(Drive) \
    template DWORD Drive::LoadFAT(std::uint64_t); \
    template DWORD Drive::ReadFatPiece(std::uint64_t, std::uint64_t, std::span<std::uint8_t>);
FAT_DRIVE_FOR_BOTH(FAT_DRIVE_MEMBERS)
