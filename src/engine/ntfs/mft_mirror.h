// $MFTMirr: the copy NTFS keeps of the MFT's first records (0 to 3), so that
// a bad sector in record 0, which says where all the others lie, does not
// lose the volume.
#pragma once

#include <cstdint>
#include <span>

#include "platform/win_types.h"

class ByteSource;
struct NtfsGeometry;

// Record `record` (0 to 3) of the volume at `offset` of `disk`, as it is on
// the disk (not fixed up), into `out` (one record): from the MFT, or where
// that read fails, from $MFTMirr. 0; else the MFT's read code, also when the
// copy cannot be read or is no FILE record.
DWORD ReadLeadingMftRecord(ByteSource& disk, std::uint64_t offset, const NtfsGeometry& geometry, DWORD record,
                           std::span<BYTE> out);
