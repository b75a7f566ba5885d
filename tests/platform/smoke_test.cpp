/*
 * Checks that the message text for one code ends with CR LF.
 */
#include <gtest/gtest.h>

#include "platform/win_error.h"

TEST(Win32ErrorText, EndsInLineBreak)
{
    EXPECT_EQ(Win32ErrorText(ERROR_WRONG_DISK).substr(Win32ErrorText(ERROR_WRONG_DISK).size() - 2), L"\r\n");
}
