/*
 * Splits arguments into log options: ParseParam sets the log flag on a parameter starting with
 * 'l', and after one starting with 'p' takes the next parameter whole as the log file's path.
 */
#include "ui/model/command_line.h"

void CParseCommandLineInfo::ParseParam(const wchar_t* param, BOOL flag, BOOL last)
{
    (void)flag;
    (void)last;
    if (!param)
        return;
    // Checked before the letter test, so a path that starts with 'l' or 'p' is not read as an
    // option.
    if (m_nPendingOption == 0) {
        m_strLogFile = param;
        m_nPendingOption = -1;
        return;
    }
    if (param[0] == L'l')
        m_bLog = TRUE;
    else if (param[0] == L'p')
        m_nPendingOption = 0;
}

void ParseCommandLine(CParseCommandLineInfo& info, const std::vector<std::wstring>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        const bool flag = !arg.empty() && arg[0] == L'-';
        const wchar_t* param = arg.c_str() + (flag ? 1 : 0);
        info.ParseParam(param, flag ? TRUE : FALSE, i + 1 == args.size() ? TRUE : FALSE);
    }
}
