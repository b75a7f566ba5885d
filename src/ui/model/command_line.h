// The program's command line: a parameter beginning with "l" asks for the log,
// "p" makes the next parameter the log file's path.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

class CParseCommandLineInfo {
public:
    virtual ~CParseCommandLineInfo() = default;
    // One parameter, a leading '-' already removed; `flag` and `last` are not used.
    virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last);
    std::wstring GetLogFile() const { return m_strLogFile; }

    int m_nPendingOption = -1;  // -1 none; 0 the next parameter is the log file path
    std::wstring m_strLogFile;
    BOOL m_bLog = FALSE;
};

// Hands every argument after the program's name to `info`. Only a leading '-'
// marks an option and is removed: a leading '/' begins an absolute path and stays.
void ParseCommandLine(CParseCommandLineInfo& info, const std::vector<std::wstring>& args);
