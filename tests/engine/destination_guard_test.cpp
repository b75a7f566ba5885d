#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/destination_guard.h"
#include "engine/drive_record.h"
#include "engine/logger.h"
#include "platform/disk_table.h"
#include "platform/mount_info.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// A fake /proc and /sys: disk sdb with partitions sdb1 (sectors 2048..+4096)
// and sdb2 (6144..+4096); loop3 backed by disk.img from 1 MiB on, with a
// partition loop3p1 (sectors 2048..+8192 of the loop); device 8:17 is sdb1.
// Mount points are real folders below the tree, which the kernel knows
// nothing of: a folder's mount is found in the fake table by its path (the
// longest mount point above it), and its device judged. The tree's real
// folders themselves lie on the scratch folder's device, which stands for
// sdb2 here.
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

    // Whether `path` lies on `source` in the fake tree: a file (a log's path)
    // as itself, a folder by the device of the fake mount it stands on.
    bool OnScanned(const DestinationGuard& guard, const ScannedSource& source, const std::string& path) const
    {
        std::error_code ec;
        if (fs::is_regular_file(path, ec))
            return guard.IsOnScannedSource(source, path);
        const MountEntry* on = nullptr;
        std::size_t best = 0;
        const std::vector<MountEntry> mounts = ReadMountInfo(root + "/proc/self/mountinfo");
        const fs::path target(path);
        for (const MountEntry& m : mounts) {
            const fs::path point = fs::path(m.point).lexically_normal();
            const auto [p, f] = std::mismatch(point.begin(), point.end(), target.begin(), target.end());
            const std::size_t depth = std::distance(point.begin(), point.end());
            if ((p == point.end() || (p->empty() && std::next(p) == point.end())) && (!on || depth >= best)) {
                on = &m;
                best = depth;
            }
        }
        return on && guard.IsFileSystemOnScannedSource(source, on->device);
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
        fs::create_directory_symlink("../../block/sdb/sdb1", root + "/sys/dev/block/8:17");
        // dm-0 (device 254:1), a logical volume on sdb2.
        fs::create_directories(root + "/sys/block/dm-0/slaves/sdb2");
        fs::create_directory_symlink("../../block/dm-0", root + "/sys/dev/block/254:1");
        // The file system that holds the scratch folder, and so stored.img,
        // stands for sdb2 here; loop4 is backed by stored.img.
        stored = root + "/stored.img";
        std::ofstream(stored) << "stored";
        struct stat st {};
        ::stat(stored.c_str(), &st);
        fs::create_directory_symlink("../../block/sdb/sdb2", root + "/sys/dev/block/" + std::to_string(major(st.st_dev)) +
                                                                 ":" + std::to_string(minor(st.st_dev)));
        Write(root + "/sys/block/loop4/loop/backing_file", stored);

        const std::string m = root + "/mnt";
        for (const char* dir :
             {"sdb1/nested", "sdb2", "sdb", "fuse", "fuseblk", "loop", "loopp1", "with blank", "bydev", "lvm", "stored"})
            fs::create_directories(m + "/" + dir);
        fs::create_directories(root + "/other");
        Write(root + "/proc/self/mountinfo",
              "30 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
              "40 30 8:17 / " + m + "/sdb1 rw shared:2 - vfat /dev/sdb1 rw\n"
              "41 30 8:18 / " + m + "/sdb2 rw - ntfs3 /dev/sdb2 rw\n"
              "42 30 8:16 / " + m + "/sdb rw - vfat /dev/sdb rw\n"
              "43 30 0:50 / " + m + "/fuse rw - fuse " + image + " rw,user_id=0\n"
              "44 30 0:51 / " + m + "/fuseblk rw - fuseblk /dev/sdb1 rw\n"
              "45 30 7:3 / " + m + "/loop rw - ext4 /dev/loop3 rw\n"
              "46 30 259:0 / " + m + "/loopp1 rw - vfat /dev/loop3p1 rw\n"
              "47 40 8:33 / " + m + "/sdb1/nested rw - ext4 /dev/sdc1 rw\n"
              "48 30 0:52 / " + m + "/with\\040blank rw - fuse " + image + " rw\n"
              "49 30 8:17 / " + m + "/bydev rw - vfat /dev/root rw\n"
              "50 30 254:1 / " + m + "/lvm rw - ext4 /dev/mapper/vg-home rw\n"
              "51 30 7:4 / " + m + "/stored rw - ext4 /dev/loop4 rw\n"
              "52 30 0:60 / " + m + "/fat60 rw - fuse.fusefat fusefat rw\n"
              "53 30 0:61 / " + m + "/fat61 rw - fuse.fusefat fusefat rw\n"
              "54 30 259:3 / " + m + "/blk rw - fuseblk /dev/gone rw\n"
              "garbage line\n\n1 2 3\n");

        // FUSE servers, each known by the /dev/fuse it holds open: 200 serves
        // connection 60 and holds the image, 201 connection 61 and other.img,
        // 203 the fuseblk mount of 259:3 (its connection is 259 << 20 | 3)
        // and holds the image. 205 holds the image but serves nothing; 206
        // holds a file that is gone.
        other = root + "/other.img";
        std::ofstream(other) << "other";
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
        for (const char* dir : {"fat60", "fat61", "blk"})
            fs::create_directories(m + "/" + dir);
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
        Write(proc + "/fdinfo/10", "pos:\t0\nflags:\t0100002\nmnt_id:\t24\nino:\t101" +
                                       (connection.empty() ? std::string() : "\nfuse_connection:\t" + connection));
    }

    std::string root, image, stored, other;
};

}  // namespace

