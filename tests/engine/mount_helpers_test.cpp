// The test helpers that mount and attach: a mount is known by the mount
// point, and what cannot be had here is said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "support/fixtures.h"
#include "support/faulty_image.h"
#include "support/fuse_mount.h"
#include "support/spawn_first_line.h"

// A FUSE program may end with status 0 having mounted nothing (fusefat as a
// user who may not mount): the helper finds no mount, and the test that
// needed one does not go on as if it had it.
TEST(MountHelpers, AProgramThatEndsWellButMountsNothingIsNoMount)
{
    const std::string dir = ScratchDir("mount_helpers_nothing");
    FuseMount nothing("true", dir + "/vol.img", dir + "/mnt");
    EXPECT_FALSE(nothing.Ok());
    EXPECT_NE(nothing.Reason().find("mounted nothing"), std::string::npos) << nothing.Reason();
    EXPECT_FALSE(IsMountPoint(dir + "/mnt", true));
}

// A FUSE server writes its last (fusefat the FAT's clean mark) as it ends,
// after the unmount has returned: the source is read after the helper's end
// as the server left it. The server here: a tmpfs mount, and a process that
// holds the source and writes to it a while after the mount has gone.
TEST(MountHelpers, TheSourceIsAsTheServerLeftItOnceTheMountEnds)
{
    const std::string dir = ScratchDir("mount_helpers_last_write");
    const std::string source = dir + "/vol.img";
    std::ofstream(source) << "before";
    const std::string server =
        "sh -c 'mount -t tmpfs none \"$1\" || exit 1; (exec 3<>\"$0\"; while mountpoint -q \"$1\"; do sleep 0.01; "
        "done; sleep 0.3; printf after_ >&3) >/dev/null 2>&1 &'";
    {
        FuseMount mount(server, source, dir + "/mnt");
        REQUIRE_FUSE_MOUNT(mount);
    }
    EXPECT_EQ(ReadFileText(source), "after_");
}

namespace {

// Polls `done` every millisecond until it says yes, for at most `limit`;
// whether it said yes.
template <class Done>
bool PollFor(std::chrono::seconds limit, Done done)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

// faulty_image_fs ends on SIGTERM (which is also what it gets when the test
// that started it ends) while a read waits on its hold file: a test killed
// mid-way leaves its hold file behind, and neither the server nor its mount
// may stay with it.
TEST(MountHelpers, AFaultyImageServerEndsOnItsSignalWhileAReadWaits)
{
    const std::string dir = ScratchDir("mount_helpers_held_end");
    const std::string image = dir + "/vol.img", point = dir + "/mnt", hold = dir + "/hold";
    std::ofstream(image) << std::string(4096, 'x');
    std::ofstream(hold).close();
    ASSERT_EQ(::mkdir(point.c_str(), 0700), 0);
    std::string said;
    const pid_t server =
        SpawnForFirstLine({FENNOWAY_FAULTY_IMAGE_FS, image, point, "disk.img", "--hold", hold}, said);
    int status = 0;
    if (said != "ready\n" && server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, &status, 0);
    }
    REQUIRE_MOUNT_FACILITY(said == "ready\n", "faulty_image_fs could not mount on " + point, "/dev/fuse");

    std::thread reader([&] {
        const int fd = ::open((point + "/disk.img").c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        if (fd >= 0) {
            (void)::pread(fd, &byte, 1, 0);
            ::close(fd);
        }
    });
    const bool waiting =
        PollFor(std::chrono::seconds(60), [&] { return ::access((hold + ".waiting").c_str(), F_OK) == 0; });
    ::kill(server, SIGTERM);
    const bool ended = PollFor(std::chrono::seconds(30), [&] { return ::waitpid(server, &status, WNOHANG) == server; });
    // A server that did not end ends once its hold goes.
    ::unlink(hold.c_str());
    if (!ended)
        ::waitpid(server, &status, 0);
    reader.join();
    const bool mounted = IsMountPoint(point, true);
    if (mounted)
        ::umount2(point.c_str(), MNT_DETACH);
    EXPECT_TRUE(waiting) << "the read never reached the hold";
    EXPECT_TRUE(ended) << "the server went on waiting after SIGTERM";
    EXPECT_FALSE(mounted);
}

// The helper's end looks through every process's open files for the source;
// it asks no file system for them. A FUSE file held open by another process,
// whose server is busy (a read waits on a disk that does not answer, in any
// test on the machine), neither holds it up nor hides the holder.
TEST(MountHelpers, AnotherProcessHoldingAFileOfABusyFuseServerIsFoundAtOnce)
{
    const std::string dir = ScratchDir("mount_helpers_busy");
    const std::string hold = dir + "/hold";
    std::ofstream(dir + "/vol.img") << std::string(4096, 'x');
    FaultyImage busy(dir + "/vol.img", {}, "mount_helpers_busy_fs", hold);
    REQUIRE_MOUNTED(busy);
    struct stat st {};
    ASSERT_EQ(::stat(busy.File().c_str(), &st), 0);
    const int file = ::open(busy.File().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    std::string said;
    const pid_t holder = SpawnForFirstLine({"sh", "-c", "echo ready; exec sleep 600"}, said, file);
    ASSERT_GT(holder, 0);
    std::ofstream(hold).close();
    std::thread reader([&] {
        char byte = 0;
        (void)::pread(file, &byte, 1, 0);
    });
    const bool waiting = PollFor(std::chrono::seconds(60), [&] { return busy.HoldWaiting(); });
    // The attributes the open cached last a second (the server's default):
    // past them, a stat of the file would ask the busy server.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::atomic<bool> asked{false}, held{false};
    std::thread looker([&] {
        held = AnotherProcessHolds(st.st_dev, st.st_ino);
        asked = true;
    });
    const bool answered = PollFor(std::chrono::seconds(30), [&] { return asked.load(); });
    ::unlink(hold.c_str());
    looker.join();
    reader.join();
    ::kill(holder, SIGTERM);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(file);
    EXPECT_EQ(said, "ready\n");
    EXPECT_TRUE(waiting) << "the read never reached the hold";
    EXPECT_TRUE(answered) << "the look waited for the busy server";
    EXPECT_TRUE(held);
}

TEST(MountHelpers, WhatCannotBeMountedHereIsSaid)
{
    const std::string why = WhyMountsCannotBeMade("/dev/no-such-device");
    EXPECT_NE(why.find(::geteuid() == 0 ? "no /dev/no-such-device" : "not root"), std::string::npos) << why;
}
