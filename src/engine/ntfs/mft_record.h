// One FILE record of the master file table: the update-sequence fixup, the
// attribute walk, the times, the name and parent, and the file's content (its
// unnamed $DATA stream), read from the volume's clusters.
//
// Every value in a record is outside input: the walk stops at an attribute
// whose length is impossible, runs must lie inside the volume and inside the
// attribute's allocated size, and output never exceeds the stream's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

class ByteSource;
class LeBytes;

// The first fields of $STANDARD_INFORMATION (FILETIMEs, UTC).
struct NTFS_STD_INFO {
    std::uint64_t ftCreated = 0;
    std::uint64_t ftModified = 0;
    std::uint64_t ftMftChanged = 0;
    std::uint64_t ftAccessed = 0;
    DWORD dwAttributes = 0;
};

// The fields of the winning $FILE_NAME.
struct NTFS_FILE_NAME {
    std::uint64_t n64ParentRef = 0;
    DWORD dwFlags = 0;
    std::wstring strName;
};

// A piece of a stream: `length` bytes from `diskOffset` on the device, or
// zeros (beyond the initialised size, or past the runs of the MFT).
struct NtfsExtent {
    std::uint64_t diskOffset = 0;
    std::uint64_t length = 0;
    bool zero = false;
};

// Reads `out.size()` bytes from byte `start` of a stream laid out as
// `extents` (zero extents read as zeros): 0, the read's code, or
// ERROR_INVALID_DATA when the extents end before the bytes asked for.
DWORD ReadExtents(ByteSource& source, std::span<const NtfsExtent> extents, std::uint64_t start, std::span<BYTE> out);

class CMFTRecord {
public:
    CMFTRecord() = default;
    CMFTRecord(const CMFTRecord&) = delete;
    CMFTRecord& operator=(const CMFTRecord&) = delete;
    virtual ~CMFTRecord() = default;

    void SetHandle(ByteSource* source) { m_pSource = source; }
    // ERROR_INVALID_PARAMETER when the record size is not a multiple of the
    // fixup block size or the cluster size is 0 or odd.
    DWORD SetGeometry(std::uint64_t partitionOffset, DWORD recordSize, DWORD bytesPerCluster, DWORD bytesPerSector,
                      std::uint64_t totalClusters);

    // Checks the signature and the update sequence and undoes the fixup in
    // place: 0, ERROR_INVALID_PARAMETER (no FILE record, or shorter than a
    // record) or ERROR_BAD_FORMAT (update sequence out of place or a block
    // whose last word does not match).
    DWORD PrepareRecord(std::span<BYTE> record);
    // Replaces the last word of each block by its entry of `array` (2 bytes per
    // block) after checking it holds `usn`. FALSE at the first mismatch.
    BOOL ApplyFixup(std::span<BYTE> record, int blocks, WORD usn, std::span<const BYTE> array) const;

    // PrepareRecord, then Decode.
    DWORD ExtractFile(std::span<BYTE> record, bool sizeOnly);
    // ExtractFile on a record this object keeps, so its later reads of the
    // content need no buffer of the caller's.
    DWORD ExtractOwned(std::vector<BYTE> record, bool sizeOnly);
    // Walks the attributes of a record that PrepareRecord accepted. With
    // sizeOnly the content is not read (m_nDataSize is its size); else it is
    // read into m_Data. The record must outlive this object's later reads.
    DWORD Decode(std::span<const BYTE> record, bool sizeOnly);

    // The content as extents on the device, exactly m_nDataSize bytes in all.
    // ERROR_INVALID_BLOCK for a sparse run or a compressed stream;
    // ERROR_INVALID_DATA when the runs leave the volume or the allocated size,
    // or (unless allowShortRuns, which pads with zeros) end before the data,
    // and when the content is missing from a damaged record or one whose
    // attributes continue in extension records.
    DWORD MapData(std::vector<NtfsExtent>& extents, std::span<const BYTE>& resident, bool allowShortRuns) const;
    // The first `size` bytes of the content (at most m_nDataSize) into `out`.
    DWORD ReadData(BYTE* out, std::uint64_t size) const;
    // The content handed to `sink` in pieces of at most a few MiB. At an
    // unreadable cluster, the bytes before it are handed over and the read's
    // code is returned.
    DWORD StreamData(const std::function<DWORD(std::span<const BYTE>)>& sink) const;

    // Reads bytes from cluster `cluster` on (whole `out`).
    DWORD ReadRaw(std::uint64_t cluster, std::span<BYTE> out) const;

    NTFS_STD_INFO m_StdInfo;
    NTFS_FILE_NAME m_FileName;
    bool m_bHasFileName = false;
    std::vector<BYTE> m_Data;          // content, when decoded in full
    std::uint64_t m_nDataSize = 0;     // size of the unnamed $DATA stream
    BYTE m_bInUse = 0;
    bool m_bHasData = false;           // an unnamed $DATA starting at VCN 0 was found
    bool m_bDamaged = false;           // the walk met an attribute it could not read or step over
    bool m_bHasAttributeList = false;  // some attributes live in extension records (not followed)

private:
    // No content was found where some may have been: lost with an attribute
    // the walk could not read, or in an extension record. Then there is no
    // content to give, rather than an empty one.
    bool ContentMissing() const { return !m_bHasData && (m_bDamaged || m_bHasAttributeList); }
    void TakeStandardInfo(const LeBytes& attr);
    void TakeFileName(const LeBytes& attr);
    static bool ResidentValue(const LeBytes& attr, std::size_t& offset, std::size_t& length);

    ByteSource* m_pSource = nullptr;
    std::vector<BYTE> m_OwnedRecord;
    std::span<const BYTE> m_Record;
    DWORD m_nRecordSize = 0;
    DWORD m_nBytesPerCluster = 0;
    DWORD m_nBytesPerSector = 512;
    std::uint64_t m_nPartitionOffset = 0;
    std::uint64_t m_nTotalClusters = 0;
    std::size_t m_nDataAttr = 0;       // offset of the content's attribute in the record
};

// One data run: `clusters` clusters from cluster `lcn` on.
struct NtfsRun {
    std::uint64_t lcn = 0;
    std::uint64_t clusters = 0;
};
// Decodes the mapping pairs of a non-resident attribute, bounded by the
// attribute, the volume and the allocated clusters. ERROR_INVALID_BLOCK for a
// sparse run; ERROR_INVALID_DATA for a malformed or out-of-range run.
DWORD DecodeDataRuns(const LeBytes& attr, std::uint64_t allocatedClusters, std::uint64_t totalClusters,
                     std::vector<NtfsRun>& runs);
