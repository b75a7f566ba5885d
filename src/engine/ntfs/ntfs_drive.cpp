#include "engine/ntfs/ntfs_drive.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>

#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_layout.h"
#include "engine/string_table.h"
#include "engine/utilities.h"
#include "platform/byte_source.h"
#include "platform/le_bytes.h"
#include "platform/win_error.h"
#include "platform/windows.h"

using namespace ntfs;

namespace {

constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

void NtfsMftBufferFree::operator()(BYTE* p) const
{
    if (p)
        ::munmap(p, bytes);
}

CNTFSDrive::~CNTFSDrive()
{
    Reset();
}

void CNTFSDrive::Reset()
{
    delete m_pRootFolder;
    m_pRootFolder = nullptr;
    m_pMFT.reset();
    m_nMFTSize = 0;
    m_nRecordCount = 0;
    m_RecordState.clear();
    m_RecordState.shrink_to_fit();
    m_bInitialized = false;
}

void CNTFSDrive::InitRecord(CMFTRecord& record) const
{
    record.SetHandle(m_pSource);
    record.SetGeometry(m_nPartitionOffset, m_nRecordSize, m_nBytesPerCluster, m_nBytesPerSector,
                       m_Geometry.totalClusters);
}

std::span<const BYTE> CNTFSDrive::RecordBytes(std::uint64_t recordNumber) const
{
    return std::span<const BYTE>(m_pMFT.get() + recordNumber * m_nRecordSize, m_nRecordSize);
}

DWORD CNTFSDrive::ScanDrive(ByteSource* disk, std::uint64_t partitionOffsetBytes, const ExtensionFilter* filter,
                            const std::wstring& rootName, HWND notify)
{
    Reset();
    m_pSource = disk;
    m_nPartitionOffset = partitionOffsetBytes;
    m_nBytesPerSector = kFixupBlockSize;
    m_nSkippedRecords = 0;
    if (!disk)
        return ERROR_INVALID_HANDLE;

    BYTE boot[kBootSectorSize];
    DWORD code = disk->Read(partitionOffsetBytes, boot);
    if (code != ERROR_SUCCESS)
        return code;
    code = ParseNtfsBootSector(boot, m_Geometry);
    if (code != ERROR_SUCCESS) {
        FW_LOG(LOG_ERR, L"NTFS boot sector rejected: %d", code);
        return code;
    }
    m_nBytesPerCluster = m_Geometry.bytesPerCluster;
    m_nRecordSize = m_Geometry.recordSize;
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
    for (std::uint64_t r = kFirstUserRecord; r < m_nRecordCount; ++r) {
        if ((r - kFirstUserRecord) % m_nStopPollInterval == 0 && SendWindowMessage(notify, WM_CALL_CHECK_STOP, 0, 0)) {
            FW_LOG(LOG_INF, L"NTFS drive scan terminated");
            break;
        }
        // A record that is no FILE record (never used, or overwritten) or is
        // broken is passed over: the records after it are still read.
        if (m_RecordState[r] == RECORD_NOT_FILE)
            continue;
        if (m_RecordState[r] == RECORD_BAD_FIXUP) {
            ++m_nSkippedRecords;
            FW_LOG(LOG_WRN, L"NTFS record %d skipped: broken update sequence", r);
            continue;
        }
        if (LeBytes(RecordBytes(r)).U16(kRecFlags) & kRecInUse)
            continue;
        NTFS_FILE_INFO info;
        code = GetFileInfo(r, &info);
        if (code != ERROR_SUCCESS) {
            ++m_nSkippedRecords;
            FW_LOG(LOG_WRN, L"NTFS record %d skipped: %d", r, code);
            continue;
        }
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
            NTFS_FILE_INFO parent;
            DWORD parentCode = GetFileInfo(parentIndex, &parent);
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
    g_StatusTextQueue.Push(LoadResString(IDS_FINALIZING_SCAN));
    if (m_nSkippedRecords)
        FW_LOG(LOG_WRN, L"NTFS scan passed over %d broken records", m_nSkippedRecords);
    if (found == 0)
        return ERROR_FILE_NOT_FOUND;

    temp.ResolveFolders(this, &m_nUnrecoverableCount, rootName);
    while (temp.BuildTree()) {
    }
    m_pRootFolder = temp.TakeRoot();
    return ERROR_SUCCESS;
}

DWORD CNTFSDrive::LoadMFT(std::uint64_t mftCluster)
{
    FW_LOG(LOG_INF, L"LoadMFT nStartCluster: 0x%x (%d)", mftCluster, mftCluster);
    if (!m_bInitialized)
        return ERROR_INVALID_ACCESS;
    CMFTRecord record;
    InitRecord(record);
    std::vector<BYTE> first(m_nRecordSize);
    DWORD code = record.ReadRaw(mftCluster, first);
    if (code == ERROR_SUCCESS)
        code = record.ExtractFile(first, true);
    if (code != ERROR_SUCCESS)
        return code;
    if (record.m_FileName.strName.compare(0, 4, L"$MFT") != 0)
        return ERROR_BAD_DEVICE;
    std::uint64_t size = record.m_nDataSize;
    if (size > 0xFFFFFFFFull)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!record.m_bHasData || size > m_Geometry.volumeBytes)
        return ERROR_INVALID_DATA;

    // Past record 0's own runs (the rest of a large MFT is described in
    // extension records, which are not followed) and past its initialised
    // size there are only zeros, where no record can be found: that tail is
    // neither mapped nor filled.
    std::vector<NtfsExtent> extents;
    std::span<const BYTE> resident;
    code = record.MapData(extents, resident, true);
    if (code != ERROR_SUCCESS)
        return code;
    for (auto it = extents.rbegin(); it != extents.rend() && it->zero; ++it)
        size -= it->length;
    size = std::min<std::uint64_t>(record.m_nDataSize, (size + m_nRecordSize - 1) / m_nRecordSize * m_nRecordSize);

    m_pMFT.reset();
    m_nMFTSize = 0;
    m_nRecordCount = 0;
    // A large MFT fills hundreds of MiB: mapped in huge pages where the
    // system allows, it costs a few hundred page faults instead of many
    // thousands.
    std::size_t bytes = std::max(kHugePage, (static_cast<std::size_t>(size) + kHugePage - 1) & ~(kHugePage - 1));
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    ::madvise(mapped, bytes, MADV_HUGEPAGE);
    std::unique_ptr<BYTE[], NtfsMftBufferFree> mft(static_cast<BYTE*>(mapped), NtfsMftBufferFree{bytes});
    try {
        m_RecordState.assign(static_cast<std::size_t>(size / m_nRecordSize), RECORD_NOT_FILE);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    code = record.ReadData(mft.get(), size, true);
    if (code != ERROR_SUCCESS)
        return code;
    m_pMFT = std::move(mft);
    m_nMFTSize = size;
    m_nRecordCount = size / m_nRecordSize;

    // Every record is fixed up once here, so later decodes read the copy in place.
    for (std::uint64_t r = 0; r < m_nRecordCount; ++r) {
        std::span<BYTE> bytes(m_pMFT.get() + r * m_nRecordSize, m_nRecordSize);
        code = record.PrepareRecord(bytes);
        m_RecordState[r] = code == ERROR_SUCCESS      ? RECORD_OK
                           : code == ERROR_BAD_FORMAT ? RECORD_BAD_FIXUP
                                                      : RECORD_NOT_FILE;
    }
    return ERROR_SUCCESS;
}

DWORD CNTFSDrive::DecodeRecord(std::uint64_t recordNumber, CMFTRecord& record, bool sizeOnly) const
{
    if (!m_bInitialized || !m_pMFT)
        return ERROR_INVALID_ACCESS;
    if (recordNumber >= m_nRecordCount)
        return ERROR_NO_MORE_FILES;
    if (m_RecordState[recordNumber] == RECORD_NOT_FILE)
        return ERROR_INVALID_PARAMETER;
    if (m_RecordState[recordNumber] == RECORD_BAD_FIXUP)
        return ERROR_BAD_FORMAT;
    InitRecord(record);
    return record.Decode(RecordBytes(recordNumber), sizeOnly);
}

DWORD CNTFSDrive::GetFileInfo(std::uint64_t recordNumber, NTFS_FILE_INFO* out) const
{
    if (!out)
        return ERROR_INVALID_PARAMETER;
    CMFTRecord record;
    DWORD code = DecodeRecord(recordNumber, record, true);
    if (code != ERROR_SUCCESS)
        return code;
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
    *out = std::move(info);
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
    // A stream that cannot be read creates nothing.
    std::vector<NtfsExtent> extents;
    std::span<const BYTE> resident;
    code = record.MapData(extents, resident, false);
    if (code != ERROR_SUCCESS)
        return code;
    return WriteRestoredFile(m_Disk, target, entry->m_strName, [&](RestoreOutputFile& out) {
        return record.StreamData([&](std::span<const BYTE> piece) { return out.Write(piece); });
    });
}
