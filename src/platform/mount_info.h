// The mount table of the process (/proc/self/mountinfo), read below a root
// folder that tests point at a fake tree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// One line of mountinfo, its paths unescaped (\ooo).
struct MountEntry {
    std::string device;        // "major:minor"
    std::string root;          // the folder of the file system mounted there
    std::string point;
    std::string type;
    std::string source;
    std::string superOptions;  // comma-separated
    std::string id;            // the mount's number (fdinfo's and statx's mnt_id)
};

// Every well-formed line of a mountinfo file, in its order.
std::vector<MountEntry> ReadMountInfo(const std::filesystem::path& mountinfo);

// The values of the option `name` in a mount's comma-separated options
// (superOptions), each unescaped; one per time the option is given.
std::vector<std::string> MountOptionValues(const std::string& options, const std::string& name);
