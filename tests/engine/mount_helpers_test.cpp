// The test helpers that mount and attach: a mount is known by the mount
// point, and what cannot be had here is said.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "support/fixtures.h"
#include "support/fuse_mount.h"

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

TEST(MountHelpers, WhatCannotBeMountedHereIsSaid)
{
    const std::string why = WhyMountsCannotBeMade("/dev/no-such-device");
    EXPECT_NE(why.find(::geteuid() == 0 ? "no /dev/no-such-device" : "not root"), std::string::npos) << why;
}
