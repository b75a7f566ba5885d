// A fresh NTFS image mounted through ntfs-3g (FUSE) for the length of a test,
// for tests that need a real FUSE destination or a real mount of a scanned
// image. Ok() is false, with the reason, where the machine cannot do it (no
// mkntfs or ntfs-3g, no /dev/fuse, not allowed to mount): the test then skips.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class NtfsMount {
public:
    // Makes `image` (`megabytes` long) and mounts it on `point` with `options`
    // (for instance "windows_names").
    NtfsMount(const std::string& image, const std::string& point, const std::string& options = "",
              int megabytes = 16)
        : m_point(point)
    {
        std::filesystem::create_directories(point);
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image +
                                 "' && mkntfs -F -q -f '" + image + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            m_reason = "mkntfs could not make an image";
            return;
        }
        const std::string mount = "ntfs-3g " + (options.empty() ? std::string() : "-o " + options + " ") + "'" +
                                  image + "' '" + point + "' >/dev/null 2>&1";
        if (std::system(mount.c_str()) != 0) {
            m_reason = "ntfs-3g could not mount an image here";
            return;
        }
        m_bMounted = true;
    }
    ~NtfsMount()
    {
        if (m_bMounted)
            (void)std::system(("umount '" + m_point + "' >/dev/null 2>&1").c_str());
    }
    NtfsMount(const NtfsMount&) = delete;
    NtfsMount& operator=(const NtfsMount&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::string m_reason;
    bool m_bMounted = false;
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
