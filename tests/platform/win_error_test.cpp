/*
 * Tests Win32ErrorText, which gives one line of text ending in CR LF for each code it knows and an
 * empty string for any other code. Also tests the mapping of errno values to Win32 codes, where
 * EIO from a write is reported as the destination's failure.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win_error.h"

// Each listed code's text must be a single line: the only CR LF is the last two characters, which
// the find check confirms.
TEST(Win32ErrorText, EveryCodeOfTheEngineHasALineOfText)
{
    for (DWORD code : {2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 13u, 15u, 18u, 19u, 23u, 29u, 30u, 34u, 80u, 87u, 112u, 143u, 206u,
                       1200u}) {
        std::wstring text = Win32ErrorText(code);
        ASSERT_GT(text.size(), 2u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), L"\r\n") << code;
        EXPECT_EQ(text.find(L"\r\n"), text.size() - 2) << code;
    }
}

TEST(Win32ErrorText, UnknownCodeIsEmpty)
{
    EXPECT_EQ(Win32ErrorText(1), L"");
    EXPECT_EQ(Win32ErrorText(0xFFFFFFFFu), L"");
}

TEST(Win32FromErrno, MapsLinuxErrors)
{
    // Several errno values share one code: both permission errors give access denied, the three
    // space or size limits give disk full, and the three missing-device errors give bad device.
    const struct {
        int err;
        DWORD code;
    } cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EROFS, ERROR_WRITE_PROTECT},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EEXIST, ERROR_FILE_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EFBIG, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EIO, ERROR_READ_FAULT},
        {ENXIO, ERROR_BAD_DEVICE},
        {ENODEV, ERROR_BAD_DEVICE},
        {ENOMEDIUM, ERROR_BAD_DEVICE},
        {ELOOP, ERROR_INVALID_ACCESS},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EPIPE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Win32FromErrno(c.err), c.code) << c.err;
}

TEST(Win32FromWriteErrno, NamesTheDestinationForAnIoError)
{
    // A restored file's write, flush or close that fails with EIO is the
    // destination failing, not the volume being recovered.
    EXPECT_EQ(Win32FromWriteErrno(EIO), ERROR_WRITE_FAULT);
    // For these four values the write mapping gives the same code as Win32FromErrno does.
    EXPECT_EQ(Win32FromWriteErrno(EROFS), ERROR_WRITE_PROTECT);
    EXPECT_EQ(Win32FromWriteErrno(ENOSPC), ERROR_DISK_FULL);
    EXPECT_EQ(Win32FromWriteErrno(EFBIG), ERROR_DISK_FULL);
    EXPECT_EQ(Win32FromWriteErrno(EACCES), ERROR_ACCESS_DENIED);
}
