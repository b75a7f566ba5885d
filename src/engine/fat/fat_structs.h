// On-disk records of a FAT16 or FAT32 volume and the location records the
// reader passes around. Records hold the raw bytes; fields are decoded through
// LeBytes, never by casting onto the bytes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/le_bytes.h"
#include "platform/win_types.h"

// The partition's first sector, as read.
template <int Tag>
struct FATBootSectorBytes {
    std::array<std::uint8_t, 512> raw{};

    LeBytes Fields() const { return LeBytes(raw); }
    WORD BytesPerSector() const { return Fields().U16(0x0B); }
    BYTE SectorsPerCluster() const { return Fields().U8(0x0D); }
    WORD ReservedSectors() const { return Fields().U16(0x0E); }
    BYTE NumberOfFATs() const { return Fields().U8(0x10); }
    WORD RootEntryCount() const { return Fields().U16(0x11); }
    WORD TotalSectors16() const { return Fields().U16(0x13); }
    WORD SectorsPerFAT16() const { return Fields().U16(0x16); }
    DWORD TotalSectors32() const { return Fields().U32(0x20); }
    DWORD SectorsPerFAT32() const { return Fields().U32(0x24); }
    DWORD RootCluster() const { return Fields().U32(0x2C); }
    // FAT32: the sector that holds the backup of this one.
    WORD BackupBootSector() const { return Fields().U16(0x32); }
    // The volume's size in sectors: the 16-bit field, or the 32-bit one when it is 0.
    DWORD TotalSectors() const { return TotalSectors16() != 0 ? TotalSectors16() : TotalSectors32(); }
};

struct FAT16_PART_BOOT_SEC : FATBootSectorBytes<16> {};
struct FAT32_PART_BOOT_SEC : FATBootSectorBytes<32> {};

// One 32-byte directory slot: a short entry or a long-name part.
template <int Tag>
struct FATDirectoryEntryBytes {
    std::array<std::uint8_t, 32> raw{};

    LeBytes Fields() const { return LeBytes(raw); }
    BYTE FirstByte() const { return raw[0]; }
    BYTE Attributes() const { return raw[11]; }
    WORD CreationTime() const { return Fields().U16(14); }
    WORD CreationDate() const { return Fields().U16(16); }
    WORD LastAccessDate() const { return Fields().U16(18); }
    WORD ClusterHigh() const { return Fields().U16(20); }
    WORD LastWriteTime() const { return Fields().U16(22); }
    WORD LastWriteDate() const { return Fields().U16(24); }
    WORD ClusterLow() const { return Fields().U16(26); }
    DWORD FileSize() const { return Fields().U32(28); }
    bool IsDirectory() const { return (Attributes() & 0x10) != 0; }
};

struct FAT16_DIRECTORY_ENTRY : FATDirectoryEntryBytes<16> {};
struct FAT32_DIRECTORY_ENTRY : FATDirectoryEntryBytes<32> {};

// Where an entry's data lies. Sectors count from the partition's first sector;
// reads add the partition's byte offset, which the drive keeps in bytes.
template <class TCluster>
struct FATPacket {
    DWORD dwSectorCount = 0;   // sectors a read takes: the fixed root's size, else 0
    DWORD dwStartSector = 0;   // the fixed root's first sector, else the data area's (cluster 2)
    TCluster nStartCluster = 0;
    DWORD dwTotalSectors = 0;
    std::int64_t nPartitionStartSector = 0;
    DWORD dwFirstDataSector = 0;
};

struct FAT16_PACKET : FATPacket<std::uint16_t> {};
struct FAT32_PACKET : FATPacket<std::uint32_t> {};
