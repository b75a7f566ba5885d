// A fake machine for the drive inventory: sysfs entries as the kernel lays
// them out (class links to device folders, partitions inside their disk),
// device nodes as image files, all below a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"

class FakeMachine {
public:
    explicit FakeMachine(const std::string& name) : m_root(ScratchDir(name)) {}
    // A machine in a folder the caller made (and removes).
    struct InFolder {
        std::filesystem::path root;
    };
    explicit FakeMachine(InFolder at) : m_root(std::move(at.root)) { std::filesystem::create_directories(m_root); }

    // A disk (or whole-device volume) below `bus` ("virtual" or a USB path).
    std::filesystem::path AddDisk(const std::string& name, std::uint64_t sectors, const std::string& bus = "virtual",
                                  int removable = 0)
    {
        std::filesystem::path dir = m_root / "sys/devices" / bus / "block" / name;
        std::filesystem::create_directories(dir / "holders");
        Write(dir / "size", std::to_string(sectors));
        Write(dir / "removable", std::to_string(removable));
        Write(dir / "dev", "8:" + std::to_string(m_minor++ * 16));
        Link(name, dir);
        std::filesystem::create_directories(m_root / "dev");
        std::ofstream(m_root / "dev" / name, std::ios::app).close();
        std::filesystem::resize_file(m_root / "dev" / name, sectors * 512);
        return dir;
    }
    std::filesystem::path AddPartition(const std::string& disk, const std::string& name, std::uint64_t start,
                                       std::uint64_t sectors)
    {
        std::filesystem::path diskDir = std::filesystem::canonical(m_root / "sys/class/block" / disk);
        std::filesystem::path dir = diskDir / name;
        std::filesystem::create_directories(dir / "holders");
        Write(dir / "partition", "1");
        Write(dir / "start", std::to_string(start));
        Write(dir / "size", std::to_string(sectors));
        Write(dir / "dev", "8:" + std::to_string(m_minor++ * 16 + 1));
        Link(name, dir);
        return dir;
    }
    // An NTFS volume of `sectors` sectors made by mkntfs (with `options`
    // such as "-L Data") and written into `disk` at sector `start`.
    void MakeNtfsAt(const std::string& disk, std::uint64_t start, std::uint64_t sectors,
                    const std::string& options = "") const
    {
        const std::string image = (m_root / (disk + "-" + std::to_string(start) + ".ntfs.img")).string();
        std::ofstream(image).close();
        std::filesystem::resize_file(image, sectors * 512);
        Run("mkntfs -Q -F -q " + (options.empty() ? "" : options + " ") + "-p " + std::to_string(start) + " " + image);
        Run("dd if=" + image + " of=" + Dev(disk) + " bs=512 seek=" + std::to_string(start) + " conv=notrunc");
    }
    std::string Dev(const std::string& name) const { return (m_root / "dev" / name).string(); }
    static void Write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path) << text << "\n";
    }
    void Run(const std::string& command) const
    {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }

    std::filesystem::path m_root;

private:
    void Link(const std::string& name, const std::filesystem::path& target)
    {
        std::filesystem::create_directories(m_root / "sys/class/block");
        std::filesystem::create_directory_symlink(target, m_root / "sys/class/block" / name);
    }
    int m_minor = 0;
};
