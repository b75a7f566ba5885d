// Restores and the destination guard against real mounts: ntfs-3g,
// exfat-fuse and fusefat (FUSE) mounts and loop devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/destination_guard.h"
#include "engine/restore_output.h"
#include "engine/test_entries.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "support/fuse_destination.h"
#include "support/guard_routes.h"
#include "support/loop_device.h"
#include "support/mount_stack.h"
#include "support/ntfs_mount.h"

namespace fs = std::filesystem;

namespace {

// A fresh FAT16 image.
void MakeFatImage(const std::string& path)
{
    ASSERT_EQ(std::system(("truncate -s 16M '" + path + "' && mkfs.fat -F 16 '" + path + "' >/dev/null").c_str()), 0);
}

struct GuardCase {
    std::string scanned, folder;
    bool on;
    const char* why;
};

void ExpectGuard(const std::vector<GuardCase>& cases)
{
    for (const GuardCase& c : cases)
        EXPECT_EQ(DestinationOnScannedSource(ScannedSource{c.scanned}, c.folder), c.on) << c.why;
}

}  // namespace

TEST(RealMount, TheGuardFindsAFuseMountOfTheScannedImageAndOfItsLoopDevice)
{
    const std::string dir = ScratchDir("guard_real");
    NtfsMount mount(dir + "/vol.img", dir + "/mnt");
    REQUIRE_FUSE_MOUNT(mount);
    fs::create_directories(dir + "/mnt/out");
    fs::create_directories(dir + "/elsewhere");
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/mnt/out"));
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/mnt/not/made/yet"));
    EXPECT_FALSE(DestinationOnScannedSource(ScannedSource{dir + "/vol.img"}, dir + "/elsewhere"));

    LoopDevice loop(dir + "/vol.img");
    REQUIRE_LOOP_DEVICE(loop);
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{loop.Device()}, dir + "/mnt/out"))
        << "the scanned loop device's backing file is mounted";
    EXPECT_FALSE(DestinationOnScannedSource(ScannedSource{loop.Device()}, dir + "/elsewhere"));
}

// Every route by which a folder leads onto the scanned bytes is found by the
// walk the restore makes, however the path reads, and mounts beside them that
// share no byte are allowed.
TEST(RealMount, TheGuardFollowsEveryRouteOntoTheScannedImage)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_TOOL("bindfs");
    REQUIRE_TOOL("unshare");
    REQUIRE_TOOL("mkfs.btrfs");
    REQUIRE_TOOL("setpriv");
    const GuardRoutes routes(ScratchDir("guard_routes"), FixturePath("fat_volumes/fat16.img"));
    REQUIRE_FUSE_MOUNT(routes);
    for (const GuardRoutes::Route& route : routes.Routes()) {
        if (!route.under.empty())
            continue;  // the driver's alone
        EXPECT_EQ(DestinationOnScannedSource(ScannedSource{route.Scanned(), route.offset, route.length}, route.path),
                  route.onScanned)
            << route.why << ": " << route.path;
    }
}

