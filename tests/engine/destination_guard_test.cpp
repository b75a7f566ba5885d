#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "engine/destination_guard.h"
#include "engine/drive_record.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// What the scratch folder's file system stands for in the fake tree: a
// mount's type and source, where its device number leads in /sys/dev/block
// (empty: nowhere) and the fake FUSE servers that serve it.
struct FakeMount {
    std::string type, source, sysBlock;
    std::vector<std::string> servers{};
};

// A fake /proc, /sys and /dev: disk sdb with partitions sdb1 (sectors
// 2048..+4096) and sdb2 (6144..+4096); loop3 backed by disk.img from 1 MiB on,
// with a partition loop3p1 (sectors 2048..+8192 of the loop); dm-0, a logical
// volume on sdb2; loop4 backed by a file of /proc. The guard judges real
// descriptors, as the program does, and the kernel knows nothing of the fake
// mounts: so the scratch folder's own file system (its real device) stands
// for one fake mount at a time (StandFor), the fake mount table naming that
// device so and the fake FUSE servers of that mount serving its connection.
// Files that must lie on another file system than the folder judged are
// files of /proc, whose file system the fake table puts on sdb2; by default
// the scratch folder's stands for sdb2 too.
class DestinationGuardTest : public ::testing::Test {
protected:
    // The drive `name` (disk 0 of the disk table, /dev/sdb) chosen for a scan.
    static DriveDescriptor_st ScannedDrive(const wchar_t* name, std::uint64_t startSector)
    {
        DiskTable::Instance().Assign({DiskTableEntry{"/dev/sdb", 20480u * 512}});
        DriveDescriptor_st drive{};
        SetDriveField(drive.szDeviceName, name);
        drive.diskExtent = DISK_EXTENT{0, startSector * 512, 4096u * 512};
        return drive;
    }

    static std::string NumberText(dev_t device)
    {
        return std::to_string(major(device)) + ":" + std::to_string(minor(device));
    }

    void StandFor(const FakeMount& mount)
    {
        Write(root + "/proc/self/mountinfo",
              "60 1 " + NumberText(scratchDevice) + " / " + root + " rw - " + mount.type + " " + mount.source +
                  " rw\n"
                  "61 1 " + NumberText(procDevice) + " / /proc rw - ext4 /dev/sdb2 rw\n"
                  "garbage line\n\n1 2 3\n");
        const fs::path link = root + "/sys/dev/block/" + NumberText(scratchDevice);
        fs::remove(link);
        if (!mount.sysBlock.empty())
            fs::create_directory_symlink(mount.sysBlock, link);
        // The kernel's number of a FUSE mount's connection: major << 20 | minor.
        const std::string connection =
            std::to_string((static_cast<std::uint64_t>(major(scratchDevice)) << 20) | minor(scratchDevice));
        for (const auto& [pid, own] : connections) {
            const bool serves = std::find(mount.servers.begin(), mount.servers.end(), pid) != mount.servers.end();
            Write(root + "/proc/" + pid + "/fdinfo/10", "pos:\t0\nflags:\t0100002\nmnt_id:\t24\nino:\t101" +
                                                           (own.empty() ? std::string() : "\nfuse_connection:\t" +
                                                                                               (serves ? connection
                                                                                                       : own)));
        }
    }

    // Whether `path` (by default a folder on the scratch folder's file
    // system) lies on `source` with that file system standing for `mount`,
    // as the program judges a folder.
    bool OnScanned(const ScannedSource& source, const std::string& mount, std::string path = "")
    {
        StandFor(mounts.at(mount));
        return DestinationGuard(root).IsOnScannedSources({source}, path.empty() ? root + "/other/out" : path);
    }

