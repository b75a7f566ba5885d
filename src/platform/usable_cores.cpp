#include "platform/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mount_info.h"
#include "platform/system_files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// Bounds on what is read of the kernel's files.
constexpr std::size_t kMaxLines = 4096;
constexpr std::size_t kMaxDepth = 64;

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; lines.size() < kMaxLines && std::getline(in, line);)
        lines.push_back(std::move(line));
    return lines;
}

// A decimal number, alone but for surrounding blanks; false otherwise.
bool ParseNumber(std::string_view text, long long& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty();
}

bool HasItem(const std::string& commaList, std::string_view item)
{
    std::stringstream list(commaList);
    for (std::string part; std::getline(list, part, ',');)
        if (part == item)
            return true;
    return false;
}

struct CgroupMount {
    std::string root;   // the folder of the hierarchy mounted there
    fs::path point;
};

// The hierarchy's folder of the process's group: the mount point and the
// group's path below the mounted folder. A group outside the mounted folder
// (another namespace's view, a path that climbs out) is taken as the mount
// itself.
fs::path GroupFolder(const fs::path& root, const CgroupMount& mount, const std::string& group)
{
    fs::path folder = root / mount.point.relative_path();
    std::string below = group;
    if (mount.root != "/") {
        if (group.compare(0, mount.root.size(), mount.root) != 0 ||
            (group.size() > mount.root.size() && group[mount.root.size()] != '/'))
            return folder;
        below = group.substr(mount.root.size());
    }
    const fs::path relative = fs::path(below).relative_path();
    for (const fs::path& part : relative)
        if (part == "..")
            return folder;
    return folder / relative;
}

// The smallest limit that `limitIn(folder)` gives from the group's folder up
// to the mount point.
template <class LimitIn>
double SmallestUpTo(const fs::path& top, fs::path folder, LimitIn limitIn)
{
    double limit = kNoLimit;
    for (std::size_t depth = 0; depth < kMaxDepth; ++depth) {
        limit = std::min(limit, limitIn(folder));
        if (folder == top || !folder.has_relative_path() || folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
    return limit;
}

// Cores a quota of processor time per period gives; no limit unless both
// are positive numbers.
double QuotaCores(std::string_view quotaText, std::string_view periodText)
{
    long long quota = 0, period = 0;
    if (!ParseNumber(quotaText, quota) || !ParseNumber(periodText, period) || quota <= 0 || period <= 0)
        return kNoLimit;
    return static_cast<double>(quota) / static_cast<double>(period);
}

double CfsQuotaCores(const fs::path& folder)
{
    return QuotaCores(ReadSysLine(folder / "cpu.cfs_quota_us"), ReadSysLine(folder / "cpu.cfs_period_us"));
}

}  // namespace

double CpuMaxCores(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    return blank == std::string_view::npos ? kNoLimit : QuotaCores(line.substr(0, blank), line.substr(blank + 1));
}

double CgroupCpuLimit(const fs::path& root)
{
    // id:controllers:path; the v2 group is "0::path".
    std::string v2Group, v1Group;
    bool hasV2 = false, hasV1 = false;
    for (const std::string& line : ReadLines(root / "proc/self/cgroup")) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            v2Group = line.substr(second + 1);
            hasV2 = true;
        } else if (HasItem(controllers, "cpu")) {
            v1Group = line.substr(second + 1);
            hasV1 = true;
        }
    }
    double limit = kNoLimit;
    for (const MountEntry& m : ReadMountInfo(root / "proc/self/mountinfo")) {
        const CgroupMount mount{m.root, m.point};
        if (m.type == "cgroup2" && hasV2) {
            const fs::path top = root / mount.point.relative_path();
            limit = std::min(limit, SmallestUpTo(top, GroupFolder(root, mount, v2Group), [](const fs::path& folder) {
                                 return CpuMaxCores(ReadSysLine(folder / "cpu.max"));
                             }));
        } else if (m.type == "cgroup" && hasV1 && HasItem(m.superOptions, "cpu")) {
            const fs::path top = root / mount.point.relative_path();
            limit = std::min(limit, SmallestUpTo(top, GroupFolder(root, mount, v1Group), CfsQuotaCores));
        }
    }
    return limit;
}

int UsableCores(int coresInMask, double cgroupLimit)
{
    int cores = std::max(1, coresInMask);
    if (cgroupLimit < static_cast<double>(cores))
        cores = std::max(1, static_cast<int>(std::floor(cgroupLimit)));
    return cores;
}

int UsableCoresOfThisThread()
{
    static const double limit = CgroupCpuLimit();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // A mask wider than cpu_set_t (over 1024 processors) is not read: many cores.
    const int inMask = sched_getaffinity(0, sizeof mask, &mask) == 0
                           ? CPU_COUNT(&mask)
                           : static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    return UsableCores(inMask, limit);
}
