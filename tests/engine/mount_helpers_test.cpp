// The test helpers that mount and attach: a mount is known by the mount
// point, and what cannot be had here is said.
#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(MountHelpers, WhatCannotBeMountedHereIsSaid)
{
    const std::string why = WhyMountsCannotBeMade("/dev/no-such-device");
    EXPECT_NE(why.find(::geteuid() == 0 ? "no /dev/no-such-device" : "not root"), std::string::npos) << why;
}