TEST_F(DestinationGuardTest, FindsTheScannedStorageUnderEveryKindOfMount)
{
    const std::string m = root + "/mnt";
    const std::uint64_t mib = 1 << 20;
    const struct {
        std::string source;
        std::uint64_t offset, length;
        std::string folder;
        bool on;
        const char* why;
    } cases[] = {
        {"/dev/sdb1", 0, 0, m + "/sdb1/out", true, "a mount of the scanned device"},
        {"/dev/sdb1", 0, 0, m + "/sdb1/not/made/yet", true, "a folder still to be made counts by the one above it"},
        {"/dev/sdb1", 0, 0, m + "/sdb2", false, "another partition of the disk"},
        {"/dev/sdb", 0, 0, m + "/sdb2/out", true, "a partition of the scanned disk"},
        {"/dev/sdb", 2048 * 512, 4096 * 512, m + "/sdb1", true, "the scanned partition given as disk and range"},
        {"/dev/sdb", 2048 * 512, 4096 * 512, m + "/sdb2", false, "another range of the disk"},
        {"/dev/sdb1", 0, 0, m + "/sdb", true, "the disk of the scanned partition"},
        {image, 0, 0, m + "/fuse/out", true, "a FUSE mount of the scanned image"},
        {image, 0, 0, m + "/with blank", true, "mountinfo's escaped blank"},
        {"/dev/sdb1", 0, 0, m + "/fuseblk", true, "a FUSE mount of the scanned device"},
        {image, 0, 0, m + "/loop", true, "a loop device backed by the scanned image"},
        {image, 0, mib, m + "/loop", false, "the scanned range ends where the loop device begins"},
        {image, 2 * mib, 4 * mib, m + "/loopp1", true, "a partition of a loop device backed by the image"},
        {image, 8 * mib, 0, m + "/loopp1", false, "scanned past that partition"},
        {"/dev/loop3", 0, 0, m + "/fuse", true, "the scanned loop device's backing file mounted through FUSE"},
        {"/dev/sdb1", 0, 0, m + "/sdb1/nested/x", false, "another disk mounted below"},
        {"/dev/sdb1", 0, 0, m + "/bydev", true, "found by the mount's device number"},
        {"/dev/sdb1", 0, 0, root + "/other", false, "the root file system"},
        {"/dev/sdb2", 0, 0, m + "/lvm/home", true, "a logical volume on the scanned partition"},
        {"/dev/sdb", 0, 0, m + "/lvm", true, "a logical volume on the scanned disk"},
        {"/dev/sdb1", 0, 0, m + "/lvm", false, "a logical volume on another partition"},
        {"/dev/sdb1", 0, 0, m + "/sdb1-not", false, "a name that only begins like the mount point"},
        {image, 0, 0, root + "/other", false, "the file system that holds the image is not the image"},
        {root + "/missing.img", 0, 0, m + "/fuse", false, "a source that is nothing"},
        {"/dev/sdb2", 0, 0, m + "/stored", true, "a loop device backed by a file stored on the scanned partition"},
        {"/dev/sdb1", 0, 0, m + "/stored", false, "that file lies on another partition"},
        {image, 0, 0, m + "/fat60/out", true, "a FUSE mount whose server holds the scanned image"},
        {"/dev/loop3", 0, 0, m + "/fat60", true, "that server holds the scanned loop device's backing file"},
        {image, 0, 0, m + "/fat61", false, "the server of that mount holds another image"},
        {other, 0, 0, m + "/fat61", true, "the image it holds"},
        {other, 0, 0, m + "/fat60", false, "a server of another mount holds it"},
        {image, 0, 0, m + "/blk", true, "a fuseblk mount's connection is its device number"},
        {"/dev/sdb2", 0, 0, m + "/fat61", true, "the file its server holds is stored on the scanned partition"},
        {"/dev/sdb1", 0, 0, m + "/fat61", false, "that file lies on another partition"},
        {image, 0, 0, image, true, "the scanned image named itself, as a log's path"},
        {"/dev/loop3", 0, 0, image, true, "the backing file of the scanned loop device named itself"},
        {image, 0, 0, other, false, "another file"},
    };
    DestinationGuard guard(root);
    for (const auto& c : cases)
        EXPECT_EQ(OnScanned(guard, ScannedSource{c.source, c.offset, c.length}, c.folder), c.on) << c.why;
    EXPECT_FALSE(guard.IsOnScannedSource(ScannedSource{"/dev/sdb1", 0, 0}, ""));
}

