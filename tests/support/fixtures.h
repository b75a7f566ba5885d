// Test volumes built by the recipes in tests/fixtures/recipes. A recipe that
// could not run (a tool or FUSE missing) leaves NAME.skip with the reason: the
// test then skips, or fails when CI=true. Also scratch folders, and what a test
// needs of the machine. Every test program that links this has /usr/sbin and
// /sbin at the end of its PATH, as the recipes do: the tools the tests run
// (mkfs.fat, mkntfs, losetup) live there, outside a user's PATH.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// Directory the fixtures are built into.
std::string FixtureDir();
// Path of a file that recipe `recipe` built ("fat/fat16.img").
std::string FixturePath(const std::string& relative);
// Empty when the recipe's output is there; else the reason it is not.
std::string FixtureMissingReason(const std::string& recipe);
bool RunningInCI();
// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// A fresh empty directory for one test's output, removed by the next call with the same name.
std::string ScratchDir(const std::string& name);

// Skips the test with `reason`, or fails it under CI, where everything the
// tests need is there.
#define SKIP_OR_FAIL_IN_CI(reason)                                                              \
    do {                                                                                        \
        if (RunningInCI())                                                                      \
            FAIL() << (reason);                                                                 \
        else                                                                                    \
            GTEST_SKIP() << (reason);                                                           \
    } while (0)

// Skips the test (fails it under CI) when the recipe's output is missing.
#define REQUIRE_FIXTURE(recipe)                                                                 \
    do {                                                                                        \
        std::string reason_ = FixtureMissingReason(recipe);                                     \
        if (!reason_.empty())                                                                   \
            SKIP_OR_FAIL_IN_CI("fixture " + std::string(recipe) + " missing: " + reason_);      \
    } while (0)

// Skips (fails under CI) when a command-line tool cannot be found.
std::string FindTool(const std::string& name);
#define REQUIRE_TOOL(name)                                                                      \
    do {                                                                                        \
        if (FindTool(name).empty())                                                             \
            SKIP_OR_FAIL_IN_CI("tool " + std::string(name) + " not found");                     \
    } while (0)

// Makes `path` a 1.44 MB floppy image holding a FAT12 file system (which no
// reader of ours reads) with `label`, by mkfs.fat; false where that failed.
bool MakeFat12Image(const std::string& path, const std::string& label = "");

// Whether a file system is mounted on `point`: its device differs from its
// folder's. `unknown` answers where either cannot be examined (a FUSE mount
// whose server has ended says ENOTCONN).
bool IsMountPoint(const std::string& point, bool unknown);

// Empty where this process should be able to mount FUSE file systems or
// attach loop devices as the tests do, through `device` ("/dev/fuse",
// "/dev/loop-control"): as root, with the device there. Else why not.
std::string WhyMountsCannotBeMade(const std::string& device);

// Skips the test where this process is not root, saying what needs root.
#define REQUIRE_ROOT(what)                                                                      \
    do {                                                                                        \
        if (::geteuid() != 0)                                                                   \
            GTEST_SKIP() << "not root: " << (what);                                             \
    } while (0)

// A FUSE mount or a loop device a test needs but did not get (`reason` says
// why): the test skips with the reason where this process cannot have one
// (WhyMountsCannotBeMade), and fails where it should have had one.
#define REQUIRE_MOUNT_FACILITY(ok, reason, device)                                              \
    do {                                                                                        \
        if (!(ok)) {                                                                            \
            const std::string cannot_ = WhyMountsCannotBeMade(device);                          \
            if (!cannot_.empty())                                                               \
                GTEST_SKIP() << (reason) << " (" << cannot_ << ")";                             \
            FAIL() << (reason);                                                                 \
        }                                                                                       \
    } while (0)
