// The optional diagnostic log: one UTF-16 line per message, led by the local
// date and time and the level. Every call site tests g_pLogger first (the
// LOG_* macros below do), so with logging off nothing is formatted.
#pragma once

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "engine/utf16_file.h"

enum LogLevel { LOG_ERR = 0, LOG_WRN = 1, LOG_INF = 2, LOG_DBG = 3 };

constexpr DWORD LOG_PREFIX_FILE = 0x01;
constexpr DWORD LOG_PREFIX_FUNCTION = 0x04;
constexpr DWORD LOG_PREFIX_TIME = 0x08;
constexpr DWORD LOG_PREFIX_NAME = 0x20;
constexpr DWORD LOG_PREFIX_LEVEL = 0x40;

class CLogger {
public:
    CLogger(int maxLevel, const wchar_t* name, DWORD prefixFlags);
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Creates the log file anew; 0 or the failure's code (the logger then has no file).
    DWORD Open(const std::string& path, const Utf16FileIo& io = Utf16FileIo::System());
    // Closes the file: later lines are dropped, as with no file.
    void Close();
    // The absolute path the open file was created at; empty with no file.
    std::string Path();

    // Formats by the printf conventions for wide strings and writes one line.
    template <class... Args>
    void Print(int level, const wchar_t* sourceFile, int line, const wchar_t* function, const wchar_t* format,
               const Args&... args)
    {
        (void)line;  // accepted, not written
        if (!Wants(level) || !HasFile())
            return;
        std::wstring message;
        try {
            message = fmt::sprintf(std::wstring_view(format ? format : L""), args...);
        } catch (...) {
            message = format ? format : L"";
        }
        WriteLine(level, sourceFile, function, message);
    }

    // Whether a message of this level would be written at all; the comparison
    // is unsigned, so a negative level never is.
    bool Wants(int level) const { return static_cast<unsigned>(level) <= static_cast<unsigned>(m_nMaxLevel); }
    // Whether lines carry the function's name: working it out costs a scan of
    // the compiler's long pretty name, so callers skip it when they need not.
    bool WantsFunction() const { return (m_dwPrefixFlags & LOG_PREFIX_FUNCTION) != 0; }

    // A message longer than this many characters is cut to its first ones
    // before it is written; the prefixes and the line end come on top. A
    // runaway text (a name from a corrupt disk) so costs one bounded line.
    static constexpr std::size_t kMaxMessage = 1023;

private:
    bool HasFile();
    void WriteLine(int level, const wchar_t* sourceFile, const wchar_t* function, std::wstring message);

    std::unique_ptr<CUTF16File> m_pFile;
    std::string m_strPath;
    std::wstring m_line;             // the line being written (under the lock)
    std::time_t m_lastTime = 0;      // the second m_timeText shows
    std::wstring m_timeText;
    DWORD m_dwPrefixFlags;
    int m_nMaxLevel;
    std::wstring m_strLogName;
    std::mutex m_csWrite;
};

extern CLogger* g_pLogger;

// The program's log (level INF, each line with the date, time and level) in
// g_pLogger, in place of one open before; 0, or the code of the failure, and
// then no log.
DWORD OpenProgramLog(const std::string& path);
void CloseProgramLog();

// "CVolumeManager::GetDriveHandle" from a compiler's pretty function name.
std::wstring QualifiedFunctionName(const char* prettyFunction);
// The source path from "src/" on, without the build machine's leading folders.
const wchar_t* SourcePathOf(const wchar_t* fullPath);

#define FW_WIDEN2(x) L##x
#define FW_WIDEN(x) FW_WIDEN2(x)

#define FW_LOG(level, ...)                                                                                    \
    do {                                                                                                      \
        if (g_pLogger && g_pLogger->Wants((level)))                                                           \
            g_pLogger->Print((level), SourcePathOf(FW_WIDEN(__FILE__)), __LINE__,                             \
                             g_pLogger->WantsFunction() ? QualifiedFunctionName(__PRETTY_FUNCTION__).c_str()  \
                                                        : L"",                                                \
                             __VA_ARGS__);                                                                    \
    } while (0)
