#include "engine/ntfs/ntfs_drive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/ntfs/mft_mirror.h"
#include "engine/ntfs/ntfs_layout.h"
#include "engine/string_table.h"
#include "engine/utilities.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/win_error.h"
#include "platform/windows.h"

using namespace ntfs;

namespace {

// The walk reads the MFT in pieces of this size into one buffer it reuses.
constexpr std::uint64_t kChunkBytes = 1u << 20;

}  // namespace

CNTFSDrive::~CNTFSDrive()
{
    Reset();
}

void CNTFSDrive::Reset()
{
    delete m_pRootFolder;
    m_pRootFolder = nullptr;
    m_bMftLoaded = false;
    m_MftExtents.clear();
    m_MftExtents.shrink_to_fit();
    m_nRecordCount = 0;
    m_bInitialized = false;
    std::lock_guard lock(m_unreadableMutex);
    m_UnreadableRecords.clear();
}

void CNTFSDrive::InitRecord(CMFTRecord& record) const
{
    record.SetHandle(m_pSource);
    record.SetGeometry(m_nPartitionOffset, m_nRecordSize, m_nBytesPerCluster, m_nBytesPerSector, m_nClustersOnDisk);
}

NTFS_FILE_INFO CNTFSDrive::SummaryOf(CMFTRecord& record)
{
    NTFS_FILE_INFO info;
    info.n64ParentRef = record.m_FileName.n64ParentRef;
    info.szName = std::move(record.m_FileName.strName);
    info.dwFileNameFlags = record.m_FileName.dwFlags;
    info.ftCreated = record.m_StdInfo.ftCreated;
    info.ftModified = record.m_StdInfo.ftModified;
    info.ftMftChanged = record.m_StdInfo.ftMftChanged;
    info.ftAccessed = record.m_StdInfo.ftAccessed;
    info.n64DataSize = record.m_nDataSize;
    info.bDeleted = record.m_bInUse ? 0 : 1;
    info.bDamaged = record.m_bDamaged ? 1 : 0;
    return info;
}

