// The text that ends a restore: the worker's three counters, then the files
// that were not restored, or a line saying that every file was.
#pragma once

#include <string>

class CRecoveryThread;

std::wstring FormatRestoreReport(int processed, int succeeded, int notRestored, const std::wstring& failures);
// The report of the worker's last restore.
std::wstring RestoreReportOf(const CRecoveryThread& worker);
