/*
 * Decides at startup whether settings live in a portable file beside the program or in installed
 * mode, and fills the two globals that later code reads.
 */
#include "ui/model/settings_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string g_szIniPath;
BOOL g_bInstalled = FALSE;

std::string GetProgramPath()
{
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator, and a result that fills the buffer may be cut short, so both
    // cases give an empty path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
        return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

void DetectSettingsLocation(const std::string& programPath)
{
    g_bInstalled = FALSE;
    g_szIniPath.clear();
    std::size_t slash = programPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : programPath.substr(0, slash);
    struct stat st {};
    // Anything under the uninstaller's name counts, a folder included.
    if (::lstat((folder + "/" + kUninstallerName).c_str(), &st) == 0) {
        g_bInstalled = TRUE;
        return;
    }
    g_szIniPath = folder + "/" + kPortableSettingsName;
}
