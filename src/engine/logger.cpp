#include "engine/logger.h"

#include <ctime>
#include <cwchar>
#include <filesystem>

CLogger* g_pLogger = nullptr;

namespace {

const wchar_t* LevelTag(int level)
{
    switch (level) {
    case LOG_ERR: return L"ERR";
    case LOG_WRN: return L"WRN";
    case LOG_INF: return L"INF";
    case LOG_DBG: return L"DBG";
    default: return L"???";
    }
}

}  // namespace

CLogger::CLogger(int maxLevel, const wchar_t* name, DWORD prefixFlags)
    : m_dwPrefixFlags(prefixFlags), m_nMaxLevel(maxLevel), m_strLogName(name ? name : L"")
{
}

DWORD CLogger::Open(const std::string& path, const Utf16FileIo& io)
{
    std::lock_guard<std::mutex> guard(m_csWrite);
    m_pFile.reset();
    m_strPath.clear();
    auto file = std::make_unique<CUTF16File>(io);
    DWORD code = file->Open(path);
    if (code == 0) {
        m_pFile = std::move(file);
        // Kept absolute: a restore changes the current directory for a while.
        std::error_code ec;
        m_strPath = std::filesystem::absolute(path, ec).string();
        if (ec)
            m_strPath = path;
    }
    return code;
}

void CLogger::Close()
{
    std::lock_guard<std::mutex> guard(m_csWrite);
    m_pFile.reset();
    m_strPath.clear();
}

std::string CLogger::Path()
{
    std::lock_guard<std::mutex> guard(m_csWrite);
    return m_strPath;
}

bool CLogger::HasFile()
{
    std::lock_guard<std::mutex> guard(m_csWrite);
    return m_pFile != nullptr;
}

void CLogger::WriteLine(int level, const wchar_t* sourceFile, const wchar_t* function, std::wstring message)
{
    std::lock_guard<std::mutex> guard(m_csWrite);
    if (!m_pFile)
        return;
    if (!Wants(level))
        return;
    if (message.size() > kMaxMessage)
        message.resize(kMaxMessage);

    // The line is built in a buffer kept from line to line, and the time is
    // formatted once a second: a logged scan writes tens of thousands of lines.
    std::wstring& line = m_line;
    line.clear();
    auto item = [&line](std::wstring_view text) {
        if (!line.empty())
            line += L' ';
        line += text;
    };
    bool any = false;
    if (m_dwPrefixFlags & LOG_PREFIX_TIME) {
        std::time_t now = std::time(nullptr);
        if (now != m_lastTime || m_timeText.empty()) {
            std::tm local{};
            localtime_r(&now, &local);
            m_timeText = fmt::format(L"{:02}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm_mon + 1, local.tm_mday,
                                     local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
            m_lastTime = now;
        }
        item(m_timeText);
        any = true;
    }
    if (m_dwPrefixFlags & LOG_PREFIX_NAME) {
        item(m_strLogName);
        any = true;
    }
    if (m_dwPrefixFlags & LOG_PREFIX_LEVEL) {
        item(LevelTag(level));
        any = true;
    }
    if (m_dwPrefixFlags & LOG_PREFIX_FUNCTION) {
        item(function ? function : L"");
        any = true;
    }
    if (m_dwPrefixFlags & LOG_PREFIX_FILE) {
        item(sourceFile ? sourceFile : L"");
        any = true;
    }
    if (any)
        line += L' ';
    line += message;
    line += L'\n';
    // One write per line and no sync: a line in the kernel survives a crash of
    // the program, and a sync per line made a logged scan fifty times slower.
    // A failed write ends this line; the lock is released and the next line
    // tries again.
    m_pFile->WriteText(line);
}

std::wstring QualifiedFunctionName(const char* prettyFunction)
{
    std::string text(prettyFunction ? prettyFunction : "");
    // Cut the parameter list: the last '(' at bracket depth 0 from the end.
    std::size_t paren = std::string::npos;
    int depth = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        char c = text[i];
        if (c == ')')
            ++depth;
        else if (c == '(' && --depth == 0) {
            paren = i;
            break;
        }
    }
    if (paren != std::string::npos)
        text.resize(paren);
    // Drop the return type: everything up to the last blank outside template brackets.
    int angle = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '<')
            ++angle;
        else if (c == '>')
            --angle;
        else if (c == ' ' && angle == 0)
            start = i + 1;
    }
    text = text.substr(start);
    return std::wstring(text.begin(), text.end());
}

const wchar_t* SourcePathOf(const wchar_t* fullPath)
{
    if (!fullPath)
        return L"";
    const wchar_t* best = fullPath;
    for (const wchar_t* p = fullPath; (p = std::wcsstr(p, L"src/")) != nullptr; ++p)
        best = p;
    return best;
}

DWORD OpenProgramLog(const std::string& path)
{
    CloseProgramLog();
    g_pLogger = new CLogger(LOG_INF, L"", LOG_PREFIX_TIME | LOG_PREFIX_LEVEL);
    DWORD code = g_pLogger->Open(path);
    if (code != 0)
        CloseProgramLog();
    return code;
}

void CloseProgramLog()
{
    delete g_pLogger;
    g_pLogger = nullptr;
}
