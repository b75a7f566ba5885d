// A fresh NTFS image mounted through ntfs-3g (FUSE) for the length of a test,
// for tests that need a real FUSE destination or a real mount of a scanned
// image. Ok() is false, with the reason, where the image or the mount could
// not be made (REQUIRE_FUSE_MOUNT).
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
// end; empty Device() where no loop device can be had.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file, bool readOnly = true)
    {
        const std::string command =
            std::string("losetup ") + (readOnly ? "-r " : "") + "-f --show '" + file + "' 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256] = {};
            if (fgets(line, sizeof line, pipe))
                m_device = line;
            if (pclose(pipe) != 0)
                m_device.clear();
        }
        while (!m_device.empty() && (m_device.back() == '\n' || m_device.back() == ' '))
            m_device.pop_back();
    }
    ~LoopDevice()
    {
        if (!m_device.empty())
            (void)std::system(("losetup -d '" + m_device + "' >/dev/null 2>&1").c_str());
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& Device() const { return m_device; }

private:
    std::string m_device;
};
