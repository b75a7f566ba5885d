// Restores and the destination guard against real mounts: an ntfs-3g (FUSE)
// mount and a loop device. Skipped where the machine cannot mount.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/destination_guard.h"
#include "engine/restore_output.h"
#include "platform/win_error.h"
#include "support/fixtures.h"
#include "support/ntfs_mount.h"

namespace fs = std::filesystem;

TEST(RealMount, TheGuardFindsAFuseMountOfTheScannedImageAndOfItsLoopDevice)
{
    const std::string dir = ScratchDir("guard_real");
    NtfsMount mount(dir + "/vol.img", dir + "/mnt");
    if (!mount.Ok())
        GTEST_SKIP() << mount.Reason();
    fs::create_directories(dir + "/mnt/out");
    fs::create_directories(dir + "/elsewhere");
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/mnt/out"));
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/mnt/not/made/yet"));
    EXPECT_FALSE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/elsewhere"));

    LoopDevice loop(dir + "/vol.img");
    if (loop.Device().empty())
        GTEST_SKIP() << "no loop device to be had";
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{loop.Device()}, dir + "/mnt/out"))
        << "the scanned loop device's backing file is mounted";
    EXPECT_FALSE(DestinationOnScannedSource(ScannedSource{loop.Device()}, dir + "/elsewhere"));
}

TEST(RealMount, ADestinationThatRefusesWindowsReservedCharactersGetsThemReplaced)
{
    const std::string dir = ScratchDir("reserved_real");
    NtfsMount mount(dir + "/dest.img", dir + "/mnt", "windows_names");
    if (!mount.Ok())
        GTEST_SKIP() << mount.Reason();
    CDiskObject disk;
    std::string written;
    const std::vector<std::uint8_t> data{'o', 'k'};
    DWORD code = WriteRestoredFile(disk, RestoreTarget{dir + "/mnt", {L"what?", L"a<b>|"}}, L"x:y*z\".txt",
                                   [&](RestoreOutputFile& out) {
                                       written = out.Path();
                                       return out.Write(data);
                                   });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(written, dir + "/mnt/what_/a_b__/x_y_z_.txt");
    EXPECT_TRUE(fs::is_regular_file(written));
    // A second file of that name is numbered like any other.
    code = WriteRestoredFile(disk, RestoreTarget{dir + "/mnt", {L"what?", L"a<b>|"}}, L"x:y*z\".txt",
                             [&](RestoreOutputFile& out) {
                                 written = out.Path();
                                 return out.Write(data);
                             });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(written, dir + "/mnt/what_/a_b__/x_y_z_(1).txt");
    // Trailing blanks and dots, which NTFS refuses too, never reach it.
    code = WriteRestoredFile(disk, RestoreTarget{dir + "/mnt", {L"dir. "}}, L"_ODO.MD ", [&](RestoreOutputFile& out) {
        written = out.Path();
        return out.Write(data);
    });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(written, dir + "/mnt/dir/_ODO.MD");
}
