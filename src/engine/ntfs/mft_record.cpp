/*
 * Parses one NTFS FILE record. SetGeometry supplies the sizes, and PrepareRecord checks the update
 * sequence array and restores each sector's last word in place. Decode then walks the attributes,
 * keeping the standard times and attributes, the last $FILE_NAME and the first unnamed $DATA.
 * MapData turns that $DATA into either a resident span or a list of disk extents in file order,
 * with zero extents past the initialised size. ReadData, StreamData and the free function
 * ReadExtents read the content through that map. ExtractOwned moves the record bytes into the
 * object first, so they live as long as it does.
 */
#include "engine/ntfs/mft_record.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/logger.h"
#include "engine/ntfs/ntfs_layout.h"
#include "engine/utilities.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/text.h"
#include "platform/win_error.h"

using namespace ntfs;

namespace {

// A 64 KiB record of 512-byte blocks.
constexpr std::size_t kMaxFixupBlocks = 128;
// Largest piece read from the device at once when streaming to a file.
constexpr std::uint64_t kStreamChunk = 4u << 20;

// Non-resident attributes give their 64-bit data size; resident ones give their 32-bit value
// length.
std::uint64_t GetAttrLength(const LeBytes& attr)
{
    return attr.U8(kAttrNonResident) ? attr.U64(kAttrDataSize) : attr.U32(kAttrValueLength);
}

}  // namespace