DWORD CNTFSDrive::ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                            const std::wstring& rootName, HWND notify)
{
    Reset();
    m_pSource = disk;
    m_nPartitionOffset = partitionOffsetBytes;
    m_nBytesPerSector = kFixupBlockSize;
    m_nSkippedRecords = 0;
    m_nUnreadableRecords = 0;
    m_nReadError = 0;
    if (!disk)
        return ERROR_INVALID_HANDLE;
    m_nDiskEnd = disk->Size();

    BYTE boot[kBootSectorSize];
    // Where the first sector cannot be read, the backup in the volume's last sector stands in.
    DWORD code = ReadNtfsBootSector(*disk, partitionOffsetBytes,
                                    m_nDiskEnd > partitionOffsetBytes ? m_nDiskEnd - partitionOffsetBytes : 0, boot);
    if (code != ERROR_SUCCESS)
        return code;
    code = ParseNtfsBootSector(boot, m_Geometry);
    if (code != ERROR_SUCCESS) {
        FW_LOG(LOG_ERR, L"NTFS boot sector rejected: %d", code);
        return code;
    }
    m_nBytesPerCluster = m_Geometry.bytesPerCluster;
    m_nRecordSize = m_Geometry.recordSize;
    // The boot sector's size of the volume is only a claim: runs must also
    // lie on the disk, so no read is made for bytes that are not there.
    std::uint64_t onDisk = m_nDiskEnd > partitionOffsetBytes ? m_nDiskEnd - partitionOffsetBytes : 0;
    m_nClustersOnDisk = std::min(m_Geometry.totalClusters, onDisk / m_nBytesPerCluster);
    m_bInitialized = true;
    code = LoadMFT(m_Geometry.mftCluster);
    if (code != ERROR_SUCCESS) {
        m_bInitialized = false;
        return code;
    }

    NTFSFolderEntry temp;  // every folder, flat, until the tree is built
    NTFSFolderIndex index;
    DWORD found = 0;
    m_nUnrecoverableCount = 0;
    const std::uint64_t chunkRecords = std::max<std::uint64_t>(1, kChunkBytes / m_nRecordSize);
    std::vector<BYTE> chunk;
    std::vector<DWORD> prepared;  // each record's fixup: 0, ERROR_BAD_FORMAT (broken) or no FILE record
    if (m_nRecordCount > kFirstUserRecord) {
        std::uint64_t records = std::min(chunkRecords, m_nRecordCount - kFirstUserRecord);
        try {
            chunk.resize(static_cast<std::size_t>(records * m_nRecordSize));
            prepared.resize(static_cast<std::size_t>(records));
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    CMFTRecord record;
    InitRecord(record);
    bool stopped = false;
    for (std::uint64_t first = kFirstUserRecord; first < m_nRecordCount && !stopped; first += chunkRecords) {
        const std::uint64_t count = std::min(chunkRecords, m_nRecordCount - first);
        auto recordAt = [&](std::uint64_t r) {
            return std::span<BYTE>(chunk.data() + (r - first) * m_nRecordSize, m_nRecordSize);
        };
        std::fill(prepared.begin(), prepared.end(), DWORD(ERROR_SUCCESS));
        code = ReadRecords(first, count, chunk);
        if (code != ERROR_SUCCESS) {
            // Record by record: a bad sector costs only the records it lies in.
            FW_LOG(LOG_ERR, L"NTFS records from %llu (byte %llu of the volume) could not be read: %d; read one by one",
                   static_cast<unsigned long long>(first), static_cast<unsigned long long>(RecordVolumeOffset(first)),
                   (int)code);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::span<BYTE> bytes = recordAt(first + i);
                const DWORD failed = ReadRecords(first + i, 1, bytes);
                if (failed == ERROR_SUCCESS)
                    continue;
                std::fill(bytes.begin(), bytes.end(), BYTE(0));
                prepared[i] = failed;
                ++m_nUnreadableRecords;
                if (m_nReadError == 0)
                    m_nReadError = failed;
                FW_LOG(LOG_ERR, L"NTFS record %llu (byte %llu of the volume) could not be read: %d",
                       static_cast<unsigned long long>(first + i),
                       static_cast<unsigned long long>(RecordVolumeOffset(first + i)), (int)failed);
                // Each try of a bad sector may cost the drive seconds: a stop
                // asked for meanwhile is answered before the next.
                if (i + 1 < count && SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0)) {
                    FW_LOG(LOG_INF, L"NTFS drive scan terminated");
                    stopped = true;
                    break;
                }
            }
            if (stopped)
                break;
        }
        // Every record is fixed up once here, so the decodes below read it in place.
        for (std::uint64_t i = 0; i < count; ++i)
            if (prepared[i] == ERROR_SUCCESS)
                prepared[i] = record.PrepareRecord(recordAt(first + i));

        for (std::uint64_t r = first; r < first + count; ++r) {
            if ((r - kFirstUserRecord) % m_nStopPollInterval == 0 &&
                SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0)) {
                FW_LOG(LOG_INF, L"NTFS drive scan terminated");
                stopped = true;
                break;
            }
            // A record that is no FILE record (never used, or overwritten) or is
            // broken is passed over: the records after it are still read.
            if (prepared[r - first] == ERROR_BAD_FORMAT) {
                ++m_nSkippedRecords;
                FW_LOG(LOG_WRN, L"NTFS record %d skipped: broken update sequence", r);
                continue;
            }
            if (prepared[r - first] != ERROR_SUCCESS)
                continue;
            std::span<const BYTE> bytes = recordAt(r);
            if (LeBytes(bytes).U16(kRecFlags) & kRecInUse)
                continue;
            code = record.Decode(bytes, true);
            if (code != ERROR_SUCCESS) {
                ++m_nSkippedRecords;
                FW_LOG(LOG_WRN, L"NTFS record %d skipped: %d", r, code);
                continue;
            }
            NTFS_FILE_INFO info = SummaryOf(record);
            if (info.bDamaged && info.szName.empty()) {
                // Broken before its name: a record that cannot be listed.
                ++m_nSkippedRecords;
                FW_LOG(LOG_WRN, L"NTFS record %d skipped: broken attributes", r);
                continue;
            }
            DWORD parentIndex = static_cast<DWORD>(info.n64ParentRef);
            // The files in $Extend are the file system's own.
            if ((info.dwFileNameFlags & kFnFlagDirectory) || info.szName.empty() || parentIndex == kExtendRecord ||
                (filter && !filter->Match(info.szName)))
                continue;

            FW_LOG(LOG_INF, L"NTFS FileName %s; idx = %d; parent idx = %d", info.szName, r, parentIndex);
            NTFSFolderEntry* folder = nullptr;
            if (auto it = index.find(parentIndex); it != index.end()) {
                folder = it->second;
            } else {
                // The parent from this chunk when it is here, else from the disk.
                NTFS_FILE_INFO parent;
                DWORD parentCode = ERROR_SUCCESS;
                if (parentIndex >= first && parentIndex < first + count) {
                    parentCode = prepared[parentIndex - first];
                    if (parentCode == ERROR_SUCCESS)
                        parentCode = record.Decode(recordAt(parentIndex), true);
                    if (parentCode == ERROR_SUCCESS)
                        parent = SummaryOf(record);
                } else {
                    parentCode = GetFileInfo(parentIndex, &parent);
                }
                bool directory = parentCode == ERROR_SUCCESS && (parent.dwFileNameFlags & kFnFlagDirectory);
                if (parentCode == ERROR_SUCCESS)
                    FW_LOG(LOG_INF, L"NTFS FileName %s; parent is a %s", parent.szName,
                           directory ? L"Directory" : L"");
                std::wstring name;
                if (!directory)
                    name = NTFSUnrecoverableName(&m_nUnrecoverableCount);
                if (parentCode != ERROR_SUCCESS) {
                    // Nothing of another record's summary: a parent that leads
                    // nowhere, so the folder ends up under the volume root.
                    parent = NTFS_FILE_INFO{};
                    parent.n64ParentRef = parentIndex == 0xFFFFFFFF ? 0xFFFFFFFE : 0xFFFFFFFF;
                }
                folder = new NTFSFolderEntry(parentIndex, &parent, directory ? nullptr : name.c_str());
                temp.AddNew(folder);
                index.emplace(parentIndex, folder);
            }
            g_StatusTextQueue.Push(info.szName);
            folder->AddNew(new NTFSFileEntry(static_cast<DWORD>(r), std::move(info)));
            ++found;
        }
    }
    chunk = {};
    prepared = {};
    g_StatusTextQueue.Push(LoadResString(IDS_FINALIZING_SCAN));
    if (m_nSkippedRecords)
        FW_LOG(LOG_WRN, L"NTFS scan passed over %d broken records", m_nSkippedRecords);
    if (m_nUnreadableRecords)
        FW_LOG(LOG_ERR, L"NTFS scan could not read %d records", m_nUnreadableRecords);
    // With records unread, "nothing found" would not be the whole truth.
    if (found == 0)
        return m_nReadError != ERROR_SUCCESS ? m_nReadError : DWORD(ERROR_FILE_NOT_FOUND);

    temp.ResolveFolders(this, &m_nUnrecoverableCount, rootName);
    while (temp.BuildTree()) {
    }
    m_pRootFolder = temp.TakeRoot();
    return m_nReadError;
}

