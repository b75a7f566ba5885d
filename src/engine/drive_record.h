// The record of one volume that the drive list builds and the engine scans,
// the codes of file-system kinds and jobs, and the messages between the main
// window, the worker and the thumbnail thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "platform/windows.h"

struct DISK_EXTENT {
    DWORD DiskNumber;          // entry of the disk table
    std::uint64_t StartingOffset;  // bytes from the start of that disk
    std::uint64_t ExtentLength;    // bytes
};

// Plain data, copied whole. A volume is named by the kernel's name of its
// block device ("sdb1"), which is what the drive tree and the scan root show.
struct DriveDescriptor_st {
    wchar_t szDeviceName[32];
    DWORD dwSerialNumber;
    DWORD dwMaxComponentLength;
    DWORD dwFileSystemFlags;
    wchar_t szVolumeLabel[261];
    wchar_t szFileSystemName[261];
    std::uint64_t ullFreeBytes;
    std::uint64_t ullTotalBytes;
    DISK_EXTENT diskExtent;
    BOOL bRemovable;
    // The code of the read that kept the volume's boot sector (and any backup
    // of it) from being read: its file system is not known, and a scan of it
    // ends with this code. 0 where the boot sector was read.
    DWORD dwBootSectorError;
};

enum FileSystemType { FS_NONE = 0, FS_NTFS = 1, FS_FAT32 = 2, FS_FAT16 = 3 };

enum RecoveryJob { JOB_SCAN_DRIVE = 0, JOB_SEARCH_FILES = 1, JOB_FILL_RESULT_LIST = 2, JOB_RESTORE_FILES = 3 };

constexpr UINT WM_CALL_SET_THUMB = WM_APP + 0x64;
constexpr UINT WM_CALL_SET_ERROR = WM_APP + 0x65;
constexpr UINT WM_CALL_CHECK_STOP = WM_APP + 0x66;
constexpr UINT WM_CALL_STOP_PROGRESS_THREAD = WM_APP + 0x67;
constexpr UINT WM_CALL_ADD_NEXT_RESULT = WM_APP + 0x69;
constexpr UINT WM_CALL_CREATE_THUMB = WM_APP + 0x72;
constexpr UINT WM_CALL_CHECK_SCANNED_SEARCH = WM_APP + 0x74;
constexpr UINT WM_CALL_CHECK_SCANNED_FOLDERS = WM_APP + 0x75;
constexpr UINT WM_CALL_SCAN_DRIVE = WM_APP + 0x76;
constexpr UINT WM_CALL_RESTORE_FILES = WM_APP + 0x77;
constexpr UINT WM_CALL_SEARCH_FILES = WM_APP + 0x78;
constexpr UINT WM_CALL_FILL_RESULT_LIST = WM_APP + 0x79;

// Written by the GUI thread only; read by the worker while the GUI waits in a job.
extern std::vector<DriveDescriptor_st> g_DriveDescriptors;
extern int g_nSelectedDrive;
extern DriveDescriptor_st g_CurrentDrive;

// The text of one of the record's fixed fields: up to its first NUL, or the
// whole field when it holds none.
template <std::size_t N>
std::wstring DriveFieldText(const wchar_t (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != L'\0')
        ++n;
    return std::wstring(field, n);
}

// Stores `text` into a fixed field, cut to fit, always NUL-terminated.
template <std::size_t N>
void SetDriveField(wchar_t (&field)[N], std::wstring_view text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = L'\0';
}

// ullTotalBytes of the selected drive record, 0 when the selection lies outside the array.
std::uint64_t GetSelectedDriveTotalBytes();
