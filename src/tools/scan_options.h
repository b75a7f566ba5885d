// fennoway-scan's command line:
//
// fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]
//               [--find PATTERN] [--restore DIR [--paths]] [--log FILE]
// fennoway-scan --drives [--log FILE]
//
// Each option is given once at most; one given twice is a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ScanOutput;

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;      // usage error, IMAGE cannot be read, output not written, out of memory
constexpr int kExitStopped = 130;  // SIGINT or SIGTERM stopped the run

struct ScanOptions {
    std::string image;
    std::optional<std::wstring> fileSystem;
    std::optional<std::uint64_t> offset, length;
    std::optional<std::wstring> find;
    std::optional<std::string> restoreDir;
    std::optional<std::string> logFile;
    bool paths = false;
    bool drives = false;
};

// `problem`, then the usage lines, on standard error.
void Usage(ScanOutput& out, const std::string& problem);

// False (after saying why) when the command line cannot be run.
bool ParseOptions(int argc, char** argv, ScanOptions& options, ScanOutput& out);

// "FAT", "FAT32" and "NTFS" in any case become the names the engine picks its
// manager by; any other name is kept as given (and is unsupported).
std::wstring FileSystemNamed(const std::wstring& given);
