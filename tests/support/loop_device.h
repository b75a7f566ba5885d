// Loop devices for the length of a test: attached by losetup, detached again
// at the end. Where none can be had, the reason says what losetup said.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/fixtures.h"

// Runs `losetup OPTIONS -f --show FILE`: the device it attached, or empty
// with `reason` set.
inline std::string AttachLoopDevice(const std::string& options, const std::string& file, std::string& reason)
{
    const std::string command = "losetup " + options + (options.empty() ? "" : " ") + "-f --show '" + file + "'";
    std::string said, device;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            said.append(buffer, n);
        // The device's line, among any warnings.
        const std::size_t at = said.starts_with("/dev/") ? 0 : said.find("\n/dev/");
        if (pclose(pipe) == 0 && at != std::string::npos) {
            const std::size_t start = at == 0 ? 0 : at + 1;
            device = said.substr(start, said.find_first_of("\n ", start) - start);
        }
    }
    if (device.empty())
        reason = "no loop device to be had: " + command + ": " + said.substr(0, said.find('\n'));
    return device;
}

inline void DetachLoopDevice(const std::string& device)
{
    (void)std::system(("losetup -d '" + device + "' >/dev/null 2>&1").c_str());
}

// A loop device over a file (read-only unless asked); empty Device(), with
// the reason, where no loop device can be had (REQUIRE_LOOP_DEVICE).
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file, bool readOnly = true)
        : m_device(AttachLoopDevice(readOnly ? "-r" : "", file, m_reason))
    {
    }
    ~LoopDevice()
    {
        if (!m_device.empty())
            DetachLoopDevice(m_device);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Device() const { return m_device; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;  // before m_device, which is made with it
    std::string m_device;
};

#define REQUIRE_LOOP_DEVICE(loop) \
    REQUIRE_MOUNT_FACILITY(!(loop).Device().empty(), (loop).Reason(), "/dev/loop-control")

// A file as it is, or through a loop device over it (`device`), which reads
// through the page cache in whole pages and their read-ahead: the bad-sector
// tables run both ways, as a disk image and as a disk would be read.
class FileOrLoopDevice {
public:
    FileOrLoopDevice(const std::string& file, bool device)
    {
        if (device)
            m_loop.emplace(file);
        m_path = device ? m_loop->Device() : file;
    }
    const std::string& Path() const { return m_path; }
    const char* What() const { return m_loop ? "on a loop device" : "on the file"; }
    bool Ok() const { return !m_loop || !m_loop->Device().empty(); }
    std::string Reason() const { return m_loop ? m_loop->Reason() : std::string(); }

private:
    std::optional<LoopDevice> m_loop;
    std::string m_path;
};

#define REQUIRE_FILE_OR_LOOP_DEVICE(source) \
    REQUIRE_MOUNT_FACILITY((source).Ok(), (source).Reason(), "/dev/loop-control")