// The values are stored even when they are rejected. Sizes must be even, and the record must be a
// whole number of sectors: 1024 with 512 passes, 1000 with 512 fails.
DWORD CMFTRecord::SetGeometry(std::uint64_t partitionOffset, DWORD recordSize, DWORD bytesPerCluster,
                              DWORD bytesPerSector, std::uint64_t totalClusters)
{
    m_nPartitionOffset = partitionOffset;
    m_nRecordSize = recordSize;
    m_nBytesPerCluster = bytesPerCluster;
    m_nBytesPerSector = bytesPerSector;
    m_nTotalClusters = totalClusters;
    if (recordSize == 0 || bytesPerSector == 0 || bytesPerSector % 2 || recordSize % bytesPerSector ||
        bytesPerCluster == 0 || bytesPerCluster % 2)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

BOOL CMFTRecord::ApplyFixup(std::span<BYTE> record, int blocks, WORD usn, std::span<const BYTE> array) const
{
    // The block size is rounded down to even. Each block's last two bytes must equal usn and are
    // replaced by the matching array entry. With 512-byte blocks, the words at 510 and 1022 are
    // checked. A mismatch returns FALSE with the earlier blocks already restored.
    std::size_t block = m_nBytesPerSector & ~std::size_t(1);
    if (block == 0 || blocks < 0 || array.size() < std::size_t(blocks) * 2)
        return FALSE;
    for (int i = 0; i < blocks; ++i) {
        std::size_t end = (std::size_t(i) + 1) * block;
        if (end > record.size())
            return FALSE;
        BYTE* word = record.data() + end - 2;
        if (WORD(word[0] | (word[1] << 8)) != usn)
            return FALSE;
        word[0] = array[2 * i];
        word[1] = array[2 * i + 1];
    }
    return TRUE;
}

DWORD CMFTRecord::PrepareRecord(std::span<BYTE> record)
{
    if (m_nRecordSize == 0 || record.size() < m_nRecordSize || m_nBytesPerSector < 2)
        return ERROR_INVALID_PARAMETER;
    std::span<BYTE> rec = record.first(m_nRecordSize);
    LeBytes header(rec);
    if (header.U32(kRecSignature) != kFileSignature)
        return ERROR_INVALID_PARAMETER;
    // The array must hold one entry per block and lie in the first block,
    // before the word that block's fixup replaces.
    std::size_t usaOffset = header.U16(kRecUsaOffset);
    std::size_t usaCount = header.U16(kRecUsaCount);
    // Example: a 1024-byte record of 512-byte sectors has 2 blocks, so usaCount must be 3: the USN
    // and two entries.
    std::size_t blocks = m_nRecordSize / m_nBytesPerSector;
    if (blocks == 0 || blocks > kMaxFixupBlocks)
        return ERROR_INVALID_PARAMETER;
    // Example: offset 0x30 with count 3 ends at 48 + 6 = 54, within the first 510 bytes.
    if (usaCount != blocks + 1 || usaOffset % 2 || usaOffset + 2 * usaCount > m_nBytesPerSector - 2) {
        FW_LOG(LOG_ERR, L"NTFS Index Block parse error: Update Sequence Number");
        return ERROR_BAD_FORMAT;
    }
    // The entries are copied out so that ApplyFixup reads them from a buffer it never writes.
    BYTE array[2 * kMaxFixupBlocks];
    std::memcpy(array, rec.data() + usaOffset + 2, 2 * blocks);
    WORD usn = header.U16(usaOffset);
    if (!ApplyFixup(rec, static_cast<int>(blocks), usn, std::span<const BYTE>(array, 2 * blocks))) {
        FW_LOG(LOG_ERR, L"NTFS Index Block parse error: Update Sequence Number");
        return ERROR_BAD_FORMAT;
    }
    return ERROR_SUCCESS;
}

DWORD CMFTRecord::ExtractFile(std::span<BYTE> record, bool sizeOnly)
{
    // The fixup is applied in place. A second call on the same bytes finds the restored words
    // where the USN was and fails, unless they happen to equal it.
    DWORD code = PrepareRecord(record);
    if (code != ERROR_SUCCESS)
        return code;
    return Decode(record.first(m_nRecordSize), sizeOnly);
}

DWORD CMFTRecord::ExtractOwned(std::vector<BYTE> record, bool sizeOnly)
{
    m_OwnedRecord = std::move(record);
    return ExtractFile(m_OwnedRecord, sizeOnly);
}

// False for a non-resident attribute, or for a value that runs past the attribute's bytes.
bool CMFTRecord::ResidentValue(const LeBytes& attr, std::size_t& offset, std::size_t& length)
{
    if (attr.U8(kAttrNonResident))
        return false;
    offset = attr.U16(kAttrValueOffset);
    length = attr.U32(kAttrValueLength);
    return attr.Has(offset, length);
}

void CMFTRecord::TakeStandardInfo(const LeBytes& attr)
{
    std::size_t offset = 0, length = 0;
    if (!ResidentValue(attr, offset, length))
        return;
    // A short value gives the fields it holds; the rest stay 0.
    LeBytes value = attr.Sub(offset, std::min<std::size_t>(length, 40));
    NTFS_STD_INFO info;
    info.ftCreated = value.Has(0x00, 8) ? value.U64(0x00) : 0;
    info.ftModified = value.Has(0x08, 8) ? value.U64(0x08) : 0;
    info.ftMftChanged = value.Has(0x10, 8) ? value.U64(0x10) : 0;
    info.ftAccessed = value.Has(0x18, 8) ? value.U64(0x18) : 0;
    info.dwAttributes = value.Has(0x20, 4) ? value.U32(0x20) : 0;
    m_StdInfo = info;
}

void CMFTRecord::TakeFileName(const LeBytes& attr)
{
    std::size_t offset = 0, length = 0;
    if (!ResidentValue(attr, offset, length) || length < kFnName)
        return;
    LeBytes value = attr.Sub(offset, length);
    // The length is one byte, so at most 255 characters, which is what units holds.
    std::size_t chars = value.U8(kFnNameLength);
    if (!value.Has(kFnName, chars * 2))
        return;
    // Each $FILE_NAME replaces the one before: the last in the record wins.
    m_FileName.n64ParentRef = value.U64(kFnParentRef);
    m_FileName.dwFlags = value.U32(kFnFlags);
    // Through a buffer on the stack: one allocation for the name, not two.
    char16_t units[255];
    for (std::size_t i = 0; i < chars; ++i)
        units[i] = static_cast<char16_t>(value.U16(kFnName + 2 * i));
    m_FileName.strName = WideFromUtf16(std::u16string_view(units, chars));
    m_bHasFileName = true;
    FW_LOG(LOG_INF, L"FILE_NAME(0x30): %s", m_FileName.strName);
}

DWORD CMFTRecord::Decode(std::span<const BYTE> record, bool sizeOnly)
{
    // All decoded state is reset first, so nothing from the record decoded before carries over.
    m_Record = record.first(std::min<std::size_t>(record.size(), m_nRecordSize));
    m_StdInfo = {};
    m_FileName = {};
    m_bHasFileName = false;
    m_Data.clear();
    m_nDataSize = 0;
    m_bHasData = false;
    m_bDamaged = false;
    m_bHasAttributeList = false;
    LeBytes rec(m_Record);
    m_bInUse = (rec.U16(kRecFlags) & kRecInUse) ? 1 : 0;
    // If the first attribute offset is at or past the record's end, the loop does not run and the
    // record counts as undamaged, with no attributes.
    std::size_t cursor = rec.U16(kRecFirstAttr);
    FW_LOG(LOG_DBG, L">> CMFTRecord::ExtractFile");

    while (cursor < m_Record.size()) {
        if (!rec.Has(cursor, 4)) {
            m_bDamaged = true;
            break;
        }
        std::uint32_t type = rec.U32(cursor + kAttrType);
        if (type == kTypeEnd)
            break;
        std::uint32_t length = rec.Has(cursor, 8) ? rec.U32(cursor + kAttrLength) : 0;
        // A length that cannot step to a next attribute ends the walk: it
        // would loop, or read past the record.
        if (length < kMinAttrLength || length % 8 || length > m_Record.size() - cursor) {
            FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile bad attribute length %d at %d", length, cursor);
            m_bDamaged = true;
            break;
        }
        LeBytes attr = rec.Sub(cursor, length);
        bool nonResident = attr.U8(kAttrNonResident) != 0;
        // The length was valid, so the walk can step over this attribute and go on; it is only
        // flagged as damaged.
        if (nonResident && length < kMinNonResidentLength) {
            m_bDamaged = true;
            cursor += length;
            continue;
        }
        if (type == kTypeAttributeList) {
            m_bHasAttributeList = true;
        } else if (type == kTypeStandardInfo) {
            TakeStandardInfo(attr);
        } else if (type == kTypeFileName) {
            TakeFileName(attr);
        } else if (type == kTypeData) {
            // The file's content is its unnamed stream; named streams (such as
            // Zone.Identifier) are not part of it.
            bool unnamed = attr.U8(kAttrNameLength) == 0;
            // Only the extent starting at VCN 0 carries the stream's sizes; later extents continue
            // the same stream.
            bool first = !nonResident || attr.U64(kAttrLowestVcn) == 0;
            if (unnamed && first && !m_bHasData) {
                m_bHasData = true;
                m_nDataAttr = cursor;
                m_nDataSize = GetAttrLength(attr);
            }
        } else if (type == kTypeIndexRoot) {
            FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile INDEX_ROOT(0x90): SUCCESS");
            break;
        } else if (type == kTypeIndexAllocation) {
            FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile INDEX_ALLOCATION(0xA0): SUCCESS");
            break;
        }
        cursor += length;
    }

    DWORD code = ERROR_SUCCESS;
    // The content is read only when sizeOnly is false, and only after MapData has accepted the
    // runs.
    if (!sizeOnly && (m_bHasData || ContentMissing())) {
        // The runs are checked before the buffer is made, so a corrupt size
        // cannot claim memory that they would never fill.
        std::vector<NtfsExtent> extents;
        std::span<const BYTE> resident;
        code = MapData(extents, resident, false);
        // A size the IsSizeOver4GiB test rejects is reported as ERROR_NOT_ENOUGH_MEMORY without
        // allocating anything.
        if (code == ERROR_SUCCESS &&
            IsSizeOver4GiB(static_cast<DWORD>(m_nDataSize), static_cast<LONG>(m_nDataSize >> 32)))
            code = ERROR_NOT_ENOUGH_MEMORY;
        if (code != ERROR_SUCCESS) {
            FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile DATA(0x80) ERROR: %d", code);
        } else {
            try {
                m_Data.resize(static_cast<std::size_t>(m_nDataSize));
                code = ReadData(m_Data.data(), m_nDataSize);
            } catch (const std::bad_alloc&) {
                code = ERROR_NOT_ENOUGH_MEMORY;
            }
            if (code != ERROR_SUCCESS) {
                // On failure the buffer is released, not just emptied, so a large failed read does
                // not keep its memory.
                m_Data.clear();
                m_Data.shrink_to_fit();
                FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile DATA(0x80) ERROR: %d", code);
            }
        }
    }
    FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractFile finished with code: %d", code);
    return code;
}

// Each run opens with a byte whose low nibble gives the size of its length field and whose high
// nibble gives the size of its offset field. The offset is added to the previous run's LCN.
// Example: 21 18 34 12 is 24 clusters at LCN 0x1234; a following 11 08 10 is 8 clusters at 0x1244.
DWORD DecodeDataRuns(const LeBytes& attr, std::uint64_t allocatedClusters, std::uint64_t totalClusters,
                     std::vector<NtfsRun>& runs)
{
    runs.clear();
    std::size_t pos = attr.U16(kAttrRunsOffset);
    std::int64_t previous = 0;
    std::uint64_t vcn = 0;
    for (;;) {
        if (!attr.Has(pos, 1))
            return ERROR_INVALID_DATA;  // no terminating 0 inside the attribute
        BYTE header = attr.U8(pos);
        if (header == 0)
            return ERROR_SUCCESS;
        std::size_t lengthSize = header & 0x0F;
        std::size_t offsetSize = header >> 4;
        if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8 || !attr.Has(pos + 1, lengthSize + offsetSize))
            return ERROR_INVALID_DATA;
        std::uint64_t length = attr.UN(pos + 1, lengthSize);
        // A run with no offset field is a sparse run. It is refused, so sparse streams are not
        // mapped.
        if (offsetSize == 0) {
            FW_LOG(LOG_INF, L"LCN HOLE");
            return ERROR_INVALID_BLOCK;
        }
        std::int64_t offset = attr.SN(pos + 1 + lengthSize, offsetSize);
        std::int64_t lcn = 0;
        if (length == 0 || __builtin_add_overflow(previous, offset, &lcn) || lcn < 0)
            return ERROR_INVALID_DATA;
        auto start = static_cast<std::uint64_t>(lcn);
        // vcn never exceeds allocatedClusters, so the subtraction cannot wrap. Each run must also
        // lie wholly inside the volume.
        if (length > allocatedClusters - vcn || start >= totalClusters || length > totalClusters - start)
            return ERROR_INVALID_DATA;
        runs.push_back({start, length});
        vcn += length;
        previous = lcn;
        pos += 1 + lengthSize + offsetSize;
    }
}

