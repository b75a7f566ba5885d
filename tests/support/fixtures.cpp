/*
 * Finds built fixtures under FENNOWAY_FIXTURE_DIR (or build/fixtures) and tells from a recipe's
 * NAME.skip or missing NAME.stamp why its output is absent. Scratch folders sit under one temp
 * root per test process, made on the first ScratchDir call and removed at exit without entering
 * mounts left inside it. A static initializer adds /usr/sbin and /sbin to PATH before main runs,
 * which the tools found by FindTool and run by MakeFat12Image rely on. The rest checks mount
 * points and whether this process can mount.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tools the tests run live in /usr/sbin and /sbin too (fixtures.h); set
// while the program starts, before any thread.
[[maybe_unused]] const bool g_systemToolsOnPath = [] {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH becomes "/usr/bin:/bin:/usr/sbin:/sbin".
    const std::string value = std::string(path && *path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    return ::setenv("PATH", value.c_str(), 1) == 0;
}();

}  // namespace

std::string FixtureDir()
{
    const char* dir = std::getenv("FENNOWAY_FIXTURE_DIR");
    return dir ? dir : "build/fixtures";
}

std::string FixturePath(const std::string& relative)
{
    return FixtureDir() + "/" + relative;
}

std::string FixtureMissingReason(const std::string& recipe)
{
    fs::path dir = FixtureDir();
    fs::path skip = dir / (recipe + ".skip");
    // A .skip file wins over the stamp, and an empty one still gives a non-empty reason, so the
    // test skips rather than runs.
    if (fs::exists(skip)) {
        std::string text = ReadFileText(skip.string());
        return text.empty() ? "recipe skipped" : text;
    }
    if (!fs::exists(dir / (recipe + ".stamp")))
        return "recipe " + recipe + " has not been built (run the build_fixture_volumes test first)";
    return "";
}

bool RunningInCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty stream, so the result is empty, as the header
    // promises.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Removes `dir` and what lies below it on its own file system; a mount left
// below it (a test that failed before it could unmount) is not entered.
void RemoveOnOneFileSystem(const fs::path& dir, dev_t device)
{
    struct stat st {};
    // lstat does not follow links, so a symlink is removed and its target is not; an entry on
    // another device (a mount left behind) stops the descent.
    if (::lstat(dir.c_str(), &st) != 0 || st.st_dev != device)
        return;
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
            RemoveOnOneFileSystem(entry.path(), device);
    }
    ::remove(dir.c_str());
}

// The test process's scratch folders, removed when it ends (not by a child
// that was forked from it), unless FENNOWAY_KEEP_SCRATCH is set to look at them.
struct ScratchRoot {
    fs::path path = fs::temp_directory_path() / ("fennoway-test-" + std::to_string(::getpid()));
    pid_t owner = ::getpid();
    ~ScratchRoot()
    {
        struct stat st {};
        // The pid check keeps a forked child that exits from deleting its parent's scratch
        // folders.
        if (::getpid() == owner && !std::getenv("FENNOWAY_KEEP_SCRATCH") && ::lstat(path.c_str(), &st) == 0)
            RemoveOnOneFileSystem(path, st.st_dev);
    }
};

}  // namespace

std::string ScratchDir(const std::string& name)
{
    // A function-local static: the root is made on first use and its destructor runs at process
    // exit.
    static ScratchRoot root;
    fs::path dir = root.path / name;
    std::error_code ec;
    // Errors are ignored so a missing folder is fine, but create_directories throws if the folder
    // cannot be made.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // The fallback folders come after PATH, so a tool on PATH is found first.
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream split(dirs);
    std::string dir;
    while (std::getline(split, dir, ':')) {
        if (dir.empty())
            continue;
        fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

bool MakeFat12Image(const std::string& path, const std::string& label)
{
    const std::string command = "mkfs.fat -C -F 12 " + (label.empty() ? "" : "-n '" + label + "' ") + "'" + path +
                                "' 1440 >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool IsMountPoint(const std::string& point, bool unknown)
{
    struct stat at {}, folder {};
    // If stat fails on either path, the caller's `unknown` is returned, as for a FUSE mount whose
    // server has ended.
    if (::stat(point.c_str(), &at) != 0 || ::stat((point + "/..").c_str(), &folder) != 0)
        return unknown;
    return at.st_dev != folder.st_dev;
}

std::string WhyMountsCannotBeMade(const std::string& device)
{
    if (::geteuid() != 0)
        return "not root: the tests attach loop devices and mount FUSE file systems as root";
    if (::access(device.c_str(), F_OK) != 0)
        return "no " + device + " on this machine";
    return "";
}
