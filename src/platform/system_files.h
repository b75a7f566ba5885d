// The kernel's own files as the drive inventory, the destination guard and
// the processor count read them: one-line sysfs values, "key: value" lines of
// /proc files and the mount table (/proc/self/mountinfo). All are read below
// a root folder that tests point at a fake tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mount_info.h"

// The first line of a file, without trailing white space; empty when unreadable.
std::string ReadSysLine(const std::filesystem::path& path);
// A decimal number from a sysfs file; `fallback` when missing or not a number.
std::uint64_t ReadSysNumber(const std::filesystem::path& path, std::uint64_t fallback = 0);
// The decimal number of the line "key:<blanks>number" of a file such as
// /proc/PID/fdinfo/N; false when the file has no such line.
bool ReadKeyedNumber(const std::filesystem::path& path, const std::string& key, std::uint64_t& out);