DWORD CMFTRecord::MapData(std::vector<NtfsExtent>& extents, std::span<const BYTE>& resident,
                          bool allowShortRuns) const
{
    extents.clear();
    resident = {};
    if (!m_bHasData)
        return ContentMissing() ? ERROR_INVALID_DATA : ERROR_SUCCESS;
    LeBytes rec(m_Record);
    // The attribute's length was checked when Decode walked the record.
    LeBytes attr = rec.Sub(m_nDataAttr, rec.U32(m_nDataAttr + kAttrLength));
    if (!attr.U8(kAttrNonResident)) {
        std::size_t offset = 0, length = 0;
        if (!ResidentValue(attr, offset, length))
            return ERROR_INVALID_DATA;
        resident = attr.span().subspan(offset, length);
        return ERROR_SUCCESS;
    }
    if (attr.U16(kAttrFlags) & kAttrFlagCompressed) {
        FW_LOG(LOG_INF, L"compressed stream");
        return ERROR_INVALID_BLOCK;
    }
    std::uint64_t allocated = attr.U64(kAttrAllocated);
    std::uint64_t dataSize = attr.U64(kAttrDataSize);
    // The initialised size is clamped to the data size, so the zero tail never starts beyond the
    // end of the stream.
    std::uint64_t initialized = std::min(attr.U64(kAttrInitialized), dataSize);
    FW_LOG(LOG_INF, L"Allocated: %d bytes", allocated);
    FW_LOG(LOG_INF, L"FileSize: %d bytes", dataSize);
    FW_LOG(LOG_INF, L"ValidDataLength: %d bytes", initialized);
    if (dataSize > allocated || m_nBytesPerCluster == 0)
        return ERROR_INVALID_DATA;
    // Rounds up: 5000 allocated bytes with 4096-byte clusters gives 2 clusters.
    std::uint64_t allocatedClusters = allocated / m_nBytesPerCluster + (allocated % m_nBytesPerCluster != 0);
    std::vector<NtfsRun> runs;
    DWORD code = DecodeDataRuns(attr, allocatedClusters, m_nTotalClusters, runs);
    if (code != ERROR_SUCCESS)
        return code;

    std::uint64_t pos = 0;
    // Example: with 6000 bytes initialised and an 8192-byte run starting at position 4096, 1904
    // bytes are read from the disk and 6288 are zero.
    auto add = [&](std::uint64_t diskOffset, std::uint64_t length, bool zero) {
        // Bytes past the initialised size read as zeros.
        if (!zero && pos < initialized && pos + length > initialized) {
            std::uint64_t head = initialized - pos;
            extents.push_back({diskOffset, head, false});
            extents.push_back({0, length - head, true});
        } else {
            extents.push_back({diskOffset, length, zero || pos >= initialized});
        }
        pos += length;
    };
    for (const NtfsRun& run : runs) {
        // Runs past the data size are ignored, and the min below trims the last run to the data
        // size.
        if (pos >= dataSize)
            break;
        // Runs lie inside the volume, so these products fit.
        std::uint64_t bytes = run.clusters * m_nBytesPerCluster;
        std::uint64_t inVolume = run.lcn * m_nBytesPerCluster;
        if (m_nPartitionOffset > UINT64_MAX - inVolume)
            return ERROR_INVALID_DATA;
        add(m_nPartitionOffset + inVolume, std::min(bytes, dataSize - pos), false);
    }
    if (pos < dataSize) {
        // Only a caller passing allowShortRuns gets a zero tail for runs that end early; every
        // call in this file passes false.
        if (!allowShortRuns)
            return ERROR_INVALID_DATA;
        add(0, dataSize - pos, true);
    }
    return ERROR_SUCCESS;
}