DWORD CNTFSDrive::LoadMFT(std::uint64_t mftCluster)
{
    FW_LOG(LOG_INF, L"LoadMFT nStartCluster: 0x%x (%d)", mftCluster, mftCluster);
    if (!m_bInitialized)
        return ERROR_INVALID_ACCESS;
    m_bMftLoaded = false;
    m_MftExtents.clear();
    m_nRecordCount = 0;
    CMFTRecord record;
    InitRecord(record);
    // The MFT's runs may reach past the disk's end (an image cut short):
    // they are checked against the volume here and cut to the disk below.
    record.SetGeometry(m_nPartitionOffset, m_nRecordSize, m_nBytesPerCluster, m_nBytesPerSector,
                       m_Geometry.totalClusters);
    std::vector<BYTE> first(m_nRecordSize);
    // Record 0 says where every other record lies: where it cannot be read,
    // its copy in $MFTMirr stands in.
    DWORD code = mftCluster == m_Geometry.mftCluster
                     ? ReadLeadingMftRecord(*m_pSource, m_nPartitionOffset, m_Geometry, 0, first)
                     : record.ReadRaw(mftCluster, first);
    if (code == ERROR_SUCCESS)
        code = record.ExtractFile(first, true);
    if (code != ERROR_SUCCESS)
        return code;
    if (record.m_FileName.strName.compare(0, 4, L"$MFT") != 0)
        return ERROR_BAD_DEVICE;
    std::uint64_t size = record.m_nDataSize;
    if (IsSizeOver4GiB(static_cast<DWORD>(size), static_cast<LONG>(size >> 32)))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!record.m_bHasData || size > m_Geometry.volumeBytes)
        return ERROR_INVALID_DATA;

    std::vector<NtfsExtent> mapped;
    std::span<const BYTE> resident;
    code = record.MapData(mapped, resident, true);
    if (code != ERROR_SUCCESS)
        return code;
    // Past record 0's own runs (the rest of a large MFT is described in
    // extension records, which are not followed), past its initialised size
    // and past the disk's end there are no records to read: those parts read
    // as zeros, and the walk ends where the last part on the disk ends.
    std::vector<NtfsExtent> extents;
    std::uint64_t pos = 0, end = 0;
    for (NtfsExtent e : mapped) {
        if (pos >= size)
            break;
        e.length = std::min(e.length, size - pos);
        if (!e.zero && e.diskOffset + e.length > m_nDiskEnd) {
            std::uint64_t head = e.diskOffset < m_nDiskEnd ? m_nDiskEnd - e.diskOffset : 0;
            if (head)
                extents.push_back({e.diskOffset, head, false});
            extents.push_back({0, e.length - head, true});
            end = std::max(end, pos + head);
        } else {
            extents.push_back(e);
            if (!e.zero)
                end = pos + e.length;
        }
        pos += e.length;
    }
    size = std::min(size, (end + m_nRecordSize - 1) / m_nRecordSize * m_nRecordSize);
    m_MftExtents = std::move(extents);
    m_nRecordCount = size / m_nRecordSize;
    m_bMftLoaded = true;
    return ERROR_SUCCESS;
}

