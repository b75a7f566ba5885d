// A fresh exFAT or FAT image mounted read-write through its FUSE driver, as a
// restore destination, for the length of a test: exfat-fuse (over a loop
// device, which it needs when run as root) or fusefat. Each refuses the
// Windows-reserved characters in its own way. Ok() is false, with the reason,
// where the machine cannot do it (no tool, no /dev/fuse or loop device, not
// allowed to mount): the test then skips. Unmounted, and the loop device
// detached, however the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/ntfs_mount.h"

class FuseDestination {
public:
    enum Kind { kExfatFuse, kFusefat };

    FuseDestination(Kind kind, const std::string& image, const std::string& point, int megabytes = 8)
        : m_point(point)
    {
        std::filesystem::create_directories(point);
        const std::string make = std::string("PATH=\"$PATH:/usr/sbin:/sbin\"; truncate -s ") +
                                 std::to_string(megabytes) + "M '" + image + "' && " +
                                 (kind == kExfatFuse ? "mkfs.exfat" : "mkfs.fat") + " '" + image +
                                 "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            m_reason = kind == kExfatFuse ? "mkfs.exfat could not make an image" : "mkfs.fat could not make an image";
            return;
        }
        std::string mount = "fusefat -o rw+ '" + image + "' '" + point + "'";
        if (kind == kExfatFuse) {
            m_loop = std::make_unique<LoopDevice>(image, false);
            if (m_loop->Device().empty()) {
                m_reason = "no loop device to be had";
                return;
            }
            mount = "PATH=\"$PATH:/usr/sbin:/sbin\"; mount.exfat-fuse '" + m_loop->Device() + "' '" + point + "'";
        }
        if (std::system((mount + " >/dev/null 2>&1").c_str()) != 0) {
            m_reason = kind == kExfatFuse ? "exfat-fuse could not mount an image here"
                                          : "fusefat could not mount an image here";
            return;
        }
        m_bMounted = true;
    }
    // Unmounts before the loop device under it goes.
    ~FuseDestination()
    {
        if (m_bMounted)
            (void)std::system(("umount '" + m_point + "' >/dev/null 2>&1 || umount -l '" + m_point +
                               "' >/dev/null 2>&1")
                                  .c_str());
    }
    FuseDestination(const FuseDestination&) = delete;
    FuseDestination& operator=(const FuseDestination&) = delete;

    bool Ok() const { return m_bMounted; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_point;
    std::unique_ptr<LoopDevice> m_loop;
    std::string m_reason;
    bool m_bMounted = false;
};