TEST(RealMount, ADestinationThatRefusesWindowsReservedCharactersGetsThemReplaced)
{
    const std::string dir = ScratchDir("reserved_real");
    NtfsMount mount(dir + "/dest.img", dir + "/mnt", "windows_names");
    REQUIRE_FUSE_MOUNT(mount);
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

TEST(RealMount, AFuseMountIsKnownByTheImageItsServerHoldsNotByItsSource)
{
    // fusefat's mount names no source ("fusefat"), and a renamed image no
    // longer has the path its mount names.
    const std::string dir = ScratchDir("guard_fuse_server");
    MakeFatImage(dir + "/vol.img");
    MakeFatImage(dir + "/other.img");
    fs::create_directories(dir + "/elsewhere");
    FuseMount fat("fusefat -o rw+", dir + "/vol.img", dir + "/fat");
    REQUIRE_FUSE_MOUNT(fat);
    FuseMount other("fusefat -o rw+", dir + "/other.img", dir + "/other");
    REQUIRE_FUSE_MOUNT(other);
    LoopDevice loop(dir + "/vol.img");
    REQUIRE_LOOP_DEVICE(loop);
    ExpectGuard({
        {dir + "/vol.img", dir + "/fat/out", true, "the image fusefat serves"},
        {loop.Device(), dir + "/fat/out", true, "a read-only loop of the image scanned while fusefat serves it"},
        {dir + "/vol.img", dir + "/other/out", false, "the mount of another image"},
        {dir + "/other.img", dir + "/fat", false, "another image scanned"},
        {dir + "/vol.img", dir + "/elsewhere", false, "not a FUSE mount"},
    });
    fs::rename(dir + "/vol.img", dir + "/moved.img");
    ExpectGuard({
        {dir + "/moved.img", dir + "/fat/out", true, "the image renamed after it was mounted"},
        {loop.Device(), dir + "/fat/out", true, "its loop device after the rename"},
    });

    NtfsMount ntfs(dir + "/ntfs.img", dir + "/ntfs");
    REQUIRE_FUSE_MOUNT(ntfs);
    fs::rename(dir + "/ntfs.img", dir + "/ntfs-moved.img");
    ExpectGuard({
        {dir + "/ntfs-moved.img", dir + "/ntfs/out", true, "ntfs-3g's source names the old path"},
        {dir + "/moved.img", dir + "/ntfs/out", false, "the image of the other mount"},
    });
}

TEST(RealMount, AFuseMountOfTheImagesLoopDeviceIsTheImage)
{
    const std::string dir = ScratchDir("guard_fuse_loop");
    MakeFatImage(dir + "/vol.img");
    LoopDevice writable(dir + "/vol.img", false);
    REQUIRE_LOOP_DEVICE(writable);
    FuseMount fat("fusefat -o rw+", writable.Device(), dir + "/fat");
    REQUIRE_FUSE_MOUNT(fat);
    LoopDevice readOnly(dir + "/vol.img");
    REQUIRE_LOOP_DEVICE(readOnly);
    ExpectGuard({
        {dir + "/vol.img", dir + "/fat/out", true, "the image behind the served loop device"},
        {writable.Device(), dir + "/fat/out", true, "the served loop device itself"},
        {readOnly.Device(), dir + "/fat/out", true, "another loop device of the same image"},
    });
}

TEST(RealMount, ALoopDeviceIsKnownByItsBackingFileEvenOnceTheFileIsDeleted)
{
    const std::string dir = ScratchDir("guard_deleted_image");
    MakeFatImage(dir + "/vol.img");
    LoopDevice loop(dir + "/vol.img");
    REQUIRE_LOOP_DEVICE(loop);
    FuseMount fat("fusefat -o rw+", dir + "/vol.img", dir + "/fat");
    REQUIRE_FUSE_MOUNT(fat);
    DestinationGuard guard;
    DestinationGuard::Place image, device;
    ASSERT_TRUE(guard.Locate(dir + "/vol.img", image));
    ASSERT_TRUE(guard.Locate(loop.Device(), device));
    EXPECT_EQ(device.key, image.key);
    // The loop driver and the FUSE server still hold the deleted file; its
    // sysfs path now ends in " (deleted)" and names nothing.
    fs::remove(dir + "/vol.img");
    ASSERT_TRUE(guard.Locate(loop.Device(), device));
    EXPECT_EQ(device.key, image.key);
    EXPECT_TRUE(DestinationOnScannedSource(ScannedSource{loop.Device()}, dir + "/fat/out"));
}

namespace {

// Restores a file "ok" through `target`; its path as written lands in `written`.
DWORD RestoreOk(CDiskObject& disk, const RestoreTarget& target, const std::wstring& name, std::string& written)
{
    const std::vector<std::uint8_t> data{'o', 'k'};
    written.clear();
    return WriteRestoredFile(disk, target, name, [&](RestoreOutputFile& out) {
        written = out.Path();
        return out.Write(data);
    });
}

}  // namespace

// exfat-fuse refuses a reserved character with ENOENT, fusefat with EPERM:
// whatever the refusal, the name is tried again without them, for the file
// and for each folder of its path, on both routes to a folder.
TEST(RealMount, NamesThatAFuseDestinationRefusesAreWrittenWithoutReservedCharacters)
{
    for (auto [kind, label] : {std::pair{FuseDestination::kExfatFuse, "exfat-fuse"},
                               std::pair{FuseDestination::kFusefat, "fusefat"}}) {
        SCOPED_TRACE(label);
        const std::string dir = ScratchDir(std::string("reserved_") + label);
        FuseDestination mount(kind, dir + "/dest.img", dir + "/mnt");
        REQUIRE_FUSE_MOUNT(mount);
        CDiskObject disk;
        std::string written;
        ASSERT_EQ(RestoreOk(disk, RestoreTarget{dir + "/mnt", {L"what?", L"a<b>|"}}, L"x:y*z\".txt", written), 0u)
            << Utf8FromWide(disk.m_strError);
        EXPECT_EQ(written, dir + "/mnt/what_/a_b__/x_y_z_.txt");
        EXPECT_TRUE(fs::is_regular_file(written));

        // The restore job's route: the folders of the file's entry, below the scan root.
        TestFolderEntry root(L"sdx1: Data");
        const TestFolderEntry* folder = root.AddFolder(L"q?")->AddFolder(L" r|s ");
        RestoreSession session(dir + "/mnt/paths");
        ASSERT_EQ(RestoreOk(disk, RestoreTarget{dir + "/mnt/paths", {}, &session, folder}, L"n:m.txt", written), 0u)
            << Utf8FromWide(disk.m_strError);
        EXPECT_EQ(written, dir + "/mnt/paths/q_/r_s/n_m.txt");
        EXPECT_TRUE(fs::is_regular_file(written));
    }
}

// On a full exFAT volume "x:y.txt" is refused for its name (ENOENT) and
// "x_y.txt" for want of room: the report gives the second answer.
TEST(RealMount, ANameRefusedAgainWithoutReservedCharactersReportsTheSecondRefusal)
{
    const std::string dir = ScratchDir("reserved_full");
    FuseDestination mount(FuseDestination::kExfatFuse, dir + "/dest.img", dir + "/mnt");
    REQUIRE_FUSE_MOUNT(mount);
    // Every cluster taken, then the root folder's last free entries.
    int fd = ::open((dir + "/mnt/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(1 << 16, 'b');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    int made = 0;
    for (; made < 10000; ++made) {
        fd = ::open((dir + "/mnt/fill" + std::to_string(made)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            break;
        ::close(fd);
    }
    ASSERT_EQ(errno, ENOSPC) << "the volume did not fill";

    CDiskObject disk;
    std::string written;
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/mnt", {}}, L"x:y.txt", written), Win32FromErrno(ENOSPC));
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/mnt", {L"q?"}}, L"n.txt", written), Win32FromErrno(ENOSPC));
}

// The restore judges each folder it writes in by its descriptor, as it opens
// it: a chosen folder swapped for the scanned image's mount after the guard
// judged its path gets no file, nor does a mount of the image on a folder
// below it; a folder beside them does.
TEST(RealMount, TheRestoreJudgesTheFoldersItWritesThrough)
{
    const std::string dir = ScratchDir("guard_session");
    MakeFatImage(dir + "/vol.img");
    MountStack mounts;
    mounts.Mount("fusefat -o rw+ '" + dir + "/vol.img' '" + dir + "/chosen/DOCS'", dir + "/chosen/DOCS");
    REQUIRE_FUSE_MOUNT(mounts);
    fs::create_directories(dir + "/safe");
    fs::create_directory_symlink(dir + "/safe", dir + "/link");
    const ScannedSource source{dir + "/vol.img"};
    ASSERT_FALSE(DestinationOnScannedSource(source, dir + "/link/out")) << "judged before the swap";
    fs::remove(dir + "/link");
    fs::create_directory_symlink(dir + "/chosen/DOCS", dir + "/link");
    // As the restore job judges each folder.
    const FolderOnScannedVolume judge = [&](int fd) {
        return DestinationGuard().IsDescriptorOnScannedSources({source}, fd);
    };

    CDiskObject disk;
    std::string written;
    RestoreSession swapped(dir + "/link/out", judge);
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/link/out", {}, &swapped}, L"a.txt", written), ERROR_SAME_DRIVE);
    EXPECT_EQ(disk.m_strError, L"The folder lies on the volume being recovered. a.txt");
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/link/out", {}, &swapped}, L"b.txt", written), ERROR_SAME_DRIVE)
        << "every file of the job";

    RestoreSession below(dir + "/chosen", judge);
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/chosen", {L"DOCS"}, &below}, L"c.txt", written), ERROR_SAME_DRIVE);
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/chosen", {L"DOCS", L"deeper"}, &below}, L"d.txt", written),
              ERROR_SAME_DRIVE);
    ASSERT_EQ(RestoreOk(disk, RestoreTarget{dir + "/chosen", {L"OTHER"}, &below}, L"e.txt", written), 0u);
    EXPECT_EQ(written, dir + "/chosen/OTHER/e.txt");
    EXPECT_TRUE(fs::is_empty(dir + "/chosen/DOCS")) << "nothing landed on the scanned image";
}

// Every folder of a passthrough FUSE file system (bindfs) has its device,
// wherever its server reaches it: a mount of the scanned image made below the
// folder it serves, once the restore opened the chosen folder, is found as
// the restore goes down to it. The image stays as it was.
TEST(RealMount, TheRestoreJudgesEachFolderOfAPassthroughAgain)
{
    REQUIRE_TOOL("bindfs");
    const std::string dir = ScratchDir("guard_session_bindfs");
    MakeFatImage(dir + "/vol.img");
    fs::create_directories(dir + "/up/DOCS");
    MountStack mounts;
    mounts.Mount("bindfs '" + dir + "/up' '" + dir + "/b'", dir + "/b");
    REQUIRE_FUSE_MOUNT(mounts);
    const ScannedSource source{dir + "/vol.img"};
    const FolderOnScannedVolume judge = [&](int fd) {
        return DestinationGuard().IsDescriptorOnScannedSources({source}, fd);
    };
    const FolderOnScannedVolume throughFolders = [](int fd) { return DestinationGuard().IsServedThroughFolders(fd); };
    CDiskObject disk;
    std::string written;
    RestoreSession session(dir + "/b", judge, throughFolders);
    ASSERT_EQ(RestoreOk(disk, RestoreTarget{dir + "/b", {}, &session}, L"a.txt", written), 0u)
        << "nothing of the image below the served folder yet";
    mounts.Mount("fusefat -o rw+ '" + dir + "/vol.img' '" + dir + "/up/DOCS'", dir + "/up/DOCS");
    ASSERT_TRUE(mounts.Ok()) << mounts.Reason();
    ::sync();
    const std::string before = ReadFileText(dir + "/vol.img");
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/b", {L"DOCS"}, &session}, L"c.txt", written), ERROR_SAME_DRIVE);
    EXPECT_EQ(RestoreOk(disk, RestoreTarget{dir + "/b", {L"DOCS", L"deeper"}, &session}, L"d.txt", written),
              ERROR_SAME_DRIVE);
    ::sync();
    EXPECT_TRUE(fs::is_empty(dir + "/up/DOCS"));
    EXPECT_TRUE(ReadFileText(dir + "/vol.img") == before) << "nothing landed on the scanned image";

    // fusefat's server holds its image alone: its folders need no judgement each.
    auto served = [](const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool through = DestinationGuard().IsServedThroughFolders(fd);
        ::close(fd);
        return through;
    };
    EXPECT_TRUE(served(dir + "/b"));
    EXPECT_FALSE(served(dir + "/up/DOCS"));
    EXPECT_FALSE(served(dir + "/up"));
}
