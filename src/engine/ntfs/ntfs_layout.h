// Offsets, types and flags of the NTFS on-disk structures the reader uses.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace ntfs {

// Update-sequence blocks are this long whatever the sector size.
constexpr DWORD kFixupBlockSize = 512;
// Records 0 to 23 are the file system's own (16 to 23 kept free); from 24
// on stand the files of $Extend and then user files (from 27 on for Windows XP).
constexpr DWORD kFirstUserRecord = 24;
constexpr DWORD kRootRecord = 5;
// $Extend: the folder of the file system's later files ($Quota, $ObjId, ...).
constexpr DWORD kExtendRecord = 11;

// FILE record header.
constexpr std::size_t kRecSignature = 0x00;
constexpr std::size_t kRecUsaOffset = 0x04;
constexpr std::size_t kRecUsaCount = 0x06;
constexpr std::size_t kRecFirstAttr = 0x14;
constexpr std::size_t kRecFlags = 0x16;
constexpr std::uint32_t kFileSignature = 0x454C4946;  // "FILE"
constexpr WORD kRecInUse = 0x0001;

// Attribute header.
constexpr std::size_t kAttrType = 0x00;
constexpr std::size_t kAttrLength = 0x04;
constexpr std::size_t kAttrNonResident = 0x08;
constexpr std::size_t kAttrNameLength = 0x09;
constexpr std::size_t kAttrNameOffset = 0x0A;
constexpr std::size_t kAttrFlags = 0x0C;
constexpr std::size_t kAttrValueLength = 0x10;   // resident
constexpr std::size_t kAttrValueOffset = 0x14;   // resident
constexpr std::size_t kAttrLowestVcn = 0x10;     // non-resident
constexpr std::size_t kAttrRunsOffset = 0x20;    // non-resident
constexpr std::size_t kAttrAllocated = 0x28;
constexpr std::size_t kAttrDataSize = 0x30;
constexpr std::size_t kAttrInitialized = 0x38;
constexpr std::uint32_t kMinAttrLength = 24;
constexpr std::uint32_t kMinNonResidentLength = 0x40;
constexpr WORD kAttrFlagCompressed = 0x00FF;

constexpr std::uint32_t kTypeStandardInfo = 0x10;
constexpr std::uint32_t kTypeAttributeList = 0x20;
constexpr std::uint32_t kTypeFileName = 0x30;
constexpr std::uint32_t kTypeData = 0x80;
constexpr std::uint32_t kTypeIndexRoot = 0x90;
constexpr std::uint32_t kTypeIndexAllocation = 0xA0;
constexpr std::uint32_t kTypeEnd = 0xFFFFFFFF;

// $FILE_NAME value.
constexpr std::size_t kFnParentRef = 0x00;
constexpr std::size_t kFnFlags = 0x38;
constexpr std::size_t kFnNameLength = 0x40;
constexpr std::size_t kFnName = 0x42;
constexpr DWORD kFnFlagDirectory = 0x10000000;

// Boot sector.
constexpr std::size_t kBootOemId = 0x03;
constexpr std::size_t kBootBytesPerSector = 0x0B;
constexpr std::size_t kBootSectorsPerCluster = 0x0D;
constexpr std::size_t kBootTotalSectors = 0x28;
constexpr std::size_t kBootMftCluster = 0x30;
constexpr std::size_t kBootMftMirrCluster = 0x38;
constexpr std::size_t kBootClustersPerRecord = 0x40;
constexpr std::size_t kBootSerialNumber = 0x48;
constexpr std::size_t kBootSectorSize = 512;

}  // namespace ntfs