// Reads the first size bytes of the content. A resident value must be exactly the data size long.
DWORD CMFTRecord::ReadData(BYTE* out, std::uint64_t size) const
{
    std::vector<NtfsExtent> extents;
    std::span<const BYTE> resident;
    DWORD code = MapData(extents, resident, false);
    if (code != ERROR_SUCCESS)
        return code;
    if (size == 0)
        return ERROR_SUCCESS;
    if (!m_bHasData || size > m_nDataSize)
        return ERROR_INVALID_PARAMETER;
    if (extents.empty()) {
        if (resident.size() != m_nDataSize)
            return ERROR_INVALID_DATA;
        std::memcpy(out, resident.data(), static_cast<std::size_t>(size));
        return ERROR_SUCCESS;
    }
    if (!m_pSource)
        return ERROR_INVALID_HANDLE;
    code = ReadExtents(*m_pSource, extents, 0, std::span<BYTE>(out, static_cast<std::size_t>(size)));
    if (code != ERROR_SUCCESS)
        FW_LOG(LOG_DBG, L"<< CMFTRecord::ExtractData ERROR: 0x%x", code);
    return code;
}

// start is a byte position in the content. Extents that end at or before it are skipped. Example:
// with extents of 4096 and 8192 bytes, start 6000 and 3000 bytes to read, the first extent is
// skipped and 3000 bytes are read from the second extent's disk offset + 1904.
DWORD ReadExtents(ByteSource& source, std::span<const NtfsExtent> extents, std::uint64_t start, std::span<BYTE> out)
{
    std::uint64_t pos = 0;
    std::size_t done = 0;
    for (const NtfsExtent& e : extents) {
        if (done == out.size())
            break;
        const std::uint64_t at = start + done;
        if (at >= pos + e.length) {
            pos += e.length;
            continue;
        }
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(pos + e.length - at, out.size() - done));
        if (e.zero) {
            std::memset(out.data() + done, 0, piece);
        } else if (DWORD code = source.Read(e.diskOffset + (at - pos), out.subspan(done, piece)); code != 0) {
            return code;
        }
        done += piece;
        pos += e.length;
    }
    // If the extents end before out is full, the result is ERROR_INVALID_DATA.
    return done == out.size() ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// The content goes to sink in file order, in chunks of at most 4 MiB. The first error from a read
