// A restore destination that fails in one chosen way, for the length of a
// test: faulty_destination_fs mounted on a fresh scratch folder, passing files
// and folders through to a backing folder beside it. `mode` as the program
// takes it: "write-eio:BYTES", "close-eio", "create-eio" or "readonly-after:N". Point() is
// the folder to restore into; Backing() shows what reached the destination.
// Ok() is false, with the reason, where the machine cannot mount it
// (REQUIRE_MOUNTED). Keep it on the test's thread.
#pragma once

#include <sys/stat.h>

#include <string>

#include "support/fixtures.h"
#include "support/fuse_program.h"

class FaultyDestination {
public:
    explicit FaultyDestination(const std::string& mode, const std::string& scratch = "faulty_destination")
        : m_backing(MadeFolder(ScratchDir(scratch) + "/backing")),
          m_point(m_backing.substr(0, m_backing.rfind('/')) + "/mnt"),
          m_program({FENNOWAY_FAULTY_DESTINATION_FS, m_backing, m_point, mode}, m_point)
    {
    }
    FaultyDestination(const FaultyDestination&) = delete;
    FaultyDestination& operator=(const FaultyDestination&) = delete;

    bool Ok() const { return m_program.Ok(); }
    const std::string& Reason() const { return m_program.Reason(); }
    const std::string& Point() const { return m_point; }
    const std::string& Backing() const { return m_backing; }

private:
    static std::string MadeFolder(const std::string& path)
    {
        ::mkdir(path.c_str(), 0755);
        return path;
    }

    std::string m_backing;
    std::string m_point;
    FuseProgram m_program;
};
