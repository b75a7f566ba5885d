// Where the settings live: "cfg.ini" beside the program (portable), or the
// per-user store when the uninstaller lies beside the program (installed).
#pragma once

#include <string>

#include "platform/win_types.h"

// Full path of "cfg.ini" beside the program; empty in installed mode.
extern std::string g_szIniPath;
extern BOOL g_bInstalled;

constexpr const char* kUninstallerName = "Fennoway_Uninstall.exe";
constexpr const char* kPortableSettingsName = "cfg.ini";

// The running program's path (/proc/self/exe); empty when it cannot be read.
std::string GetProgramPath();
// Fills g_bInstalled and g_szIniPath for the program at `programPath`.
void DetectSettingsLocation(const std::string& programPath);