DWORD CNTFSDrive::ReadRecords(std::uint64_t first, std::uint64_t count, std::span<BYTE> out) const
{
    if (!m_bMftLoaded)
        return ERROR_INVALID_ACCESS;
    if (first > m_nRecordCount || count > m_nRecordCount - first || out.size() / m_nRecordSize < count)
        return ERROR_NO_MORE_FILES;
    const std::span<BYTE> bytes = out.first(static_cast<std::size_t>(count * m_nRecordSize));
    {
        std::lock_guard lock(m_unreadableMutex);
        const auto known = m_UnreadableRecords.lower_bound(first);
        if (known != m_UnreadableRecords.end() && known->first - first < count) {
            std::fill(bytes.begin(), bytes.end(), BYTE(0));
            return known->second;
        }
    }
    const DWORD code = ReadExtents(*m_pSource, m_MftExtents, first * m_nRecordSize, bytes);
    if (code != ERROR_SUCCESS && count == 1) {
        std::lock_guard lock(m_unreadableMutex);
        m_UnreadableRecords.emplace(first, code);
    }
    return code;
}

std::uint64_t CNTFSDrive::RecordVolumeOffset(std::uint64_t record) const
{
    std::uint64_t pos = 0;
    const std::uint64_t at = record * m_nRecordSize;
    for (const NtfsExtent& e : m_MftExtents) {
        if (at < pos + e.length)
            return e.zero ? UINT64_MAX : e.diskOffset + (at - pos) - m_nPartitionOffset;
        pos += e.length;
    }
    return UINT64_MAX;
}

DWORD CNTFSDrive::DecodeRecord(std::uint64_t recordNumber, CMFTRecord& record, bool sizeOnly) const
{
    if (!m_bInitialized || !m_bMftLoaded)
        return ERROR_INVALID_ACCESS;
    if (recordNumber >= m_nRecordCount)
        return ERROR_NO_MORE_FILES;
    std::vector<BYTE> bytes(m_nRecordSize);
    DWORD code = ReadRecords(recordNumber, 1, bytes);
    if (code != ERROR_SUCCESS)
        return code;
    InitRecord(record);
    return record.ExtractOwned(std::move(bytes), sizeOnly);
}

DWORD CNTFSDrive::GetFileInfo(std::uint64_t recordNumber, NTFS_FILE_INFO* out) const
{
    if (!out)
        return ERROR_INVALID_PARAMETER;
    CMFTRecord record;
    DWORD code = DecodeRecord(recordNumber, record, true);
    if (code != ERROR_SUCCESS)
        return code;
    *out = SummaryOf(record);
    return ERROR_SUCCESS;
}

DWORD CNTFSDrive::Read_File(std::uint64_t recordIndex, std::vector<BYTE>& data)
{
    FW_LOG(LOG_INF, L"Read_File nFileSeq: %d", recordIndex);
    CMFTRecord record;
    DWORD code = DecodeRecord(recordIndex, record, false);
    if (code != ERROR_SUCCESS)
        return code;
    data = std::move(record.m_Data);
    return ERROR_SUCCESS;
}

DWORD CNTFSDrive::RestoreFile(NTFSDisplayEntry* entry, const RestoreTarget& target)
{
    if (!entry || entry->m_nType != ENTRY_TYPE_FILE)
        return ERROR_INVALID_PARAMETER;
    CMFTRecord record;
    DWORD code = DecodeRecord(entry->m_nIndex, record, true);
    if (code != ERROR_SUCCESS)
        return code;
    // Runs need only lie inside the volume the boot sector describes: of one
    // that reaches past the disk's end (an image cut short) the part on the
    // disk is kept, and the read past the end fails as an unreadable cluster does.
    record.SetGeometry(m_nPartitionOffset, m_nRecordSize, m_nBytesPerCluster, m_nBytesPerSector,
                       m_Geometry.totalClusters);
    // A stream whose runs cannot be mapped creates nothing.
    std::vector<NtfsExtent> extents;
    std::span<const BYTE> resident;
    code = record.MapData(extents, resident, false);
    if (code != ERROR_SUCCESS)
        return code;
    return WriteRestoredFile(m_Disk, target, entry->m_strName, [&](RestoreOutputFile& out) {
        return record.StreamData([&](std::span<const BYTE> piece) { return out.Write(piece); });
    });
}
