#include "platform/mount_info.h"

#include <fstream>
#include <sstream>

namespace {

// Far more mounts than any system has: a table that never ends stops here.
constexpr std::size_t kMaxMounts = 1'000'000;

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field)
{
    std::string out;
    auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> ReadMountInfo(const std::filesystem::path& mountinfo)
{
    std::vector<MountEntry> mounts;
    std::ifstream in(mountinfo);
    std::string line;
    for (std::size_t n = 0; n < kMaxMounts && std::getline(in, line); ++n) {
        // id parent MAJ:MIN root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;)
            f.push_back(field);
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (f.size() < 5 || dash + 2 >= f.size())
            continue;
        mounts.push_back(MountEntry{f[2], Unescape(f[3]), Unescape(f[4]), f[dash + 1], Unescape(f[dash + 2]),
                                    dash + 3 < f.size() ? f[dash + 3] : std::string(), f[0]});
    }
    return mounts;
}

std::vector<std::string> MountOptionValues(const std::string& options, const std::string& name)
{
    // A value's commas, blanks and backslashes are written as \ooo, so a bare
    // comma always ends an option.
    std::vector<std::string> values;
    const std::string prefix = name + "=";
    std::size_t pos = 0;
    while (pos <= options.size()) {
        std::size_t end = options.find(',', pos);
        if (end == std::string::npos)
            end = options.size();
        const std::string option = options.substr(pos, end - pos);
        if (option.starts_with(prefix))
            values.push_back(Unescape(option.substr(prefix.size())));
        pos = end + 1;
    }
    return values;
}
