/*
 * Checks the text FormatRestoreReport builds: three count lines and a blank line, then the failure
 * text exactly as passed, or the every-file-restored line when there is none, or, when an untried
 * count is passed, the stop line after any failure text.
 */
#include <gtest/gtest.h>

#include "engine/restore_report.h"

TEST(RestoreReport, CountsThenFailuresOrTheAllRestoredLine)
{
    EXPECT_EQ(FormatRestoreReport(3, 3, 0, L""),
              L"Files processed: 3\r\nSucceeded: 3\r\nNot restored: 0\r\n\r\nAll files have been restored");
    // Even with nothing processed, an empty failure text still yields the every-file line.
    EXPECT_EQ(FormatRestoreReport(0, 0, 0, L""),
              L"Files processed: 0\r\nSucceeded: 0\r\nNot restored: 0\r\n\r\nAll files have been restored");
    const std::wstring failures = L"A.TXT NOT RESTORED: Access is denied.\r\nB%d.TXT NOT RESTORED: \r\n";
    EXPECT_EQ(FormatRestoreReport(5, 3, 2, failures),
              L"Files processed: 5\r\nSucceeded: 3\r\nNot restored: 2\r\n\r\n" + failures)
        << "names are inserted as text, never as a format";

    // Cut short by a stop: never the every-file line, and how many were not tried.
    EXPECT_EQ(FormatRestoreReport(2, 2, 0, L"", 7),
              L"Files processed: 2\r\nSucceeded: 2\r\nNot restored: 0\r\n\r\n"
              L"The restore was stopped; checked files not tried: 7");
    // The stop line follows the failure text directly, with no blank line between.
    EXPECT_EQ(FormatRestoreReport(2, 1, 1, L"A.TXT NOT RESTORED: Access is denied.\r\n", 3),
              L"Files processed: 2\r\nSucceeded: 1\r\nNot restored: 1\r\n\r\n"
              L"A.TXT NOT RESTORED: Access is denied.\r\nThe restore was stopped; checked files not tried: 3");
}