    void SetUp() override
    {
        root = ScratchDir("destination_guard");
        image = root + "/disk.img";
        std::ofstream(image) << "image";
        auto part = [&](const std::string& disk, const std::string& name, int start, int size) {
            Write(root + "/sys/block/" + disk + "/" + name + "/partition", "1");
            Write(root + "/sys/block/" + disk + "/" + name + "/start", std::to_string(start));
            Write(root + "/sys/block/" + disk + "/" + name + "/size", std::to_string(size));
        };
        Write(root + "/sys/block/sdb/size", "20480");
        part("sdb", "sdb1", 2048, 4096);
        part("sdb", "sdb2", 6144, 4096);
        Write(root + "/sys/block/loop3/loop/backing_file", image);
        Write(root + "/sys/block/loop3/loop/offset", "1048576");
        Write(root + "/sys/block/loop3/loop/sizelimit", "0");
        part("loop3", "loop3p1", 2048, 8192);
        fs::create_directories(root + "/sys/dev/block");
        fs::create_directories(root + "/sys/block/dm-0/slaves/sdb2");
        fs::create_directories(root + "/other");
        struct stat st {};
        ::stat(root.c_str(), &st);
        scratchDevice = st.st_dev;
        // Files of another file system: /proc's, on sdb2 in the fake table.
        other = "/proc/version";
        stored = "/proc/meminfo";
        older = "/proc/uptime";
        ::stat(other.c_str(), &st);
        procDevice = st.st_dev;
        Write(root + "/sys/block/loop4/loop/backing_file", stored);

        // FUSE servers, each known by the /dev/fuse it holds open: 200 holds
        // the image, 201 other, 203 the image, each serving its mount below
        // (their fdinfo names another connection otherwise). 205 holds the
        // image but serves nothing; 206 holds a file that is gone.
        Write(root + "/dev/fuse", "");
        Write(root + "/dev/null", "");
        Server("200", {image}, "60");
        Server("201", {other}, "61");
        Server("203", {image}, std::to_string((259ull << 20) | 3));
        fs::create_directories(root + "/proc/205/fd");
        fs::create_symlink(image, root + "/proc/205/fd/3");
        fs::create_symlink(root + "/dev/null", root + "/proc/205/fd/0");
        fs::create_directories(root + "/proc/206/fd");
        fs::create_symlink(root + "/gone", root + "/proc/206/fd/4");

        mounts = {
            {"root", {"ext4", "/dev/vda", ""}},
            {"sdb1", {"vfat", "/dev/sdb1", "../../block/sdb/sdb1"}},
            {"sdb2", {"ntfs3", "/dev/sdb2", "../../block/sdb/sdb2"}},
            {"sdb", {"vfat", "/dev/sdb", "../../block/sdb"}},
            {"sdc1", {"ext4", "/dev/sdc1", ""}},
            {"bydev", {"vfat", "/dev/root", "../../block/sdb/sdb1"}},
            {"fuse", {"fuse", image, ""}},
            {"fuseblk", {"fuseblk", "/dev/sdb1", ""}},
            {"loop", {"ext4", "/dev/loop3", "../../block/loop3"}},
            {"loopp1", {"vfat", "/dev/loop3p1", "../../block/loop3/loop3p1"}},
            {"lvm", {"ext4", "/dev/mapper/vg-home", "../../block/dm-0"}},
            {"stored", {"ext4", "/dev/loop4", "../../block/loop4"}},
            {"fat60", {"fuse.fusefat", "fusefat", "", {"200"}}},
            {"fat61", {"fuse.fusefat", "fusefat", "", {"201"}}},
            {"blk", {"fuseblk", "/dev/gone", "", {"203"}}},
        };
        StandFor(mounts.at("sdb2"));
    }

    // A process `pid` that holds `files` as fds 3, 4, ... and /dev/fuse as fd
    // 10, whose fdinfo names `connection` (none: an older kernel's).
    void Server(const std::string& pid, const std::vector<std::string>& files, const std::string& connection)
    {
        const std::string proc = root + "/proc/" + pid;
        fs::create_directories(proc + "/fd");
        for (std::size_t i = 0; i < files.size(); ++i)
            fs::create_symlink(files[i], proc + "/fd/" + std::to_string(3 + i));
        fs::create_symlink(root + "/dev/fuse", proc + "/fd/10");
        connections[pid] = connection;
        Write(proc + "/fdinfo/10", "pos:\t0\nflags:\t0100002\nmnt_id:\t24\nino:\t101" +
                                       (connection.empty() ? std::string() : "\nfuse_connection:\t" + connection));
    }

    std::string root, image, stored, other, older;
    dev_t scratchDevice = 0, procDevice = 0;
    std::map<std::string, FakeMount> mounts;
    std::map<std::string, std::string> connections;  // each fake server's own, by PID
};

}  // namespace

