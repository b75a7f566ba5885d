// The text that ends a restore: the worker's three counters, then the files
// that were not restored, or a line saying that every file was. A restore cut
// short by a stop says so, with the number of checked files it did not try,
// in place of the every-file line.
#pragma once

#include <string>

class CRecoveryThread;

// `notTried` < 0: the restore ran to its end.
std::wstring FormatRestoreReport(int processed, int succeeded, int notRestored, const std::wstring& failures,
                                 int notTried = -1);
// The report of the worker's last restore.
std::wstring RestoreReportOf(const CRecoveryThread& worker);
