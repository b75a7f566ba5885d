#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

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
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ScratchDir(const std::string& name)
{
    fs::path dir = fs::temp_directory_path() / ("fennoway-test-" + std::to_string(::getpid())) / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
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