// or from sink stops the stream.
DWORD CMFTRecord::StreamData(const std::function<DWORD(std::span<const BYTE>)>& sink) const
{
    std::vector<NtfsExtent> extents;
    std::span<const BYTE> resident;
    DWORD code = MapData(extents, resident, false);
    if (code != ERROR_SUCCESS)
        return code;
    // A resident value goes to sink in one call; an empty one makes no call.
    if (extents.empty())
        return resident.empty() ? ERROR_SUCCESS : sink(resident);
    std::uint64_t largest = 0;
    for (const NtfsExtent& e : extents)
        largest = std::max(largest, e.length);
    std::vector<BYTE> buffer;
    try {
        // One buffer, sized for the largest extent but capped at 4 MiB, is reused for every chunk.
        buffer.resize(static_cast<std::size_t>(std::min(largest, kStreamChunk)));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    for (const NtfsExtent& e : extents) {
        for (std::uint64_t done = 0; done < e.length;) {
            std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(e.length - done, buffer.size()));
            std::span<BYTE> chunk(buffer.data(), piece);
            if (e.zero) {
                std::memset(chunk.data(), 0, piece);
            } else {
                if (!m_pSource)
                    return ERROR_INVALID_HANDLE;
                code = m_pSource->Read(e.diskOffset + done, chunk);
                if (code != ERROR_SUCCESS) {
                    // Cluster by cluster, so that what lies before the first
                    // unreadable cluster is kept. Pieces start on a cluster.
                    std::size_t readable = 0;
                    // If every cluster reads on its own, the whole piece goes on below as if the
                    // first read had worked.
                    for (code = ERROR_SUCCESS; readable < piece && code == ERROR_SUCCESS;) {
                        std::size_t step = std::min<std::size_t>(m_nBytesPerCluster, piece - readable);
                        code = m_pSource->Read(e.diskOffset + done + readable, chunk.subspan(readable, step));
                        if (code == ERROR_SUCCESS)
                            readable += step;
                    }
                    if (code != ERROR_SUCCESS) {
                        // The readable head is handed to sink first. The read error is returned
                        // unless sink itself failed.
                        DWORD kept = readable ? sink(chunk.first(readable)) : ERROR_SUCCESS;
                        return kept != ERROR_SUCCESS ? kept : code;
                    }
                }
            }
            code = sink(chunk);
            if (code != ERROR_SUCCESS)
                return code;
            done += piece;
        }
    }
    return ERROR_SUCCESS;
}

// Example: cluster 10 with 4096-byte clusters and a 1 MiB partition offset is read at 1048576 +
// 40960 = 1089536.
DWORD CMFTRecord::ReadRaw(std::uint64_t cluster, std::span<BYTE> out) const
{
    if (!m_pSource)
        return ERROR_INVALID_HANDLE;
    std::uint64_t inVolume = 0;
    if (__builtin_mul_overflow(cluster, std::uint64_t(m_nBytesPerCluster), &inVolume) ||
        m_nPartitionOffset > UINT64_MAX - inVolume)
        return ERROR_INVALID_DATA;
    // The address is logged as high and low 32-bit halves, because %x takes a DWORD.
    FW_LOG(LOG_INF, L"ReadRaw address:  0x%x 0x%x", DWORD((m_nPartitionOffset + inVolume) >> 32),
           DWORD(m_nPartitionOffset + inVolume));
    FW_LOG(LOG_INF, L"ReadRaw length: %d", out.size());
    return m_pSource->Read(m_nPartitionOffset + inVolume, out);
}
