// An image with bad sectors: the image shown through a small FUSE file system
// (faulty_image_fs) whose reads fail with EIO wherever they touch one of the
// given byte ranges, for the length of a test. File() is the path to read.
// With a hold file, every read waits while that file exists, as a disk that
// does not answer (HoldWaiting: a read is waiting now); with `held` ranges,
// only the reads that touch one of them. A read that waits ends once the
// process that made it is being killed, as a read of a block device through
// the page cache does. Mounted on a fresh
// scratch folder, and unmounted again by the destructor; Ok() is false, with
// the reason, where the machine cannot mount it (no /dev/fuse, not allowed to
// mount). The program also ends, and unmounts, when the thread that made the
// object ends: keep it on the test's thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/fuse_program.h"

class FaultyImage {
public:
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };

    // `scratch` names the scratch folder mounted on (one per test at a time).
    FaultyImage(const std::string& image, const std::vector<Range>& bad, const std::string& scratch = "faulty_image",
                const std::string& holdFile = "", const std::vector<Range>& held = {})
        : m_point(ScratchDir(scratch) + "/mnt"), m_file(m_point + "/disk.img"), m_hold(holdFile),
          m_program(Arguments(image, bad, held), m_point)
    {
    }
    ~FaultyImage()
    {
        if (!m_hold.empty())
            ::unlink(m_hold.c_str());  // a read that waits ends
    }
    FaultyImage(const FaultyImage&) = delete;
    FaultyImage& operator=(const FaultyImage&) = delete;

    bool Ok() const { return m_program.Ok(); }
    bool HoldWaiting() const { return !m_hold.empty() && ::access((m_hold + ".waiting").c_str(), F_OK) == 0; }
    const std::string& Reason() const { return m_program.Reason(); }
    const std::string& File() const { return m_file; }

private:
    std::vector<std::string> Arguments(const std::string& image, const std::vector<Range>& bad,
                                       const std::vector<Range>& held) const
    {
        std::vector<std::string> args = {FENNOWAY_FAULTY_IMAGE_FS, image, m_point, "disk.img"};
        if (!m_hold.empty()) {
            args.push_back("--hold");
            args.push_back(m_hold);
            for (const Range& r : held) {
                args.push_back("--hold-at");
                args.push_back(std::to_string(r.start) + ":" + std::to_string(r.length));
            }
        }
        for (const Range& r : bad)
            args.push_back(std::to_string(r.start) + ":" + std::to_string(r.length));
        return args;
    }

    std::string m_point;
    std::string m_file;
    std::string m_hold;
    FuseProgram m_program;
};
