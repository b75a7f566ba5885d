// Failure values of the engine: the Win32 error codes its interfaces were built
// around, 0 meaning success. Linux errors are mapped onto them at the edge.
#pragma once

#include <string>

#include "platform/win_types.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_BLOCK = 9;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_ACCESS = 12;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_CRC = 23;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_WRONG_DISK = 34;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
// A restore folder that lies on the volume being scanned.
constexpr DWORD ERROR_SAME_DRIVE = 143;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_BAD_DEVICE = 1200;

// The code for an errno value; an errno without a closer match gives
// ERROR_INVALID_PARAMETER.
DWORD Win32FromErrno(int err);
// The same for a failed write, flush or close of an output file: an I/O
// error there is the destination's (ERROR_WRITE_FAULT), not the volume's.
DWORD Win32FromWriteErrno(int err);

// Our English text for a code, ending in "\r\n"; empty for a code we have no text for.
std::wstring Win32ErrorText(DWORD code);
