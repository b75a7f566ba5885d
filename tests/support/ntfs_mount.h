// A fresh NTFS image mounted through ntfs-3g (FUSE) for the length of a test,
// for tests that need a real FUSE destination or a real mount of a scanned
// image. Ok() is false, with the reason, where the image or the mount could
// not be made (REQUIRE_FUSE_MOUNT). Also a loop device over a file
// (REQUIRE_LOOP_DEVICE).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/fuse_mount.h"

class NtfsMount {
public:
    // Makes `image` (`megabytes` long) and mounts it on `point` with `options`
    // (for instance "windows_names").
    NtfsMount(const std::string& image, const std::string& point, const std::string& options = "",
              int megabytes = 16)
    {
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image +
                                 "' && mkntfs -F -q -f '" + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            m_reason = "mkntfs could not make an image";
            return;
        }
        m_mount = std::make_unique<FuseMount>("ntfs-3g" + (options.empty() ? std::string() : " -o " + options),
                                              image, point);
    }
    NtfsMount(const NtfsMount&) = delete;
    NtfsMount& operator=(const NtfsMount&) = delete;

    bool Ok() const { return m_mount && m_mount->Ok(); }
    const std::string& Reason() const { return m_mount ? m_mount->Reason() : m_reason; }

private:
    std::string m_reason;
    std::unique_ptr<FuseMount> m_mount;
};

// A loop device over a file (read-only unless asked), detached again at the
// end; empty Device(), with the reason, where no loop device can be had.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file, bool readOnly = true)
    {
        const std::string command = std::string("losetup ") + (readOnly ? "-r " : "") + "-f --show '" + file + "'";
        std::string said;
        if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
            char buffer[256];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                said.append(buffer, n);
            // The device's line, among any warnings.
            const std::size_t at = said.starts_with("/dev/") ? 0 : said.find("\n/dev/");
            if (pclose(pipe) == 0 && at != std::string::npos) {
                const std::size_t start = at == 0 ? 0 : at + 1;
                m_device = said.substr(start, said.find_first_of("\n ", start) - start);
            }
        }
        if (m_device.empty())
            m_reason = "no loop device to be had: " + command + ": " + said.substr(0, said.find('\n'));
    }
    ~LoopDevice()
    {
        if (!m_device.empty())
            (void)std::system(("losetup -d '" + m_device + "' >/dev/null 2>&1").c_str());
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Device() const { return m_device; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_device;
    std::string m_reason;
};

#define REQUIRE_LOOP_DEVICE(loop) \
    REQUIRE_MOUNT_FACILITY(!(loop).Device().empty(), (loop).Reason(), "/dev/loop-control")