TEST_F(DestinationGuardTest, FindsTheScannedStorageUnderEveryKindOfMount)
{
    const std::uint64_t mib = 1 << 20;
    const struct {
        std::string source;
        std::uint64_t offset, length;
        std::string mount;  // what the folder's file system stands for
        bool on;
        const char* why;
    } cases[] = {
        {"/dev/sdb1", 0, 0, "sdb1", true, "a mount of the scanned device"},
        {"/dev/sdb1", 0, 0, "sdb2", false, "another partition of the disk"},
        {"/dev/sdb", 0, 0, "sdb2", true, "a partition of the scanned disk"},
        {"/dev/sdb", 2048 * 512, 4096 * 512, "sdb1", true, "the scanned partition given as disk and range"},
        {"/dev/sdb", 2048 * 512, 4096 * 512, "sdb2", false, "another range of the disk"},
        {"/dev/sdb1", 0, 0, "sdb", true, "the disk of the scanned partition"},
        {image, 0, 0, "fuse", true, "a FUSE mount of the scanned image"},
        {"/dev/sdb1", 0, 0, "fuseblk", true, "a FUSE mount of the scanned device"},
        {image, 0, 0, "loop", true, "a loop device backed by the scanned image"},
        {image, 0, mib, "loop", false, "the scanned range ends where the loop device begins"},
        {image, 2 * mib, 4 * mib, "loopp1", true, "a partition of a loop device backed by the image"},
        {image, 8 * mib, 0, "loopp1", false, "scanned past that partition"},
        {"/dev/loop3", 0, 0, "fuse", true, "the scanned loop device's backing file mounted through FUSE"},
        {"/dev/sdb1", 0, 0, "sdc1", false, "another disk"},
        {"/dev/sdb1", 0, 0, "bydev", true, "found by the mount's device number"},
        {"/dev/sdb1", 0, 0, "root", false, "the root file system"},
        {"/dev/sdb2", 0, 0, "lvm", true, "a logical volume on the scanned partition"},
        {"/dev/sdb", 0, 0, "lvm", true, "a logical volume on the scanned disk"},
        {"/dev/sdb1", 0, 0, "lvm", false, "a logical volume on another partition"},
        {image, 0, 0, "sdb2", false, "the file system that holds the image is not the image"},
        {root + "/missing.img", 0, 0, "fuse", false, "a source that is nothing"},
        {"/dev/sdb2", 0, 0, "stored", true, "a loop device backed by a file stored on the scanned partition"},
        {"/dev/sdb1", 0, 0, "stored", false, "that file lies on another partition"},
        {image, 0, 0, "fat60", true, "a FUSE mount whose server holds the scanned image"},
        {"/dev/loop3", 0, 0, "fat60", true, "that server holds the scanned loop device's backing file"},
        {other, 0, 0, "fat61", true, "the file it holds"},
        {other, 0, 0, "fat60", false, "a server of another mount holds it"},
        {image, 0, 0, "blk", true, "a fuseblk mount's connection is its device number"},
        {other, 0, 0, "blk", false, "its server, found by that number, holds another file"},
        {"/dev/sdb2", 0, 0, "fat61", true, "the file its server holds is stored on the scanned partition"},
        {"/dev/sdb1", 0, 0, "fat61", false, "that file lies on another partition"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnScanned(ScannedSource{c.source, c.offset, c.length}, c.mount), c.on) << c.why;
    EXPECT_TRUE(OnScanned(ScannedSource{"/dev/sdb1"}, "sdb1", root + "/other/not/made/yet"))
        << "a folder still to be made counts by the one above it";
    // A file's path (a log's) is also storage itself.
    EXPECT_TRUE(OnScanned(ScannedSource{image}, "sdb2", image)) << "the scanned image named itself";
    EXPECT_TRUE(OnScanned(ScannedSource{"/dev/loop3"}, "sdb2", image))
        << "the backing file of the scanned loop device named itself";
    EXPECT_FALSE(OnScanned(ScannedSource{image}, "sdb2", other)) << "another file";
    EXPECT_FALSE(DestinationGuard(root).IsOnScannedSources({ScannedSource{"/dev/sdb1"}}, ""));
}

TEST_F(DestinationGuardTest, ServersWhoseConnectionTheKernelDoesNotNameMayServeAnyFuseMount)
{
    // An older kernel's fdinfo: process 202 holds /dev/fuse for some mount, and older.
    Server("202", {older}, "");
    EXPECT_TRUE(OnScanned(ScannedSource{older}, "fat60"));
    EXPECT_TRUE(OnScanned(ScannedSource{older}, "fat61"));
    EXPECT_TRUE(OnScanned(ScannedSource{older}, "fuse"));
    EXPECT_FALSE(OnScanned(ScannedSource{older}, "sdb1")) << "not a FUSE mount";
    EXPECT_FALSE(OnScanned(ScannedSource{other}, "fat60")) << "202 does not hold other";
}

// Where the kernel names each server's connection, a FUSE mount none of whose
// servers is found has its server out of sight (another user's, another PID
// namespace's): it may lie on anything, the scanned source too.
TEST_F(DestinationGuardTest, AFuseMountWhoseServerIsOutOfSightCountsAsOnTheScannedSource)
{
    EXPECT_TRUE(OnScanned(ScannedSource{other}, "fuse")) << "a FUSE mount of another image";
    EXPECT_TRUE(OnScanned(ScannedSource{"/dev/sdb2"}, "fuseblk")) << "a FUSE mount of another device";
    EXPECT_FALSE(OnScanned(ScannedSource{other}, "fat60")) << "its server is found and holds another image";
    EXPECT_FALSE(OnScanned(ScannedSource{other}, "sdb1")) << "not a FUSE mount";
}

TEST_F(DestinationGuardTest, LocatesPartitionsAndLoopDevicesDownToDiskAndRange)
{
    DestinationGuard guard(root);
    DestinationGuard::Place place;
    ASSERT_TRUE(guard.Locate("/dev/sdb2", place));
    EXPECT_EQ(place.key, "dev:sdb");
    EXPECT_EQ(place.start, 6144u * 512);
    EXPECT_EQ(place.length, 4096u * 512);
    ASSERT_TRUE(guard.Locate("/dev/loop3p1", place));
    EXPECT_EQ(place.key.rfind("file:", 0), 0u);
    EXPECT_EQ(place.start, (1u << 20) + 2048u * 512);
    DestinationGuard::Place file;
    ASSERT_TRUE(guard.Locate(image, file));
    EXPECT_EQ(file.key, place.key);
    EXPECT_FALSE(guard.Locate(root, place)) << "a folder is no storage";
}

TEST_F(DestinationGuardTest, TheWindowsDriveIsItsDiskRangeOrItsOwnNode)
{
    // The scratch folder's real files lie on "sdb2" in this tree.
    DestinationGuard guard(root);
    const std::string folder = root + "/other";
    DriveDescriptor_st drive = ScannedDrive(L"sdb2", 6144);
    EXPECT_TRUE(DestinationOnScannedDrive(drive, folder + "/out", guard));
    EXPECT_TRUE(DestinationOnScannedDrive(drive, folder + "/not/made/yet", guard));
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(guard.IsDescriptorOnScannedSources(ScannedSourcesOf(drive), fd)) << "an open folder is judged alike";
    DriveDescriptor_st sdb1 = ScannedDrive(L"sdb1", 2048);
    EXPECT_FALSE(DestinationOnScannedDrive(sdb1, folder, guard));
    EXPECT_FALSE(guard.IsDescriptorOnScannedSources(ScannedSourcesOf(sdb1), fd));
    // A drive named for its whole disk (fennoway-scan names it for the device
    // it is given) in sdb1's range: the range alone counts.
    EXPECT_FALSE(DestinationOnScannedDrive(ScannedDrive(L"sdb", 2048), folder, guard));
    // Without a disk-table entry the device node still counts.
    drive.diskExtent.DiskNumber = 5;
    EXPECT_TRUE(DestinationOnScannedDrive(drive, folder, guard));
    SetDriveField(drive.szDeviceName, L"sdb1");
    EXPECT_FALSE(DestinationOnScannedDrive(drive, folder, guard));
    // An image's drive is named for its file: no device of this machine counts.
    DiskTable::Instance().Assign({DiskTableEntry{image, 5}});
    DriveDescriptor_st fromImage{};
    SetDriveField(fromImage.szDeviceName, L"sdb2");
    fromImage.diskExtent = DISK_EXTENT{0, 0, 5};
    EXPECT_FALSE(DestinationOnScannedDrive(fromImage, folder, guard));
    EXPECT_TRUE(DestinationOnScannedDrive(fromImage, image, guard)) << "the image itself";
    // What a scan opened stays scanned when its path is renamed or names another file.
    DWORD error = 0;
    ASSERT_TRUE(DiskTable::Instance().Open(0, error));
    const std::string renamed = root + "/renamed.img";
    fs::rename(image, renamed);
    std::ofstream(image) << "another";
    EXPECT_TRUE(DestinationOnScannedDrive(fromImage, renamed, guard)) << "the opened image, renamed";
    EXPECT_FALSE(DestinationOnScannedDrive(fromImage, image, guard)) << "a new file under the old name";
    fs::remove(image);
    fs::rename(renamed, image);
    ::close(fd);
    DiskTable::Instance().Clear();
}

TEST_F(DestinationGuardTest, AProgramLogOnTheDriveToBeScannedIsClosedFirst)
{
    DestinationGuard guard(root);
    DriveDescriptor_st drive = ScannedDrive(L"sdc1", 2048);
    const std::string log = root + "/other/fennoway.log";
    ASSERT_EQ(OpenProgramLog(log), 0u);

    drive.diskExtent.DiskNumber = 5;
    EXPECT_EQ(CloseProgramLogOnScannedDrive(drive, guard), "") << "another drive";
    EXPECT_EQ(g_pLogger->Path(), log);

    drive = ScannedDrive(L"sdb2", 6144);
    FW_LOG(LOG_INF, L"before");
    const auto size = fs::file_size(log);
    EXPECT_EQ(CloseProgramLogOnScannedDrive(drive, guard), log);
    FW_LOG(LOG_INF, L"after");
    EXPECT_EQ(fs::file_size(log), size) << "nothing more is written";
    EXPECT_EQ(CloseProgramLogOnScannedDrive(drive, guard), "") << "closed already";
    CloseProgramLog();
    DiskTable::Instance().Clear();
}
