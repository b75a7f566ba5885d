/*
 * Reads kernel text files: ReadSysLine gives a file's first line without trailing blanks,
 * ReadSysNumber builds on it to accept a bare decimal number or return the fallback, and
 * ReadKeyedNumber scans lines for "key:" followed by a number.
 */
#include "platform/system_files.h"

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
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

std::uint64_t ReadSysNumber(const fs::path& path, std::uint64_t fallback)
{
    const std::string text = ReadSysLine(path);
    // Only plain digits pass, so a sign or inner blank gives the fallback; twenty digits can still
    // exceed 64 bits (99999999999999999999), and stoull's out_of_range is then caught into the
    // fallback.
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
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            continue;
        std::size_t at = line.find_first_not_of(" \t", key.size() + 1);
        if (at == std::string::npos)
            return false;
        const std::string digits = line.substr(at, line.find_first_not_of("0123456789", at) - at);
        // At most 19 digits always fit in 64 bits, so stoull cannot throw here; a non-digit right
        // after the blanks leaves digits empty; "pos:\t4096 bytes" gives 4096.
        if (digits.empty() || digits.size() > 19)
            return false;
        out = std::stoull(digits);
        return true;
    }
    return false;
}
