/*
 * Maps errno values onto the engine's Win32 error codes and gives English text for those codes.
 * Win32FromErrno folds several related errno values onto one code and falls back to
 * ERROR_INVALID_PARAMETER for the rest. Win32FromWriteErrno differs from it only for EIO.
 * Win32ErrorText works on any code, whatever its source.
 */
#include "platform/win_error.h"

#include <cerrno>

DWORD Win32FromErrno(int err)
{
    switch (err) {
    // errno 0 means no failure, so passing errno after a call that succeeded gives ERROR_SUCCESS.
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    // A full disk, an exceeded quota and a file grown past its size limit all report
    // ERROR_DISK_FULL.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_READ_FAULT;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return ERROR_BAD_DEVICE;
    case ELOOP: return ERROR_INVALID_ACCESS;
    default: return ERROR_INVALID_PARAMETER;
    }
}

DWORD Win32FromWriteErrno(int err)
{
    // Only EIO is treated differently: here it gives ERROR_WRITE_FAULT (29), where Win32FromErrno
    // gives ERROR_READ_FAULT (30). Every other errno, for example ENOSPC giving ERROR_DISK_FULL,
    // is the same in both.
    return err == EIO ? ERROR_WRITE_FAULT : Win32FromErrno(err);
}

std::wstring Win32ErrorText(DWORD code)
{
    const wchar_t* text = nullptr;
    switch (code) {
    case ERROR_SUCCESS: text = L"The operation completed successfully."; break;
    case ERROR_FILE_NOT_FOUND: text = L"The file could not be found."; break;
    case ERROR_PATH_NOT_FOUND: text = L"The path could not be found."; break;
    case ERROR_ACCESS_DENIED: text = L"Access was denied."; break;
    case ERROR_INVALID_HANDLE: text = L"The device could not be opened."; break;
    case ERROR_NOT_ENOUGH_MEMORY: text = L"There is not enough memory to complete the operation."; break;
    case ERROR_INVALID_BLOCK: text = L"The file's data could not be located on the volume."; break;
    case ERROR_BAD_FORMAT: text = L"The data is not in a format the program can read."; break;
    case ERROR_INVALID_ACCESS: text = L"The location could not be accessed."; break;
    case ERROR_INVALID_DATA: text = L"The data on the volume is not valid."; break;
    case ERROR_INVALID_DRIVE: text = L"The drive is no longer the same volume or cannot be found."; break;
    case ERROR_NO_MORE_FILES: text = L"There are no more files."; break;
    case ERROR_WRITE_PROTECT: text = L"The media is write protected."; break;
    case ERROR_CRC: text = L"A data error was found on the volume."; break;
    case ERROR_WRITE_FAULT: text = L"The output could not be written."; break;
    case ERROR_READ_FAULT: text = L"The volume could not be read."; break;
    case ERROR_WRONG_DISK: text = L"The file system of this drive is not supported."; break;
    case ERROR_FILE_EXISTS: text = L"The file exists."; break;
    case ERROR_INVALID_PARAMETER: text = L"A parameter is not valid."; break;
    case ERROR_DISK_FULL: text = L"There is not enough space on the destination."; break;
    case ERROR_SAME_DRIVE: text = L"The folder lies on the volume being recovered."; break;
    case ERROR_FILENAME_EXCED_RANGE: text = L"The file name or path is too long."; break;
    case ERROR_BAD_DEVICE: text = L"The device name is not valid or the device is not available."; break;
    // A code without text returns an empty string rather than a lone "\r\n", so callers can test
    // for empty to tell that no text exists.
    default: return std::wstring();
    }
    // The line ending is added once here for every known code instead of in each string.
    return std::wstring(text) + L"\r\n";
}
