/*
 * Reads the small text files the kernel exposes under sysfs and /proc: a file's first line with
 * trailing blanks cut, that line as a decimal number, the number after a "key:" prefix, and the
 * entries of a mountinfo table. Each reader takes a path, so it works the same on a fake tree. A
 * missing or unreadable file gives an empty line, the fallback, false or no entries.
 */
#include "engine/inventory/system_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string ReadSysLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // getline already drops the newline; this also cuts trailing blanks, tabs and carriage
    // returns, so "512 \r" becomes "512".
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

std::uint64_t ReadSysNumber(const fs::path& path, std::uint64_t fallback)
{
    const std::string text = ReadSysLine(path);
    // Twenty digits can still exceed the largest 64-bit value, so stoull may throw out_of_range;
    // the catch turns that into the fallback.
    if (text.empty() || text.size() > 20 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return fallback;
    try {
        return std::stoull(text);
    } catch (...) {
        return fallback;
    }
}

bool ReadKeyedNumber(const fs::path& path, const std::string& key, std::uint64_t& out)
{
    // The kernel's files of this kind are a few short lines; a fake one is read no further.
    constexpr int kMaxLines = 256;
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < kMaxLines && std::getline(in, line); ++i) {
        // The key must be followed directly by ':', so key "Dirty" does not match a line starting
        // "DirtyWriteback:".
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            continue;
        std::size_t at = line.find_first_not_of(" \t", key.size() + 1);
        if (at == std::string::npos)
            return false;
        // The digits end at the first non-digit, so "MemTotal:   8048 kB" gives 8048. At most 19
        // digits always fit in 64 bits, so stoull cannot throw here.
        const std::string digits = line.substr(at, line.find_first_not_of("0123456789", at) - at);
        if (digits.empty() || digits.size() > 19)
            return false;
        out = std::stoull(digits);
        return true;
    }
    return false;
}

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded; "\040" gives 0*64 + 4*8 + 0
        // = 32, a blank. Any other backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ReadMountInfo(const fs::path& mountinfo)
{
    std::vector<MountEntry> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;)
            f.push_back(field);
        // id parent MAJ:MIN root mountpoint options [optional...] - fstype source superoptions
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // A line without at least the file-system type and source after the separator is skipped
        // rather than failing the whole read.
        if (f.size() < 5 || dash + 2 >= f.size())
            continue;
        mounts.push_back(MountEntry{f[2], UnescapeMountField(f[4]), f[dash + 1], UnescapeMountField(f[dash + 2])});
    }
    return mounts;
}
