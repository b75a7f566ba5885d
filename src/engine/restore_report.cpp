/*
 * Builds the text that ends a restore from the worker's three counters and its failure list. A
 * stop line, when given, follows the failures; otherwise an empty failure list becomes the
 * all-restored line.
 */
#include "engine/restore_report.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "engine/recovery_thread.h"
#include "engine/string_table.h"
#include "engine/utilities.h"

std::wstring FormatRestoreReport(int processed, int succeeded, int notRestored, const std::wstring& failures,
                                 int notTried)
{
    std::wstring text = failures;
    // Zero still counts as stopped. Only a negative value lets an empty failure list turn into the
    // all-restored line.
    if (notTried >= 0)
        text += fmt::sprintf(LoadResString(IDS_RESTORE_STOPPED), notTried);
    else if (text.empty())
        text = LoadResString(IDS_ALL_RESTORED);
    return fmt::sprintf(LoadResString(IDS_REPORT_FORMAT), processed, succeeded, notRestored, text);
}

std::wstring RestoreReportOf(const CRecoveryThread& worker)
{
    return FormatRestoreReport(worker.m_nProcessed, worker.m_nSucceeded, worker.m_nNotRestored, worker.GetReport(),
                               worker.m_bRestoreStopped ? worker.m_nNotTried : -1);
}
