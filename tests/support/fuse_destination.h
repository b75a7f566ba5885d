// A fresh exFAT or FAT image mounted read-write through its FUSE driver, as a
// restore destination, for the length of a test: exfat-fuse (over a loop
// device, which it needs when run as root) or fusefat. Each refuses the
// Windows-reserved characters in its own way. Ok() is false, with the reason,
// where the image or the mount could not be made. Unmounted, and the loop
// device detached, however the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/fuse_mount.h"
#include "support/loop_device.h"

class FuseDestination {
public:
    enum Kind { kExfatFuse, kFusefat };

    FuseDestination(Kind kind, const std::string& image, const std::string& point, int megabytes = 8)
    {
        const std::string make = "truncate -s " + std::to_string(megabytes) + "M '" + image + "' && " +
                                 (kind == kExfatFuse ? "mkfs.exfat" : "mkfs.fat") + " '" + image +
                                 "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            m_reason = kind == kExfatFuse ? "mkfs.exfat could not make an image" : "mkfs.fat could not make an image";
            return;
        }
        if (kind == kFusefat) {
            m_mount = std::make_unique<FuseMount>("fusefat -o rw+", image, point);
            return;
        }
        m_loop = std::make_unique<LoopDevice>(image, false);
        if (m_loop->Device().empty()) {
            m_reason = m_loop->Reason();
            return;
        }
        m_mount = std::make_unique<FuseMount>("mount.exfat-fuse", m_loop->Device(), point);
    }
    FuseDestination(const FuseDestination&) = delete;
    FuseDestination& operator=(const FuseDestination&) = delete;

    bool Ok() const { return m_mount && m_mount->Ok(); }
    const std::string& Reason() const { return m_mount ? m_mount->Reason() : m_reason; }

private:
    std::string m_reason;
    // Declared before the mount, so that the mount goes first.
    std::unique_ptr<LoopDevice> m_loop;
    std::unique_ptr<FuseMount> m_mount;
};