TEST_F(DestinationGuardTest, ServersWhoseConnectionTheKernelDoesNotNameMayServeAnyFuseMount)
{
    // An older kernel's fdinfo: process 202 holds /dev/fuse for some mount and older.img.
    const std::string older = root + "/older.img";
    std::ofstream(older) << "older";
    Server("202", {older}, "");
    const std::string m = root + "/mnt";
    DestinationGuard guard(root);
    EXPECT_TRUE(OnScanned(guard, ScannedSource{older}, m + "/fat60"));
    EXPECT_TRUE(OnScanned(guard, ScannedSource{older}, m + "/fat61"));
    EXPECT_TRUE(OnScanned(guard, ScannedSource{older}, m + "/fuse"));
    EXPECT_FALSE(OnScanned(guard, ScannedSource{older}, m + "/sdb1")) << "not a FUSE mount";
    EXPECT_FALSE(OnScanned(guard, ScannedSource{other}, m + "/fat60")) << "202 does not hold other.img";
}

// Where the kernel names each server's connection, a FUSE mount none of whose
// servers is found has its server out of sight (another user's, another PID
// namespace's): it may lie on anything, the scanned source too.
TEST_F(DestinationGuardTest, AFuseMountWhoseServerIsOutOfSightCountsAsOnTheScannedSource)
{
    const std::string m = root + "/mnt";
    DestinationGuard guard(root);
    EXPECT_TRUE(OnScanned(guard, ScannedSource{other}, m + "/fuse")) << "a FUSE mount of another image";
    EXPECT_TRUE(OnScanned(guard, ScannedSource{"/dev/sdb2"}, m + "/fuseblk")) << "a FUSE mount of another device";
    EXPECT_FALSE(OnScanned(guard, ScannedSource{other}, m + "/fat60")) << "its server is found and holds another image";
    EXPECT_FALSE(OnScanned(guard, ScannedSource{other}, m + "/sdb1")) << "not a FUSE mount";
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
    EXPECT_TRUE(DescriptorOnScannedDrive(drive, fd, guard)) << "an open folder is judged alike";
    DriveDescriptor_st sdb1 = ScannedDrive(L"sdb1", 2048);
    EXPECT_FALSE(DestinationOnScannedDrive(sdb1, folder, guard));
    EXPECT_FALSE(DescriptorOnScannedDrive(sdb1, fd, guard));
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
