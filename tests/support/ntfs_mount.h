// A fresh NTFS image mounted through ntfs-3g (FUSE) for the length of a test,
// for tests that need a real FUSE destination or a real mount of a scanned
// image. Ok() is false, with the reason, where the image or the mount could
// not be made (REQUIRE_FUSE_MOUNT). Tests that mount an image often attach
// one too: LoopDevice comes with it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/fuse_mount.h"
#include "support/loop_device.h"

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
