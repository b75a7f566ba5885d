// fennoway-scan end to end: the program scans, searches and restores the
// fixture volumes with the results the readers' own tests expect.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/inventory/drive_inventory.h"
#include "engine/utilities.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "support/damaged_volumes.h"
#include "support/fake_machine.h"
#include "support/faulty_destination.h"
#include "support/faulty_image.h"
#include "support/file_size_limit.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "support/guard_routes.h"
#include "support/loop_device.h"
#include "support/mount_stack.h"
#include "support/ntfs_fixture_contents.h"
#include "support/ntfs_mount.h"
#include "tools/scan_output.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct ScanRun {
    std::string out, err;
    int status = -1;  // -1 when it did not exit by itself
};

// Runs a shell command, its standard output and error kept apart.
ScanRun RunShell(const std::string& command)
{
    ScanRun run;
    const std::string errFile = ScratchDir("scan_stderr") + "/err";
    FILE* pipe = popen((command + " 2>'" + errFile + "'").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFileText(errFile);
    return run;
}

ScanRun Scan(const std::string& args)
{
    return RunShell(std::string(FENNOWAY_SCAN_PATH) + " " + args);
}

// The environment setting for a program run under strace: LeakSanitizer
// (in the asan flavour) cannot work under ptrace.
std::string NoLeakCheckUnderTrace()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options && *options ? std::string(options) + ":" : "") + "detect_leaks=0";
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Line {
    char kind;
    std::string size, date, path;
};

// The tab-separated fields of `text` from `start` on.
std::vector<std::string> SplitTabs(const std::string& text, std::size_t start = 0)
{
    std::vector<std::string> fields;
    std::size_t tab;
    while ((tab = text.find('\t', start)) != std::string::npos) {
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

// The entry lines (D, F, R) of the output, and its last line.
std::vector<Line> Lines(const std::string& out, char kind)
{
    std::vector<Line> lines;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        if (text.size() < 2 || text[0] != kind || text[1] != '\t')
            continue;
        Line line{kind, "", "", ""};
        std::vector<std::string> fields = SplitTabs(text, 2);
        if (kind == 'D') {
            line.path = fields.at(0);
        } else {
            line.size = fields.at(0);
            line.date = fields.at(1);
            line.path = fields.at(2);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string LastLine(const std::string& out)
{
    std::string trimmed = out.substr(0, out.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

std::map<std::string, Line> ByPath(const std::vector<Line>& lines)
{
    std::map<std::string, Line> out;
    for (const Line& line : lines)
        out[line.path] = line;
    return out;
}

std::uint64_t ReadNumberFile(const std::string& path)
{
    return std::stoull(ReadFileText(path));
}

// The report as the main window shows it, with every file restored.
std::string AllRestored(std::size_t files)
{
    std::string n = std::to_string(files);
    return "Files processed: " + n + "\r\nSucceeded: " + n + "\r\nNot restored: 0\r\n\r\nAll files have been restored";
}

struct FatVolume {
    const char* expect;
    const char* args;  // image and extent
};

struct ExpectLine {
    std::string kind, path, original;
};

std::vector<ExpectLine> ReadExpect(const std::string& path)
{
    std::vector<ExpectLine> out;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::size_t a = text.find('\t'), b = text.find('\t', a + 1);
        out.push_back({text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)});
    }
    return out;
}

}  // namespace

TEST(FennowayScan, FatVolumesScanAndRestoreAsTheReaderFindsThem)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = FixturePath("fat_volumes/");
    const std::string disk = Quote(dir + "disk.img");
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"fat16", Quote(dir + "fat16.img")},
        {"fat32", Quote(dir + "fat32.img") + " --fs FAT32"},
        {"fat16-4k", Quote(dir + "fat16-4k.img")},
        {"fat32-4k", Quote(dir + "fat32-4k.img")},
        {"disk-p1", disk + " --offset " + std::to_string(ReadNumberFile(dir + "disk.p1offset")) + " --length " +
                        std::to_string(16384 * 512)},
        {"disk-p2", disk + " --offset " + std::to_string(ReadNumberFile(dir + "disk.p2offset"))},
    };
    for (const auto& [name, args] : volumes) {
        SCOPED_TRACE(name);
        std::string out = ScratchDir("scan_fat_" + name);
        ScanRun run = Scan(args + " --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(LastLine(run.out), "code 0");
        std::vector<Line> files = Lines(run.out, 'F');
        std::map<std::string, Line> found = ByPath(files);
        std::size_t empty = 0;
        for (const ExpectLine& e : ReadExpect(dir + name + ".expect")) {
            SCOPED_TRACE(e.path);
            if (e.kind == "absent") {
                EXPECT_FALSE(found.count(e.path));
                continue;
            }
            ASSERT_TRUE(found.count(e.path));
            if (e.kind == "empty") {
                // An empty file has no cluster to read: the reader refuses it.
                EXPECT_EQ(found[e.path].size, "0");
                EXPECT_FALSE(fs::exists(out + "/" + e.path));
                EXPECT_NE(run.out.find(e.path.substr(e.path.rfind('/') + 1) +
                                       " NOT RESTORED: The data on the volume is not valid.\r\n"),
                          std::string::npos);
                ++empty;
                continue;
            }
            std::string original = ReadFileText(dir + "orig/" + e.original);
            EXPECT_EQ(found[e.path].size, std::to_string(original.size()));
            EXPECT_EQ(found[e.path].date, "2021-03-04  05:06");
            EXPECT_EQ(ReadFileText(out + "/" + e.path), original);
        }
        // Every found folder is listed before the files in it.
        std::vector<Line> folders = Lines(run.out, 'D');
        for (const Line& file : files) {
            std::size_t slash = file.path.rfind('/');
            if (slash != std::string::npos) {
                EXPECT_TRUE(std::any_of(folders.begin(), folders.end(),
                                        [&](const Line& d) { return d.path == file.path.substr(0, slash); }));
            }
        }
        if (empty == 0)
            EXPECT_NE(run.out.find(AllRestored(files.size())), std::string::npos);
        else
            EXPECT_NE(run.out.find("Files processed: " + std::to_string(files.size()) + "\r\nSucceeded: " +
                                   std::to_string(files.size() - empty) + "\r\nNot restored: " +
                                   std::to_string(empty) + "\r\n\r\n"),
                      std::string::npos);
    }
}

TEST(FennowayScan, NtfsVolumesScanAndRestoreAsTheReaderFindsThem)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    const std::string dir = FixturePath("ntfs_volumes/");
    const std::map<std::string, std::string>& deleted = NtfsFixtureDeletedFiles();
    for (const char* name : {"vol_s512_c4096", "vol_s512_c512", "vol_s512_c16384", "vol_s4096_c4096"}) {
        SCOPED_TRACE(name);
        std::map<std::string, std::string> records;  // volume path -> record
        std::ifstream list(dir + name + ".ls-i.txt");
        std::string record, path;
        while (list >> record && std::getline(list >> std::ws, path))
            records[path] = record;
        std::string out = ScratchDir(std::string("scan_ntfs_") + name);
        ScanRun run = Scan(Quote(dir + name + ".img") + " --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(LastLine(run.out), "code 0");
        std::map<std::string, Line> found = ByPath(Lines(run.out, 'F'));
        EXPECT_EQ(found.size(), deleted.size());
        for (const auto& [volumePath, treePath] : deleted) {
            SCOPED_TRACE(treePath);
            ASSERT_TRUE(found.count(treePath));
            std::string original = ReadFileText(dir + name + ".ls-i.txt.content/" + records.at(volumePath));
            EXPECT_EQ(found[treePath].size, std::to_string(original.size()));
            if (volumePath != "sparse.bin") {
                EXPECT_EQ(ReadFileText(out + "/" + treePath), original);
            }
        }
        // The sparse file's clusters cannot be located: the report says so.
        EXPECT_FALSE(fs::exists(out + "/sparse.bin"));
        EXPECT_NE(run.out.find("Files processed: 15\r\nSucceeded: 14\r\nNot restored: 1\r\n\r\nsparse.bin NOT "
                               "RESTORED: The file's data could not be located on the volume.\r\n"),
                  std::string::npos)
            << run.out;
    }

    // The volume inside an MBR partition.
    std::string out = ScratchDir("scan_ntfs_mbr");
    ScanRun run = Scan(Quote(dir + "mbr_disk.img") + " --offset " + std::to_string(2048 * 512) + " --restore " +
                   Quote(out) + " --paths");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(LastLine(run.out), "code 0");
    std::map<std::string, Line> found = ByPath(Lines(run.out, 'F'));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_TRUE(found.count("pdir/p.txt"));
    EXPECT_TRUE(found.count("in_partition.bin"));
    EXPECT_TRUE(fs::exists(out + "/pdir/p.txt"));
    EXPECT_NE(run.out.find(AllRestored(2)), std::string::npos);
}

// The restore report's lines all end in CR LF, the last one too, whether it
// says that every file was restored or lists those that were not; the code
// line follows it. (The stopped line: AStopSignalEndsTheRestoreAfterItsCurrentFile.)
TEST(FennowayScan, EveryLineOfTheRestoreReportEndsInCrLf)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    const struct {
        std::string args, lastLine;
    } cases[] = {
        {Quote(FixturePath("ntfs_volumes/mbr_disk.img")) + " --offset " + std::to_string(2048 * 512),
         "All files have been restored"},
        {Quote(FixturePath("ntfs_volumes/vol_s512_c4096.img")),
         "sparse.bin NOT RESTORED: The file's data could not be located on the volume."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ScanRun run = Scan(c.args + " --restore " + Quote(ScratchDir("scan_report_line_ends")));
        const std::size_t start = run.out.find("Files processed: ");
        ASSERT_NE(start, std::string::npos) << run.out;
        const std::string report = run.out.substr(start);
        EXPECT_TRUE(report.ends_with(c.lastLine + "\r\ncode 0\n")) << report;
        for (std::size_t at = report.find('\n'); at + 1 < report.size(); at = report.find('\n', at + 1))
            EXPECT_EQ(report[at - 1], '\r') << "a bare line feed at " << at << " in " << report;
    }
}

TEST(FennowayScan, FindListsTheMatchingFilesAndRestoresOnlyThem)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_FIXTURE("ntfs_volumes");
    for (const std::string& image : {FixturePath("fat_volumes/fat16.img"), FixturePath("ntfs_volumes/vol_s512_c4096.img")}) {
        SCOPED_TRACE(image);
        ScanRun all = Scan(Quote(image));
        std::vector<Line> expected;
        for (Line line : Lines(all.out, 'F')) {
            std::string base = line.path.substr(line.path.rfind('/') + 1);
            if (MatchWildcard(WideFromUtf8(base).c_str(), L"*.txt")) {
                line.kind = 'R';
                expected.push_back(line);
            }
        }
        ASSERT_GE(expected.size(), 3u);
        std::string out = ScratchDir("scan_find");
        ScanRun run = Scan(Quote(image) + " --find '*.txt' --restore " + Quote(out) + " --paths");
        ASSERT_EQ(run.status, 0);
        std::vector<Line> results = Lines(run.out, 'R');
        ASSERT_EQ(results.size(), expected.size());
        std::size_t withData = 0;
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].path, expected[i].path);
            EXPECT_EQ(results[i].size, expected[i].size);
            EXPECT_EQ(results[i].date, expected[i].date);
            if (results[i].size != "0") {  // FAT refuses empty files
                EXPECT_TRUE(fs::exists(out + "/" + results[i].path)) << results[i].path;
                ++withData;
            }
        }
        std::size_t restored = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out))
            restored += entry.is_regular_file();
        EXPECT_GE(restored, withData);
        EXPECT_LE(restored, expected.size());
        EXPECT_NE(run.out.find("Files processed: " + std::to_string(expected.size()) + "\r\nSucceeded: " +
                               std::to_string(restored) + "\r\n"),
                  std::string::npos);
    }
}

TEST(FennowayScan, UnsupportedFileSystemsEndWithWrongDisk)
{
    REQUIRE_TOOL("mkfs.fat");
    std::string dir = ScratchDir("scan_fat12");
    std::string image = dir + "/fat12.img";
    ASSERT_TRUE(MakeFat12Image(image));
    // FAT12 is probed as such and not handed to the FAT16 reader; a name
    // that is none of ours is unsupported.
    for (const std::string& args : {Quote(image), Quote(image) + " --fs exFAT"}) {
        ScanRun run = Scan(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "code 34\n");
    }
}

TEST(FennowayScan, FileSystemNamesAreTakenInAnyCase)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_FIXTURE("ntfs_volumes");
    const std::string fat32 = Quote(FixturePath("fat_volumes/fat32.img"));
    const std::string ntfs = Quote(FixturePath("ntfs_volumes/vol_s512_c4096.img"));
    const std::string fat16 = Quote(FixturePath("fat_volumes/fat16.img"));
    struct Case {
        std::string image, given, exact;
    };
    for (const Case& c : {Case{fat32, "fat32", "FAT32"}, Case{fat32, "Fat32", "FAT32"}, Case{ntfs, "ntfs", "NTFS"},
                          Case{fat16, "fat", "FAT"}}) {
        SCOPED_TRACE(c.given);
        ScanRun exact = Scan(c.image + " --fs " + c.exact);
        ScanRun given = Scan(c.image + " --fs " + c.given);
        EXPECT_EQ(given.status, 0);
        EXPECT_EQ(LastLine(given.out), "code 0");
        EXPECT_FALSE(Lines(given.out, 'F').empty());
        EXPECT_EQ(given.out, exact.out);
    }
}

TEST(FennowayScan, AFailedScanEndsWithItsErrorAndRestoresNothing)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_FIXTURE("fat_volumes");
    std::string dir = ScratchDir("scan_failed");
    std::string fat12 = dir + "/fat12.img";
    ASSERT_TRUE(MakeFat12Image(fat12));
    struct Case {
        std::string args;
        DWORD code;  // 0: any code but 0
    };
    const Case cases[] = {
        {Quote(fat12), ERROR_WRONG_DISK},                                   // no manager for it
        {Quote(FixturePath("fat_volumes/fat16.img")) + " --fs NTFS", 0},  // the wrong reader
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out = ScratchDir("scan_failed_out");
        ScanRun run = Scan(c.args + " --find '*' --restore " + Quote(out) + " --paths");
        EXPECT_EQ(run.status, 0);
        std::string last = LastLine(run.out);
        ASSERT_EQ(last.rfind("code ", 0), 0u) << run.out;
        DWORD code = static_cast<DWORD>(std::stoul(last.substr(5)));
        if (c.code != 0) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_NE(code, 0u);
        // No search, no restore and no report after the error.
        EXPECT_TRUE(Lines(run.out, 'R').empty());
        EXPECT_EQ(run.out.find("Files processed"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("All files have been restored"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(out));
        // The error's text on standard error, a line ending in "\n" alone.
        std::string text = Utf8FromWide(Win32ErrorText(code));
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(run.err, text.substr(0, text.size() - 2) + "\n");
    }
}

namespace {

// The paths of the F lines, in their order.
std::vector<std::string> FilePaths(const std::string& out)
{
    std::vector<std::string> paths;
    for (const Line& line : Lines(out, 'F'))
        paths.push_back(line.path);
    return paths;
}

// The text of a diagnostic log (UTF-16).
std::wstring LogText(const std::string& path)
{
    const std::string bytes = ReadFileText(path);
    return WideFromUtf16LE(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// What the driver says, on a line of its own, of the parts a scan could not read.
std::string UnreadableLine(UnreadableParts::Unit unit, std::uint64_t count, std::uint64_t bytes)
{
    return Utf8FromWide(UnreadablePartsText(UnreadableParts{unit, count, bytes, ERROR_READ_FAULT})) + "\n";
}

}  // namespace

// FAT roots that cannot be read whole (images cut before or inside them):
// the files of the part that could be read are listed and restored, the
// driver says how much of the root it could not read, and the scan ends with
// the read's code. The fixed FAT16 root's box comes once per pass.
TEST(FennowayScan, AFatRootThatCannotBeReadWholeListsAndRestoresWhatCouldBeRead)
{
    REQUIRE_FIXTURE("fat_corrupt");
    const std::string dir = FixturePath("fat_corrupt/");
    struct Case {
        const char* image;
        const char* readable;  // the names the recipe found in the readable part, or null
        bool fixedRoot;
        std::uint64_t unreadSectors;  // of 512 bytes
        bool dataOnImage;             // the files' data lies before the cut
    } cases[] = {{"noroot16.img", nullptr, true, 32, false}, {"rootcut16.img", "rootcut16.readable", true, 31, false},
                 {"rootcut32.img", "rootcut32.readable", false, 2, true}};
    const std::string box = "The Root Directory is not accessible!\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        std::string out = ScratchDir("scan_root_cut");
        ScanRun run = Scan(Quote(dir + c.image) + " --restore " + Quote(out));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LastLine(run.out), "code " + std::to_string(ERROR_READ_FAULT));
        std::vector<std::string> listed;
        for (const Line& line : Lines(run.out, 'F'))
            listed.push_back(line.path);
        std::vector<std::string> expected;
        if (c.readable) {
            std::istringstream lines(ReadFileText(dir + c.readable));
            for (std::string line; std::getline(lines, line);)
                expected.push_back(line);
            ASSERT_FALSE(expected.empty());
        }
        EXPECT_EQ(listed, expected);
        // The restore is tried on every file listed; a file whose data lies
        // past the image's end is reported with the read that failed.
        const std::string n = std::to_string(expected.size());
        if (c.dataOnImage) {
            EXPECT_NE(run.out.find(AllRestored(expected.size())), std::string::npos) << run.out;
        } else {
            EXPECT_NE(run.out.find("Files processed: " + n + "\r\nSucceeded: 0\r\nNot restored: " + n + "\r\n"),
                      std::string::npos)
                << run.out;
        }
        for (const std::string& name : expected) {
            EXPECT_EQ(fs::exists(out + "/" + name), c.dataOnImage) << name;
            if (!c.dataOnImage) {
                EXPECT_NE(run.out.find(name + " NOT RESTORED: The volume could not be read.\r\n"), std::string::npos);
            }
        }
        EXPECT_EQ(run.err, (c.fixedRoot ? box + box : "") +
                               UnreadableLine(UnreadableParts::Unit::FolderSectors, c.unreadSectors,
                                              c.unreadSectors * 512));
    }
}

// libblkid reads about forty places of a volume, and one bad sector among
// them fails its probe: without --fs the driver then scans what the volume's
// boot sector names, exactly as with --fs. Where the boot sector itself
// cannot be read, FAT32 and NTFS are read from its backup (sector 6, the
// volume's last sector) as if it had been read; FAT16 keeps none, and its
// scan says that the volume could not be read (code 30), as does one whose
// backup cannot be read either.
TEST(FennowayScan, AVolumeWhoseProbeCannotReadIsScannedAsItsBootSectorSays)
{
    REQUIRE_FIXTURE("damaged_volumes");
    // The root's first sector: the volume label and ROOT01.TXT to ROOT15.TXT.
    const std::uint64_t rootSector = SectorOf(DamagedNumberedNames("fat16.root.slots").at(3).first);
    const std::uint64_t ntfsLast = fs::file_size(Damaged("ntfs16.img")) - 512;
    struct Case {
        const char* what;
        const char* image;
        std::vector<FaultyImage::Range> bad;
        const char* fs;
        std::size_t files;     // listed
        const char* code;      // the last line
    } cases[] = {
        {"NTFS, a sector libblkid reads", "ntfs16.img", {{1049088, 512}}, "NTFS", 16, "code 0"},
        {"FAT32, 64 KiB", "fat32.img", {{64 << 10, 512}}, "FAT32", 12, "code 0"},
        {"FAT32, 1 MiB", "fat32.img", {{1 << 20, 512}}, "FAT32", 12, "code 0"},
        {"FAT32, 2 MiB", "fat32.img", {{2 << 20, 512}}, "FAT32", 12, "code 0"},
        // In the boot sector's page, which the page cache fails whole.
        {"FAT32, its backup boot sector", "fat32.img", {{6 * 512, 512}}, "FAT32", 12, "code 0"},
        // libblkid reads the whole fixed root for the label.
        {"FAT16, a root sector", "fat16.img", {{rootSector, 512}}, "FAT", 50 - 15, "code 30"},
        {"FAT32, the boot sector", "fat32.img", {{0, 512}}, "FAT32", 12, "code 0"},
        {"NTFS, the boot sector", "ntfs16.img", {{0, 512}}, "NTFS", 16, "code 0"},
        {"FAT16, the boot sector", "fat16.img", {{0, 512}}, "FAT", 0, "code 30"},
        {"FAT32, the boot sector and its backup", "fat32.img", {{0, 512}, {6 * 512, 512}}, "FAT32", 0, "code 30"},
        {"NTFS, the boot sector and its backup", "ntfs16.img", {{0, 512}, {ntfsLast, 512}}, "NTFS", 0, "code 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyImage faulty(Damaged(c.image), c.bad, "scan_probe_mount");
        REQUIRE_MOUNTED(faulty);
        // Also on a loop device over the image, read through its page cache.
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(faulty.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            ScanRun probed = Scan(Quote(path));
            ScanRun named = Scan(Quote(path) + " --fs " + c.fs);
            EXPECT_EQ(probed.status, 0);
            EXPECT_EQ(LastLine(probed.out), c.code);
            EXPECT_EQ(FilePaths(probed.out).size(), c.files) << probed.out;
            EXPECT_EQ(probed.out, named.out);
            EXPECT_EQ(probed.err, named.err);
        }
    }
    // FAT12 is still FAT12, which has no reader, also when the probe cannot read.
    REQUIRE_TOOL("mkfs.fat");
    const std::string fat12 = ScratchDir("scan_probe_fat12") + "/fat12.img";
    ASSERT_TRUE(MakeFat12Image(fat12));
    FaultyImage faulty(fat12, {{64 << 10, 512}}, "scan_probe_mount");
    REQUIRE_MOUNTED(faulty);
    EXPECT_EQ(Scan(Quote(faulty.File())).out, "code 34\n");
}

// A bad sector in the MFT costs the records it lies in, not the scan: the
// other records are listed, searched and restored, then the driver says what
// it could not read and ends with code 30; the same on a loop device over the
// image, whose page cache fails whole pages and their read-ahead. Record 0
// ($MFT), which says where the others lie, is read from its copy in $MFTMirr
// and costs nothing. (--fs: some of these sectors are among those libblkid's
// probe reads.)
TEST(FennowayScan, AnUnreadableMftRecordCostsOnlyItself)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::uint64_t mft = DamagedNumber("ntfs16.mftpos");
    struct Case {
        const char* image;
        const char* records;  // "RECORD NAME" of the deleted files, by record
        const char* find;
        std::uint64_t record;
        std::uint64_t at;  // the record's byte on the volume
    };
    std::vector<Case> cases;
    for (std::uint64_t record : {0, 30, 40, 50, 60, 70})
        cases.push_back({"ntfs16.img", "ntfs16.records", "file*", record, mft + record * 1024});
    // An MFT in many pieces, the record in a later one.
    std::uint64_t fragRecord = 0, fragAt = 0;
    std::ifstream(Damaged("ntfsfrag.bad")) >> fragRecord >> fragAt;
    ASSERT_NE(fragAt, 0u);
    cases.push_back({"ntfsfrag.img", "ntfsfrag.records", "frag*", fragRecord, fragAt});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " record " + std::to_string(c.record));
        const auto files = DamagedNumberedNames(c.records);  // record, name; by record
        ASSERT_GE(files.size(), 16u);
        // The record's second sector: its update sequence spans both.
        FaultyImage faulty(Damaged(c.image), {{c.at + 512, 512}}, "scan_mft_mount");
        REQUIRE_MOUNTED(faulty);
        std::vector<std::string> expected;
        for (const auto& [r, name] : files)
            if (r != c.record)
                expected.push_back(name);
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(faulty.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            const std::string out = ScratchDir("scan_mft_out");
            const std::string log = ScratchDir("scan_mft_log") + "/fennoway.log";
            ScanRun run = Scan(Quote(path) + " --fs NTFS --find '" + c.find + "' --restore " + Quote(out) + " --log " +
                               Quote(log));
            EXPECT_EQ(run.status, 0);
            const bool mirrored = c.record == 0;
            EXPECT_EQ(LastLine(run.out), mirrored ? "code 0" : "code 30");
            std::vector<std::string> listed = FilePaths(run.out);
            std::sort(listed.begin(), listed.end());
            std::vector<std::string> sorted = expected;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(listed, sorted);
            EXPECT_EQ(Lines(run.out, 'R').size(), expected.size());
            EXPECT_NE(run.out.find(AllRestored(expected.size())), std::string::npos) << run.out.substr(0, 2000);
            for (const std::string& name : expected)
                EXPECT_TRUE(fs::exists(out + "/" + name)) << name;
            EXPECT_EQ(run.err, mirrored ? "" : UnreadableLine(UnreadableParts::Unit::MftRecords, 1, 1024));
            if (mirrored)
                continue;
            // The log names the record and its byte on the volume.
            const std::string line = "NTFS record " + std::to_string(c.record) + " (byte " + std::to_string(c.at) +
                                     " of the volume) could not be read";
            EXPECT_NE(Utf8FromWide(LogText(log)).find(line), std::string::npos) << line;
        }
    }
}

// A bad sector in a FAT folder (a live folder's cluster, the fixed root)
// costs the slots it holds: the rest of the folder is listed and restored,
// and the driver says what it could not read (code 30), the fixed root's
// sector as any other folder's. A bad sector in a deleted file's cluster
// costs that file's restore alone. The same on a loop device over the image,
// which reads through the page cache: there a read fails for every page (and
// read-ahead) that holds a bad sector, so the folders' sectors beside it are
// read again around the cache.
TEST(FennowayScan, AnUnreadableFatFolderSectorCostsOnlyItsSlots)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::string image = Damaged("fat16.img");
    const auto root = DamagedNumberedNames("fat16.root.slots");
    const auto sub = DamagedNumberedNames("fat16.sub.slots");
    ASSERT_EQ(sub.size(), 30u);
    // Little-endian fields of the image; dataOf(slot) is the byte where the
    // data of the deleted file whose slot lies at byte `slot` begins.
    const std::string bytes = ReadFileText(image);
    auto le = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
        return v;
    };
    const std::uint64_t bps = le(11, 2), cs = bps * le(13, 1);
    const std::uint64_t dataStart = (le(14, 2) + le(16, 1) * le(22, 2)) * bps + le(17, 2) * 32;
    auto dataOf = [&](std::uint64_t slot) { return dataStart + (le(slot + 26, 2) - 2) * cs; };
    const std::string box = "The Root Directory is not accessible!\n";
    struct Case {
        const char* what;
        std::vector<std::uint64_t> bad;  // bytes in the bad sectors
        std::uint64_t folderSectors;     // of them, in folders
        std::size_t notRestored;         // files listed whose data lies in them
        std::string boxes;               // the fixed root's box, once per pass
    } cases[] = {
        {"SUB's first cluster", {sub.at(3).first}, 1, 0, ""},
        {"SUB's second cluster", {sub.at(20).first}, 1, 0, ""},
        {"the fixed root", {root.at(3).first}, 1, 0, box + box},
        {"one sector in each of SUB's clusters", {sub.at(3).first, sub.at(20).first}, 2, 0, ""},
        {"FILE01.TXT's cluster, beside SUB's first", {dataOf(sub.at(0).first)}, 0, 1, ""},
        // The second copy gives it; the boot sector, in the same page, still reads.
        {"the first FAT's first sector, beside the boot sector", {bps}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FaultyImage::Range> bad;
        std::set<std::uint64_t> badSectors;
        for (std::uint64_t b : c.bad) {
            bad.push_back({SectorOf(b), 512});
            badSectors.insert(SectorOf(b));
        }
        // Listed: the files whose slots could be read; restored: those whose data could too.
        std::vector<std::string> expected, lost;
        std::map<std::string, std::string> content;
        for (const auto* slots : {&root, &sub}) {
            for (const auto& [offset, name] : *slots) {
                if (badSectors.contains(SectorOf(offset)))
                    continue;
                const std::string path = (slots == &sub ? "SUB/" : "") + name;
                expected.push_back(path);
                // ROOT07.TXT holds "root file 07\n", FILE07.TXT "sub file 07\n".
                content[path] = (slots == &sub ? "sub file " : "root file ") + name.substr(name.size() - 6, 2) + "\n";
                if (badSectors.contains(SectorOf(dataOf(offset))))
                    lost.push_back(path);
            }
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(expected.size() < 50u, c.folderSectors != 0);
        ASSERT_EQ(lost.size(), c.notRestored);
        FaultyImage faulty(image, bad, "scan_fat_folder_mount");
        REQUIRE_MOUNTED(faulty);
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(faulty.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            const std::string out = ScratchDir("scan_fat_folder_out");
            const std::string log = ScratchDir("scan_fat_folder_log") + "/fennoway.log";
            ScanRun run = Scan(Quote(path) + " --fs FAT --restore " + Quote(out) + " --paths --log " + Quote(log));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(LastLine(run.out), c.folderSectors ? "code 30" : "code 0");
            std::vector<std::string> listed = FilePaths(run.out);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, expected);
            const std::string n = std::to_string(expected.size());
            EXPECT_NE(run.out.find("Files processed: " + n + "\r\nSucceeded: " +
                                   std::to_string(expected.size() - lost.size()) + "\r\nNot restored: " +
                                   std::to_string(lost.size()) + "\r\n"),
                      std::string::npos)
                << run.out;
            for (const std::string& name : expected) {
                const bool kept = std::find(lost.begin(), lost.end(), name) == lost.end();
                if (kept) {
                    EXPECT_EQ(ReadFileText(out + "/" + name), content[name]) << name;
                } else {
                    EXPECT_NE(run.out.find(name.substr(name.rfind('/') + 1) +
                                           " NOT RESTORED: The volume could not be read.\r\n"),
                              std::string::npos)
                        << name;
                }
            }
            EXPECT_EQ(run.err, c.boxes + (c.folderSectors ? UnreadableLine(UnreadableParts::Unit::FolderSectors,
                                                                           c.folderSectors, c.folderSectors * 512)
                                                          : ""));
            // The log names each folder sector by its byte on the volume, as dd would find it.
            const std::string logText = Utf8FromWide(LogText(log));
            for (const std::uint64_t sector : badSectors) {
                const std::string line = "Directory sector at byte " + std::to_string(sector) + " of the volume";
                EXPECT_EQ(logText.find(line) != std::string::npos, c.folderSectors != 0) << line;
            }
        }
    }
}

// A bad sector in a deleted FAT file's data: the restore keeps every cluster
// before the one that holds it, and the other file is restored whole. On a
// loop device over the image the page cache fails the whole 4 KiB page, two
// of FAT16's 2 KiB clusters: the cluster before the bad one still reads.
TEST(FennowayScan, AFatFileKeepsEveryClusterBeforeABadSector)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::string big = ReadFileText(Damaged("big.bin"));
    ASSERT_EQ(big.size(), 6291456u);
    const std::uint64_t mib = 1 << 20;
    struct Case {
        const char* name;
        std::uint64_t bad;   // in BIG.BIN
        std::uint64_t kept;  // the clusters before the bad sector's
    } cases[] = {
        {"fat16-big", 3 * mib + 2048 + 512, 3 * mib + 2048},  // the second cluster of a page
        {"fat32-big", 3 * mib + 1536, 3 * mib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t start = DamagedNumber(std::string(c.name) + ".bigpos");
        FaultyImage faulty(Damaged(std::string(c.name) + ".img"), {{start + c.bad, 512}}, "scan_fat_data_mount");
        REQUIRE_MOUNTED(faulty);
        for (const bool device : {false, true}) {
            const FileOrLoopDevice via(faulty.File(), device);
            SCOPED_TRACE(via.What());
            REQUIRE_FILE_OR_LOOP_DEVICE(via);
            const std::string& path = via.Path();
            const std::string out = ScratchDir("scan_fat_data_out");
            ScanRun run = Scan(Quote(path) + " --fs " + (c.name == std::string("fat16-big") ? "FAT" : "FAT32") +
                               " --restore " + Quote(out));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(LastLine(run.out), "code 0");
            EXPECT_NE(run.out.find("Files processed: 2\r\nSucceeded: 1\r\nNot restored: 1\r\n\r\n_IG.BIN NOT "
                                   "RESTORED: The volume could not be read.\r\n"),
                      std::string::npos)
                << run.out;
            const std::string restored = ReadFileText(out + "/_IG.BIN");
            EXPECT_EQ(restored.size(), c.kept);
            EXPECT_TRUE(restored == big.substr(0, c.kept));
            EXPECT_EQ(ReadFileText(out + "/_MALL.TXT"), "small file\n");
        }
    }
}

// A deleted FAT file reaching past the scanned range (--length, an image cut
// short) is judged by the volume's own size: it is listed, and its restore
// keeps what lies in the range and names the read that failed.
TEST(FennowayScan, AFatFileLargerThanTheScannedRangeKeepsWhatLiesInIt)
{
    REQUIRE_FIXTURE("damaged_volumes");
    const std::string big = ReadFileText(Damaged("big.bin"));
    ASSERT_EQ(big.size(), 6291456u);
    for (const char* name : {"fat16-big", "fat32-big"}) {
        SCOPED_TRACE(name);
        const std::uint64_t start = DamagedNumber(std::string(name) + ".bigpos");
        const std::uint64_t kept = 1 << 20;
        const std::string out = ScratchDir("scan_fat_cut_out");
        ScanRun run = Scan(Quote(Damaged(std::string(name) + ".img")) + " --length " + std::to_string(start + kept) +
                           " --restore " + Quote(out));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LastLine(run.out), "code 0");
        std::map<std::string, Line> found = ByPath(Lines(run.out, 'F'));
        ASSERT_TRUE(found.count("_IG.BIN")) << run.out;
        EXPECT_EQ(found["_IG.BIN"].size, "6291456");
        EXPECT_NE(run.out.find("Files processed: 2\r\nSucceeded: 1\r\nNot restored: 1\r\n\r\n_IG.BIN NOT RESTORED: "
                               "The volume could not be read.\r\n"),
                  std::string::npos)
            << run.out;
        const std::string restored = ReadFileText(out + "/_IG.BIN");
        EXPECT_EQ(restored.size(), kept);
        EXPECT_TRUE(restored == big.substr(0, kept));
        EXPECT_EQ(ReadFileText(out + "/_MALL.TXT"), "small file\n");
    }
}

TEST(FennowayScan, TheVolumeIsAllThatIsRead)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = FixturePath("fat_volumes/");
    const std::string p1 = std::to_string(ReadNumberFile(dir + "disk.p1offset"));
    // The first 4096 bytes of the FAT16 partition hold its boot sector and
    // not its folders: the folders and files further on are out of reach.
    std::string out = ScratchDir("scan_length");
    ScanRun run = Scan(Quote(dir + "disk.img") + " --offset " + p1 + " --length 4096 --fs FAT --restore " +
                       Quote(out) + " --paths");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Lines(run.out, 'F').empty()) << run.out;
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_NE(LastLine(run.out), "code 0");
    // The same extent at its full length scans as the volume.
    run = Scan(Quote(dir + "disk.img") + " --offset " + p1 + " --length " + std::to_string(16384 * 512) + " --fs FAT");
    EXPECT_EQ(LastLine(run.out), "code 0");
    EXPECT_FALSE(Lines(run.out, 'F').empty());
}

// A volume that cannot be read whole: a bad sector 3 MiB into an 8 MiB file
// (an image shown through faulty_image_fs), and a volume cut 5 MiB into it by
// --length. The file keeps every byte before the unreadable cluster and is
// listed as not restored, with the read's reason; the rest are restored.
TEST(FennowayScan, AnNtfsFileKeepsEveryByteBeforeWhatCannotBeRead)
{
    REQUIRE_FIXTURE("ntfs_read_errors");
    const std::string dir = FixturePath("ntfs_read_errors/");
    std::map<std::string, std::uint64_t> at;
    {
        std::ifstream list(dir + "read_errors.txt");
        std::string name;
        std::uint64_t offset = 0, size = 0;
        while (list >> name >> offset >> size)
            at[name] = offset;
    }
    ASSERT_EQ(at.size(), 2u);
    const std::uint64_t mib = 1 << 20, big = at["big.bin"];
    const std::string image = dir + "read_errors.img";
    FaultyImage faulty(image, {{big + 3 * mib + 1536, 512}}, "scan_bad_sector_mount");
    REQUIRE_MOUNTED(faulty);
    struct Case {
        const char* what;
        std::string args;
        std::uint64_t kept;
    } cases[] = {
        {"bad sector", Quote(faulty.File()), 3 * mib},
        {"--length", Quote(image) + " --length " + std::to_string(big + 5 * mib + 2048), 5 * mib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = ScratchDir("scan_read_errors");
        ScanRun run = Scan(c.args + " --restore " + Quote(out));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(LastLine(run.out), "code 0");
        EXPECT_NE(run.out.find("Files processed: 2\r\nSucceeded: 1\r\nNot restored: 1\r\n\r\nbig.bin NOT "
                               "RESTORED: The volume could not be read.\r\n"),
                  std::string::npos)
            << run.out;
        // Compared apart from gtest's printing, which would show megabytes.
        const std::string kept = ReadFileText(out + "/big.bin");
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_TRUE(kept == ReadFileText(dir + "big.bin").substr(0, c.kept));
        EXPECT_TRUE(ReadFileText(out + "/small.bin") == ReadFileText(dir + "small.bin"));
    }
}

TEST(FennowayScan, OnlyRegularFilesAndBlockDevicesAreScanned)
{
    std::string dir = ScratchDir("scan_kinds");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path, kind;
    };
    const Case cases[] = {{dir + "/fifo", "a FIFO"}, {dir, "a folder"}, {"/dev/null", "a character device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Opening a FIFO waits for a writer, so the driver refuses it without
        // opening it; a run that waits all the same is ended, and fails.
        ScanRun run = RunShell("timeout 60 " + std::string(FENNOWAY_SCAN_PATH) + " " + Quote(c.path));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "fennoway-scan: " + c.path + ": " + c.kind +
                               "; only regular files and block devices can be scanned\n");
    }
}

TEST(FennowayScan, UsageAndIoErrorsExitWithTwo)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string image = Quote(FixturePath("fat_volumes/fat16.img"));
    for (const std::string& args :
         {std::string(""), std::string("/nonexistent/image.img"), image + " --offset 999999999999",
          image + " --length 999999999999", image + " --length 0", image + " --offset x", image + " --paths",
          image + " --find", image + " --bogus", image + " " + image, image + " --restore " + image,
          image + " --drives", std::string("--drives --find '*'"), image + " --label X"}) {
        ScanRun run = Scan(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
        // Every line on standard error ends in "\n" alone.
        EXPECT_FALSE(run.err.empty()) << args;
        EXPECT_EQ(run.err.back(), '\n') << args;
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << args;
    }
    // A restore folder that is a file is refused before the scan.
    ScanRun run = Scan(image + " --restore " + image);
    EXPECT_NE(run.err.find("not a folder"), std::string::npos) << run.err;
}

// An option given twice is refused before anything runs: the second value
// would silently replace the first (a restore into another folder than meant).
TEST(FennowayScan, AnOptionGivenTwiceIsAUsageError)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string image = Quote(FixturePath("fat_volumes/fat16.img"));
    const std::string dir = ScratchDir("scan_option_twice");
    const std::string a = Quote(dir + "/a"), b = Quote(dir + "/b");  // a restore folder or a log
    const struct Case {
        const char* option;
        std::string args;
    } cases[] = {
        {"--fs", image + " --fs FAT --fs NTFS"},
        {"--offset", image + " --offset 0 --offset 0"},
        {"--length", image + " --length 512 --length 1048576"},
        {"--find", image + " --find '*.TXT' --find '*'"},
        {"--restore", image + " --restore " + a + " --restore " + b},
        {"--paths", image + " --restore " + a + " --paths --paths"},
        {"--log", image + " --log " + a + " --log " + b},
        {"--drives", "--drives --drives"},
        {"--log", "--drives --log " + a + " --log " + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScanRun run = Scan(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("fennoway-scan: " + std::string(c.option) + " is given twice\nusage: ", 0), 0u)
            << run.err;
        // Nothing ran: no restore folder, no log.
        EXPECT_TRUE(fs::is_empty(dir));
        ScratchDir("scan_option_twice");
    }
}

TEST(FennowayScan, ARestoreFolderThatCannotBeMadeIsRefusedBeforeTheScan)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string image = Quote(FixturePath("fat_volumes/fat16.img"));
    const std::string dir = ScratchDir("scan_restore_folder");
    std::ofstream(dir + "/file").close();
    fs::create_symlink(dir + "/nowhere", dir + "/dangling");
    fs::create_symlink(dir + "/file", dir + "/to-file");
    struct Case {
        std::string folder, problem;
    };
    const Case cases[] = {
        {dir + "/file/out", dir + "/file is not a folder"},
        {dir + "/file/a/b", dir + "/file is not a folder"},
        {dir + "/to-file/out", dir + "/to-file is not a folder"},
        {dir + "/to-file", "not a folder"},
        {dir + "/dangling", "a symbolic link to a path that does not exist"},
        {dir + "/dangling/out", dir + "/dangling is a symbolic link to a path that does not exist"},
        {"", "an empty path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScanRun run = Scan(image + " --restore " + Quote(c.folder) + " --paths");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "fennoway-scan: --restore " + c.folder + ": " + c.problem + "\n");
    }
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));

    // Missing levels below folders, also through a symlink to a folder, are made.
    fs::create_symlink(dir, dir + "/to-dir");
    const std::string out = dir + "/to-dir/made/here";
    ScanRun run = Scan(image + " --restore " + Quote(out));
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::is_directory(dir + "/made/here"));
    EXPECT_FALSE(fs::is_empty(dir + "/made/here"));
}

TEST(FennowayScan, AnEmptyImageIsSaidToBeEmpty)
{
    const std::string image = ScratchDir("scan_empty_image") + "/empty.img";
    std::ofstream(image).close();
    for (const std::string& args : {std::string(""), std::string(" --offset 0"), std::string(" --fs FAT")}) {
        SCOPED_TRACE(args);
        ScanRun run = Scan(Quote(image) + args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "fennoway-scan: " + image + ": the image is empty\n");
    }
}

TEST(FennowayScanOutput, EscapesWhatWouldBreakALineOrAPath)
{
    struct Case {
        std::wstring name;
        std::string written;
    };
    const Case cases[] = {
        {L"plain name.txt", "plain name.txt"},
        {L"a/b", "a\\x2Fb"},
        {L"a\\b", "a\\x5Cb"},
        {L"tab\there", "tab\\x09here"},
        {L"line\nbreak\r", "line\\x0Abreak\\x0D"},
        {std::wstring(L"nul") + L'\0' + L"\x7f\x85", "nul\\x00\\x7F\\x85"},
        {L"Grüße 日本", "Grüße 日本"},
        {std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x", "\\u{D800}x"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeComponent(c.name), c.written) << c.written;
    EXPECT_EQ(JoinComponents({L"A", L"b/c", L"d"}), "A/b\\x2Fc/d");
}

TEST(FennowayScanOutput, StripsTheLineEndOfACodeText)
{
    EXPECT_EQ(WithoutLineEnd("Access is denied.\r\n"), "Access is denied.");
    EXPECT_EQ(WithoutLineEnd("two\n\n"), "two");
    EXPECT_EQ(WithoutLineEnd("as it is"), "as it is");
    EXPECT_EQ(WithoutLineEnd("\r\n"), "");
}

TEST(FennowayScan, LogWritesTheProgramsDiagnosticLog)
{
    REQUIRE_FIXTURE("fat_volumes");
    std::string log = ScratchDir("scan_log") + "/fennoway.log";
    ScanRun run = Scan(Quote(FixturePath("fat_volumes/fat16.img")) + " --log " + Quote(log));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(LastLine(run.out), "code 0");
    ASSERT_TRUE(fs::exists(log));
    std::string bytes = ReadFileText(log);
    std::wstring text = WideFromUtf16LE(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // The volume manager's line as it opens the disk, with its level.
    EXPECT_NE(text.find(L"dExt.DiskNumber = 0"), std::wstring::npos) << Utf8FromWide(text);
    EXPECT_NE(text.find(L"INF"), std::wstring::npos);

    // A log that cannot be created is refused.
    run = Scan(Quote(FixturePath("fat_volumes/fat16.img")) + " --log /nonexistent/dir/fennoway.log");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
}

TEST(FennowayScan, DrivesListsTheDriveTreeInItsOrder)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("mkntfs");
    FakeMachine m("scan_drives");
    // sda: FAT16 "PICS" and NTFS partitions (sda10 holds nothing); sdb a
    // whole-device FAT32 volume on USB.
    m.AddDisk("sda", 2048 + 32768 + 32768 + 2048);
    m.AddPartition("sda", "sda1", 2048, 32768);
    m.AddPartition("sda", "sda2", 34816, 32768);
    m.AddPartition("sda", "sda10", 67584, 2048);
    m.Run("mkfs.fat -F 16 -n PICS --offset=2048 " + m.Dev("sda") + " 16384");
    m.MakeNtfsAt("sda", 34816, 32768, "-L Data");
    m.AddDisk("sdb", 80000, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0");
    m.Run("mkfs.fat -F 32 " + m.Dev("sdb"));

    ScanRun run = RunShell("FENNOWAY_SCAN_INVENTORY_ROOT=" + Quote(m.m_root.string()) + " " +
                           std::string(FENNOWAY_SCAN_PATH) + " --drives");
    EXPECT_EQ(run.status, 0);
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(run.out);
    std::string text;
    while (std::getline(in, text))
        lines.push_back(SplitTabs(text));
    // Every record of the inventory, in its order, with the pane's type text
    // and the sizes in bytes.
    std::vector<DriveDescriptor_st> drives = DriveInventory(m.m_root.string()).ListDrives();
    ASSERT_EQ(lines.size(), 3u) << run.out;
    ASSERT_EQ(drives.size(), 3u);
    const char* names[] = {"sda1", "sda2", "sdb"};
    const char* labels[] = {"PICS", "Data", "Removable Disk"};
    const char* types[] = {"Local Disk", "Local Disk", "Removable Disk"};
    const char* systems[] = {"FAT", "NTFS", "FAT32"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const DriveDescriptor_st& d = drives[i];
        ASSERT_EQ(lines[i].size(), 8u);
        EXPECT_EQ(lines[i][0], "V");
        EXPECT_EQ(lines[i][1], names[i]);
        EXPECT_EQ(lines[i][2], labels[i]);
        EXPECT_EQ(lines[i][3], types[i]);
        EXPECT_EQ(lines[i][4], systems[i]);
        EXPECT_EQ(lines[i][5], std::to_string(d.ullTotalBytes - d.ullFreeBytes));
        EXPECT_EQ(lines[i][6], std::to_string(d.ullFreeBytes));
        EXPECT_EQ(lines[i][7], std::to_string(d.ullTotalBytes));
        EXPECT_NE(d.ullTotalBytes, 0u);
    }
    // A list that cannot be written fails the run.
    run = RunShell("FENNOWAY_SCAN_INVENTORY_ROOT=" + Quote(m.m_root.string()) + " " + std::string(FENNOWAY_SCAN_PATH) +
                   " --drives >/dev/full");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "fennoway-scan: cannot write the output: No space left on device\n");
}

namespace {

// A copy of the driver that another user may run wherever the build lies (one
// below a 0700 folder is out of their reach): in a folder of its own in /tmp,
// made by root and writable by root alone, which /tmp's sticky bit keeps
// others from renaming. The folder also holds what that user is to read, so
// no folder above the build or the scratch area is opened to them. Removed
// with the object.
class ProgramCopyForOthers {
public:
    explicit ProgramCopyForOthers(const std::string& program)
    {
        char folder[] = "/tmp/fennoway-scan-XXXXXX";  // made 0700: nobody else can enter while it is filled
        if (!::mkdtemp(folder))
            return;
        m_folder = folder;
        const std::string copy = m_folder + "/fennoway-scan";
        std::error_code ec;
        if (fs::copy_file(program, copy, ec) && ::chmod(copy.c_str(), 0755) == 0 &&
            ::chmod(m_folder.c_str(), 0711) == 0)
            m_path = copy;
    }
    ~ProgramCopyForOthers()
    {
        std::error_code ec;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ec);
    }
    ProgramCopyForOthers(const ProgramCopyForOthers&) = delete;
    ProgramCopyForOthers& operator=(const ProgramCopyForOthers&) = delete;
    // Empty when the copy could not be made.
    const std::string& Path() const { return m_path; }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder, m_path;
};

// The start of a command run as the user nobody, without our groups.
const std::string kAsNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

}  // namespace

TEST(FennowayScan, DrivesSaysWhenNoDiskCouldBeOpenedForWantOfRoot)
{
    REQUIRE_TOOL("mkfs.fat");
    REQUIRE_TOOL("setpriv");
    REQUIRE_ROOT("runs the driver as another user");
    const ProgramCopyForOthers program(FENNOWAY_SCAN_PATH);
    ASSERT_FALSE(program.Path().empty());
    FakeMachine m(FakeMachine::InFolder{fs::path(program.Folder()) / "machine"});
    m.AddDisk("sdb", 80000, "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0");
    m.Run("mkfs.fat -F 32 " + m.Dev("sdb"));
    ASSERT_EQ(::chmod(m.Dev("sdb").c_str(), 0600), 0);
    // The machine's own folders must let the other user read them; the folder
    // holding them only lets them through.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(m.m_root))
        if (e.is_directory() && !e.is_symlink())
            fs::permissions(e.path(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    fs::permissions(m.m_root, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    const std::string command =
        "FENNOWAY_SCAN_INVENTORY_ROOT=" + Quote(m.m_root.string()) + " " + Quote(program.Path()) + " --drives";
    ScanRun asRoot = RunShell(command);
    EXPECT_EQ(asRoot.status, 0);
    EXPECT_EQ(asRoot.out.rfind("V\tsdb\t", 0), 0u) << asRoot.out;
    EXPECT_EQ(asRoot.err, "") << "root reads the disk: nothing to say";

    ScanRun asNobody = RunShell(kAsNobody + "env " + command);
    EXPECT_EQ(asNobody.status, 0) << asNobody.err;
    EXPECT_EQ(asNobody.out, "");
    // The driver's own advice, one line: its listing needs no display, so
    // none of the window's ways to hand root a display.
    EXPECT_EQ(asNobody.err, "fennoway-scan: no disk could be opened for reading (permission denied). Reading disks "
                            "needs root: run `" + program.Path() + " --drives` as root\n");
}

TEST(FennowayScan, RunsItsJobsWithoutTheProgressWindowsPauses)
{
    REQUIRE_TOOL("strace");
    REQUIRE_FIXTURE("fat_volumes");
    std::string dir = ScratchDir("scan_pauses");
    std::string trace = dir + "/trace";
    // Scan, search, fill and restore: four jobs, none of which sleeps.
    ScanRun run = RunShell(NoLeakCheckUnderTrace() + " strace -f -qq -e trace=nanosleep,clock_nanosleep -o " + Quote(trace) + " " +
                           std::string(FENNOWAY_SCAN_PATH) + " " + Quote(FixturePath("fat_volumes/fat16.img")) +
                           " --find '*.txt' --restore " + Quote(dir + "/out"));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Files processed"), std::string::npos);
    EXPECT_EQ(ReadFileText(trace), "");
}

// The worker's messages (a result row, a stop check) are answered on its own
// thread: pinned to one processor, where a message answered by the main
// thread hands the processor over (a sched_yield, or a futex wake of the
// thread that waits), a search and its fill take a few hand-overs in all.
TEST(FennowayScan, FillsItsResultsWithoutAThreadSwitchPerRow)
{
    REQUIRE_TOOL("strace");
    REQUIRE_TOOL("taskset");
    REQUIRE_FIXTURE("fat_deep");
    std::string trace = ScratchDir("scan_switches") + "/trace";
    ScanRun run = RunShell(NoLeakCheckUnderTrace() + " strace -f -qq -e trace=futex,sched_yield -o " + Quote(trace) +
                           " taskset -c \"$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')\" " +
                           std::string(FENNOWAY_SCAN_PATH) + " " + Quote(FixturePath("fat_deep/deep16.img")) +
                           " --find '*'");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::size_t rows = Lines(run.out, 'R').size();
    ASSERT_GE(rows, 300u);
    std::istringstream in(ReadFileText(trace));
    std::string line;
    std::size_t handOvers = 0;
    while (std::getline(in, line))
        handOvers += line.find("sched_yield(") != std::string::npos || line.find("FUTEX_WAKE") != std::string::npos;
    EXPECT_LT(handOvers, rows / 4) << "thread hand-overs for " << rows << " results";
}

TEST(FennowayScan, WritesItsOutputInLargeWrites)
{
    REQUIRE_TOOL("strace");
    REQUIRE_FIXTURE("fat_corrupt");
    std::string trace = ScratchDir("scan_writes") + "/trace";
    ScanRun run = RunShell(NoLeakCheckUnderTrace() + " strace -f -qq -e trace=write -o " + Quote(trace) + " " + std::string(FENNOWAY_SCAN_PATH) +
                           " " + Quote(FixturePath("fat_corrupt/intact16.img")));
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(run.out.size(), 4096u);  // more than a stdio buffer of a page
    // One write per 64 KiB of output, and one for the rest.
    std::istringstream in(ReadFileText(trace));
    std::string line;
    std::size_t writes = 0;
    while (std::getline(in, line))
        writes += line.find("write(1,") != std::string::npos;
    EXPECT_EQ(writes, run.out.size() / ScanOutput::kFlushAt + 1);
}

namespace {

// Starts `argv` with standard output and error into `outFile` (standard
// output into `stdoutFd` instead when given); its process id.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outFile, int stdoutFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_addopen(&actions, 2, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The child of `parent` that runs fennoway-scan (strace also starts short-lived
// children of its own to try the kernel's features).
pid_t ScanChildOf(pid_t parent)
{
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    while (in >> child) {
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
        if (name == "fennoway-scan")
            return child;
    }
    return -1;
}

// Whether `signal` is still pending for process `pid`, for its main thread
// (SigPnd) or the process as a whole (ShdPnd).
bool SignalPending(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit)
                return true;
    return false;
}

bool HasRegularFile(const std::string& dir)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            return true;
    return false;
}

}  // namespace

TEST(FennowayScan, AStopSignalEndsTheRestoreAfterItsCurrentFile)
{
    REQUIRE_TOOL("strace");
    REQUIRE_FIXTURE("fat_corrupt");
    // A deleted folder of deleted files. Every write is held back 100 ms by
    // strace, so the restore is still near its first file when the signal
    // comes and far from its last.
    const std::string image = FixturePath("fat_corrupt/intact16.img");
    ScanRun all = Scan(Quote(image));
    const std::size_t files = Lines(all.out, 'F').size();
    ASSERT_GE(files, 100u);
    const std::string original = ScratchDir("scan_signal_original");
    ASSERT_EQ(Scan(Quote(image) + " --restore " + Quote(original) + " --paths").status, 0);

    struct Case {
        int signal;
        int signals;  // sent one after another
    };
    for (const Case& c : {Case{SIGINT, 1}, Case{SIGTERM, 1}, Case{SIGINT, 2}}) {
        SCOPED_TRACE(std::to_string(c.signal) + " x" + std::to_string(c.signals));
        const std::string dir = ScratchDir("scan_signal");
        const std::string out = dir + "/out";
        fs::create_directory(out);
        pid_t tracer = Spawn({"env", NoLeakCheckUnderTrace(), "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                              "inject=write:delay_exit=100000", FENNOWAY_SCAN_PATH, image, "--restore", out, "--paths"},
                             dir + "/output");
        ASSERT_GT(tracer, 0);
        bool started = false;
        for (int i = 0; i < 60000 && !started; ++i) {
            started = HasRegularFile(out);
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(started);
        pid_t scan = ScanChildOf(tracer);
        ASSERT_GT(scan, 0);
        for (int i = 0; i < c.signals; ++i) {
            // Signals of one kind do not queue: the first must have been
            // taken before the second is sent, or the two count as one.
            for (int wait = 0; i > 0 && wait < 60000 && SignalPending(scan, c.signal); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::kill(scan, c.signal);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
        const std::string output = ReadFileText(dir + "/output");
        if (c.signals == 2) {
            // The second signal ends the program at once.
            EXPECT_TRUE(WIFSIGNALED(status)) << output;
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 130) << output;
        // The report of what was tried, its stopped line ending in CR LF as
        // its other lines do, then the scan's code, then the stop on standard
        // error: in this order, the last two ending in "\n" alone.
        const std::size_t report = output.find("Files processed: ");
        ASSERT_NE(report, std::string::npos) << output;
        const int processed = std::stoi(output.substr(report + 17));
        EXPECT_GE(processed, 1);
        EXPECT_LT(static_cast<std::size_t>(processed), files);
        EXPECT_NE(output.find("\r\nThe restore was stopped; checked files not tried: " +
                              std::to_string(files - processed) + "\r\ncode 0\nfennoway-scan: stopped\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.substr(output.size() - 24), "\nfennoway-scan: stopped\n");
        // Every file it wrote is whole.
        std::size_t written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file())
                continue;
            ++written;
            std::string relative = fs::relative(entry.path(), out).string();
            EXPECT_EQ(ReadFileText(entry.path().string()), ReadFileText(original + "/" + relative)) << relative;
        }
        EXPECT_EQ(written, static_cast<std::size_t>(processed));
    }
}

namespace {

// Waits, sleeping, until `pid` has ended; its wait status, or nothing when it
// has not ended within a generous time.
std::optional<int> EndOf(pid_t pid)
{
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace

// A stop comes while a read of a disk that does not answer waits (its reads
// held until a file is removed): the probe of the volume and the drive
// listing answer the first signal at once; during a job, which stops only
// once its read returns, the second signal ends the program at once. Each run
// must end while the read is still held.
TEST(FennowayScan, AStopIsAnsweredWhileAReadWaits)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_FIXTURE("damaged_volumes");
    enum class End {
        Stopped,           // as a stopped run ends: status 130, "stopped"
        Killed,            // by the signal, as the second one ends the program
        StoppedOrKilled,   // the first already ends it: the second may come as it ends
    };
    const std::string fat16 = FixturePath("fat_volumes/fat16.img");
    // A sector 5 MiB into the data of the deleted BIG.BIN (6 MiB): the probe
    // does not read there, the restore does.
    const std::string big = Damaged("fat16-big.img");
    const std::uint64_t bigData = DamagedNumber("fat16-big.bigpos") + (5 << 20);
    enum Run {
        Probe,
        Restore,
        Drives,         // the image as a drive of a fake machine
        DrivesIgnored,  // the same, started with the signals ignored (as a script's `&` ignores SIGINT)
    };
    const struct Case {
        const char* what;
        std::string image;
        std::vector<FaultyImage::Range> held;  // none: every read
        Run run;
        int signal;
        int signals;
        End end;
    } cases[] = {
        {"the probe, SIGINT", fat16, {}, Probe, SIGINT, 1, End::Stopped},
        {"the probe, SIGTERM", fat16, {}, Probe, SIGTERM, 1, End::Stopped},
        {"the probe, two SIGINTs", fat16, {}, Probe, SIGINT, 2, End::StoppedOrKilled},
        {"--drives, SIGINT", fat16, {}, Drives, SIGINT, 1, End::Stopped},
        {"--drives, SIGTERM", fat16, {}, Drives, SIGTERM, 1, End::Stopped},
        {"--drives started with SIGINT ignored", fat16, {}, DrivesIgnored, SIGINT, 1, End::Stopped},
        // A job stops only once its read returns; the second signal does not
        // wait for that.
        {"the restore, two SIGINTs", big, {{bigData, 512}}, Restore, SIGINT, 2, End::Killed},
        {"the restore, two SIGTERMs", big, {{bigData, 512}}, Restore, SIGTERM, 2, End::Killed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = ScratchDir("scan_stop_waiting");
        const std::string hold = dir + "/hold";
        std::ofstream(hold).close();
        FaultyImage disk(c.image, {}, "scan_stop_waiting_fs", hold, c.held);
        REQUIRE_MOUNTED(disk);
        std::vector<std::string> argv = {FENNOWAY_SCAN_PATH, disk.File(), "--fs", "FAT"};
        if (c.run == Restore)
            argv.insert(argv.end(), {"--restore", dir + "/out"});
        std::optional<FakeMachine> machine;
        if (c.run == Drives || c.run == DrivesIgnored) {
            machine.emplace("scan_stop_waiting_machine");
            machine->AddDisk("sdq", fs::file_size(c.image) / 512);
            fs::remove(machine->Dev("sdq"));
            fs::create_symlink(disk.File(), machine->Dev("sdq"));
            argv = {"env", "FENNOWAY_SCAN_INVENTORY_ROOT=" + machine->m_root.string(), FENNOWAY_SCAN_PATH, "--drives"};
            if (c.run == DrivesIgnored)
                argv.insert(argv.begin(), {"sh", "-c", "trap '' INT TERM; exec \"$@\"", "sh"});
        }
        const pid_t scan = Spawn(argv, dir + "/output");
        ASSERT_GT(scan, 0);
        bool waiting = false;
        for (int i = 0; i < 6000 && !(waiting = disk.HoldWaiting()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(waiting) << ReadFileText(dir + "/output");
        for (int i = 0; i < c.signals; ++i) {
            // Signals of one kind do not queue: the first must have been
            // taken before the second is sent.
            for (int wait = 0; i > 0 && wait < 6000 && SignalPending(scan, c.signal); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(scan, c.signal);
        }
        std::optional<int> status = EndOf(scan);
        if (!status) {
            ADD_FAILURE() << "it did not end while the read waited";
            fs::remove(hold);
            int late = 0;
            ::waitpid(scan, &late, 0);
            continue;
        }
        const std::string output = ReadFileText(dir + "/output");
        const bool stopped = WIFEXITED(*status) && WEXITSTATUS(*status) == 130 &&
                             output == "fennoway-scan: stopped\n";
        const bool killed = WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal;
        if (c.end == End::Stopped)
            EXPECT_TRUE(stopped) << *status << " " << output;
        else if (c.end == End::Killed)
            EXPECT_TRUE(killed) << *status << " " << output;
        else
            EXPECT_TRUE(stopped || killed) << *status << " " << output;
    }
}

TEST(FennowayScan, OutputThatCannotBeWrittenFailsTheRun)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_FIXTURE("fat_corrupt");
    const std::string image = Quote(FixturePath("fat_volumes/fat16.img"));
    const std::string full = "fennoway-scan: cannot write the output: No space left on device\n";
    // Nothing reaches a full disk: the run ends with the failure, and no
    // job starts after the listing failed, so no restore folder is made.
    const std::string dir = ScratchDir("scan_output_full");
    for (const std::string& args : {image, image + " --find '*.txt'", image + " --restore " + Quote(dir + "/out"),
                                    image + " --find '*' --restore " + Quote(dir + "/out") + " --paths"}) {
        SCOPED_TRACE(args);
        ScanRun run = RunShell(std::string(FENNOWAY_SCAN_PATH) + " " + args + " >/dev/full");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, full);
        EXPECT_FALSE(fs::exists(dir + "/out"));
    }

    // A listing cut short part way: what was written is the listing's start,
    // without its code line.
    const std::string corrupt = Quote(FixturePath("fat_corrupt/intact16.img"));
    const std::string listing = Scan(corrupt).out;
    ASSERT_GT(listing.size(), 4096u);
    const std::string file = dir + "/listing";
    ScanRun run;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        run = RunShell(std::string(FENNOWAY_SCAN_PATH) + " " + corrupt + " >" + Quote(file));
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "fennoway-scan: cannot write the output: " + std::string(std::strerror(EFBIG)) + "\n");
    EXPECT_EQ(ReadFileText(file), listing.substr(0, 4096));
}

TEST(FennowayScan, AClosedStandardOutputIsAWriteFailureNotTheNextFileOpened)
{
    REQUIRE_FIXTURE("fat_volumes");
    // Started with standard output closed, the log would take its number
    // and receive the listing, and the run would end as a success.
    const std::string dir = ScratchDir("scan_output_closed");
    const std::string log = dir + "/fennoway.log";
    ScanRun run = RunShell(std::string(FENNOWAY_SCAN_PATH) + " " + Quote(FixturePath("fat_volumes/fat16.img")) +
                           " --log " + Quote(log) + " --restore " + Quote(dir + "/out") + " >&-");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "fennoway-scan: cannot write the output: " + std::string(std::strerror(EBADF)) + "\n");
    const std::string logText = ReadFileText(log);
    EXPECT_EQ(logText.find("\nF\t"), std::string::npos) << "the listing went into the log";
    EXPECT_EQ(logText.find("code 0"), std::string::npos) << "the listing went into the log";
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(FennowayScan, AReaderThatHasGoneEndsTheRunQuietlyBySigpipe)
{
    REQUIRE_FIXTURE("fat_volumes");
    // `fennoway-scan IMAGE | head` once head has read its lines: the run ends
    // at the first write that finds the pipe closed, as any program in a
    // pipeline does, without a word and before the restore.
    const std::string dir = ScratchDir("scan_output_pipe");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    pid_t pid = Spawn({FENNOWAY_SCAN_PATH, FixturePath("fat_volumes/fat16.img"), "--restore", dir + "/out"},
                      dir + "/err", fds[1]);
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFileText(dir + "/err");
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    EXPECT_EQ(ReadFileText(dir + "/err"), "");
    EXPECT_FALSE(fs::exists(dir + "/out"));
}

TEST(FennowayScan, RunningOutOfMemoryEndsWithTheMemoryCode)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit and AddressSanitizer's shadow memory do not mix";
#endif
    REQUIRE_FIXTURE("fat_volumes");
    // Limits from the least the program loads with up to 6 MiB more: with
    // 8 MiB thread stacks the worker cannot even be started there, so the
    // driver's own thread is the one that runs short. At each limit the run
    // ends by itself, with the memory code's text, or with the scan done;
    // never by an uncaught exception.
    auto limited = [](std::size_t kib, const std::string& args) {
        return RunShell("ulimit -s 8192; ulimit -v " + std::to_string(kib) + "; exec " +
                        std::string(FENNOWAY_SCAN_PATH) + " " + args);
    };
    std::size_t least = 1024;
    while (least < 256 * 1024 && limited(least, "").status != 2)
        least += 256;
    ASSERT_LT(least, 256u * 1024) << "the program does not load under any limit tried";
    const std::string memoryText = Utf8FromWide(Win32ErrorText(ERROR_NOT_ENOUGH_MEMORY));
    const std::string args = Quote(FixturePath("fat_volumes/fat32.img")) + " --fs FAT32 --find '*' --restore ";
    bool ranShort = false;
    for (std::size_t kib = least; kib <= least + 6 * 1024; kib += 256) {
        SCOPED_TRACE(kib);
        const std::string out = ScratchDir("scan_memory");
        ScanRun run = limited(kib, args + Quote(out));
        ASSERT_TRUE(run.status == 0 || run.status == 2) << run.status << " " << run.err;
        if (run.status == 2) {
            EXPECT_EQ(run.err, memoryText.substr(0, memoryText.size() - 2) + "\n");
            ranShort = true;
        } else {
            EXPECT_EQ(LastLine(run.out), "code 0");
        }
    }
    EXPECT_TRUE(ranShort);
}

TEST(FennowayScan, RefusesToRestoreOntoTheScannedVolume)
{
    // The scanned image mounted read-write through ntfs-3g: a restore there
    // would overwrite the deleted data as it goes.
    const std::string dir = ScratchDir("scan_restore_onto_image");
    NtfsMount mount(dir + "/vol.img", dir + "/mnt");
    REQUIRE_FUSE_MOUNT(mount);
    ScanRun run = Scan(Quote(dir + "/vol.img") + " --restore " + Quote(dir + "/mnt/out") + " --paths");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "") << "refused before the scan";
    EXPECT_FALSE(std::filesystem::exists(dir + "/mnt/out"));
    std::string err = Scan(Quote(dir + "/vol.img") + " --restore " + Quote(dir + "/mnt/out")).err;
    EXPECT_NE(err.find("lies on the volume being scanned"), std::string::npos) << err;
}

TEST(FennowayScan, RefusesToRestoreOrLogOntoAFuseMountOfTheScannedImage)
{
    // fusefat's mount names no image: only what its server holds open tells
    // that writing there writes into the scanned image.
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = ScratchDir("scan_onto_fusefat");
    const std::string image = dir + "/vol.img";
    fs::copy_file(FixturePath("fat_volumes/fat16.img"), image);
    FuseMount fat("fusefat -o rw+", image, dir + "/fat");
    REQUIRE_FUSE_MOUNT(fat);
    LoopDevice loop(image);
    REQUIRE_LOOP_DEVICE(loop);
    const std::string before = ReadFileText(image);
    const std::string moved = dir + "/moved.img";
    const struct {
        std::string args;
        const char* why;
    } cases[] = {
        {Quote(image) + " --restore " + Quote(dir + "/fat/out"), "a restore into the served image"},
        {Quote(loop.Device()) + " --restore " + Quote(dir + "/fat/out"), "a read-only loop of it scanned"},
        {Quote(image) + " --log " + Quote(dir + "/fat/fennoway.log"), "the log"},
        {Quote(image) + " --log " + Quote(image), "the log in place of the image"},
        {Quote(loop.Device()) + " --log " + Quote(image), "the log in place of the scanned loop's file"},
        {Quote(moved) + " --restore " + Quote(dir + "/fat/out"), "the image renamed after it was mounted"},
    };
    for (const auto& c : cases) {
        if (c.args.starts_with(Quote(moved)))
            fs::rename(image, moved);
        ScanRun run = Scan(c.args);
        EXPECT_EQ(run.status, 2) << c.why;
        EXPECT_EQ(run.out, "") << c.why << ": refused before the scan";
        EXPECT_NE(run.err.find("lies on the volume being scanned"), std::string::npos) << c.why << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(dir + "/fat/out"));
    EXPECT_FALSE(fs::exists(dir + "/fat/fennoway.log"));
    EXPECT_TRUE(ReadFileText(moved) == before) << "the image is as it was";

    // Beside the image, on the volume that holds it, both are written.
    ScanRun run = Scan(Quote(moved) + " --restore " + Quote(dir + "/out") + " --log " + Quote(dir + "/fennoway.log"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), "code 0");
    EXPECT_TRUE(fs::exists(dir + "/fennoway.log"));
    EXPECT_FALSE(fs::is_empty(dir + "/out"));
}

// ntfs-3g's mount still names the path the image had: only the files its
// server holds open tell the renamed image. Another user may not look into
// them (a root-made mount, as one of a set-user-ID ntfs-3g): the mount, whose
// server cannot be looked into, is refused to them all the same.
TEST(FennowayScan, RefusesToRestoreOrLogOntoAnNtfs3gMountOfTheRenamedImage)
{
    REQUIRE_FIXTURE("ntfs_volumes");
    REQUIRE_TOOL("setpriv");
    REQUIRE_TOOL("unshare");
    REQUIRE_ROOT("mounts the image and runs the driver as root and as another user");
    // The image and the mount beside the driver's copy, within that user's reach.
    const ProgramCopyForOthers program(FENNOWAY_SCAN_PATH);
    ASSERT_FALSE(program.Path().empty());
    const std::string dir = program.Folder();
    fs::copy_file(FixturePath("ntfs_volumes/vol_s512_c4096.img"), dir + "/vol.img");
    ASSERT_EQ(::chmod((dir + "/vol.img").c_str(), 0644), 0);
    FuseMount ntfs("ntfs-3g -o allow_other", dir + "/vol.img", dir + "/mnt");
    REQUIRE_FUSE_MOUNT(ntfs);
    fs::rename(dir + "/vol.img", dir + "/moved.img");
    const std::string before = ReadFileText(dir + "/moved.img");
    // Also where the server is out of sight: /proc hides other users'
    // processes (hidepid=2), or the driver runs in a user and PID namespace
    // of its own.
    const std::string asNobodyHidden = "unshare -m --propagation private sh -c 'mount -t proc -o hidepid=2 proc /proc"
                                       " && exec " + kAsNobody + "\"$@\"' sh ";
    const std::string asNobodyAlone = kAsNobody + "unshare -Urpf --mount-proc ";
    for (const std::string& user : {std::string(), kAsNobody, asNobodyHidden, asNobodyAlone}) {
        for (const std::string& args : {" --restore " + Quote(dir + "/mnt/out"), " --log " + Quote(dir + "/mnt/log")}) {
            SCOPED_TRACE(user + args);
            ScanRun run = RunShell(user + Quote(program.Path()) + " " + Quote(dir + "/moved.img") + args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("lies on the volume being scanned"), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir + "/mnt/out"));
    EXPECT_FALSE(fs::exists(dir + "/mnt/log"));
    EXPECT_TRUE(ReadFileText(dir + "/moved.img") == before) << "the image is as it was";

    // A folder beside the image, on no FUSE mount, takes that user's restore.
    ASSERT_TRUE(fs::create_directory(dir + "/beside"));
    ASSERT_EQ(::chown((dir + "/beside").c_str(), 65534, 65534), 0);
    ScanRun run = RunShell(kAsNobody + Quote(program.Path()) + " " + Quote(dir + "/moved.img") + " --restore " +
                           Quote(dir + "/beside/out"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), "code 0");
    EXPECT_FALSE(fs::is_empty(dir + "/beside/out"));
}

// Every route onto the scanned image is refused before the scan (status 2),
// and the scanned bytes stay as they were; the mounts beside them that share
// no byte take the restore.
TEST(FennowayScan, RefusesEveryRouteOntoTheScannedImage)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_TOOL("bindfs");
    REQUIRE_TOOL("unshare");
    REQUIRE_TOOL("mkfs.btrfs");
    REQUIRE_TOOL("setpriv");
    const GuardRoutes routes(ScratchDir("scan_guard_routes"), FixturePath("fat_volumes/fat16.img"));
    REQUIRE_FUSE_MOUNT(routes);
    ::sync();
    std::vector<std::string> before;
    for (const GuardRoutes::Route& route : routes.Routes())
        before.push_back(GuardRoutes::ScannedBytes(route));
    // The refused first: the others' restores write beside the scanned bytes.
    for (bool refused : {true, false}) {
        for (const GuardRoutes::Route& route : routes.Routes()) {
            if (route.onScanned != refused)
                continue;
            SCOPED_TRACE(route.why);
            std::string args = Quote(route.Scanned());
            if (route.offset != 0 || route.length != 0)
                args += " --offset " + std::to_string(route.offset) + " --length " + std::to_string(route.length);
            args += (route.path.ends_with(".log") ? " --log " : " --restore ") + Quote(route.path);
            ScanRun run = RunShell(route.under + FENNOWAY_SCAN_PATH + " " + args);
            if (refused) {
                EXPECT_EQ(run.status, 2) << run.out;
                EXPECT_EQ(run.out, "") << "refused before the scan";
                EXPECT_NE(run.err.find("lies on the volume being scanned"), std::string::npos) << run.err;
                EXPECT_FALSE(fs::exists(route.path));
            } else {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(LastLine(run.out), "code 0");
                if (route.path.ends_with(".log")) {
                    EXPECT_TRUE(fs::exists(route.path)) << "the log is written";
                    continue;
                }
                // (A destination may refuse a name of its own accord, as fusefat does some.)
                EXPECT_NE(run.out.find("Files processed: "), std::string::npos) << run.out;
                EXPECT_EQ(run.out.find("Succeeded: 0\r\n"), std::string::npos) << run.out;
            }
        }
    }
    ::sync();
    for (std::size_t i = 0; i < routes.Routes().size(); ++i)
        EXPECT_TRUE(GuardRoutes::ScannedBytes(routes.Routes()[i]) == before[i]) << routes.Routes()[i].why;
}

// A mount of the scanned image on a folder below the restore folder, named
// as a folder of the volume: the restore folder itself lies elsewhere, and
// the restore judges each folder it writes in as it opens it. The files of
// that folder are not restored, and the image stays as it was.
TEST(FennowayScan, ARestoreJudgesEachFolderItWritesIn)
{
    REQUIRE_FIXTURE("fat_volumes");
    const std::string dir = ScratchDir("scan_guard_below");
    const std::string image = dir + "/vol.img";
    fs::copy_file(FixturePath("fat_volumes/fat16.img"), image);
    MountStack mounts;
    mounts.Mount("fusefat -o rw+ '" + image + "' '" + dir + "/out/DATA'", dir + "/out/DATA");
    REQUIRE_FUSE_MOUNT(mounts);
    const std::string before = ReadFileText(image);
    ScanRun run = Scan(Quote(image) + " --restore " + Quote(dir + "/out") + " --paths");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), "code 0");
    EXPECT_NE(run.out.find("_OWER.TXT NOT RESTORED: The folder lies on the volume being recovered.\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Succeeded: 9\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileText(dir + "/out/_EPORT.TXT"), ReadFileText(FixturePath("fat_volumes/orig/fat16-report")));
    ::sync();
    EXPECT_TRUE(ReadFileText(image) == before) << "the image is as it was";
}

// A destination that fails a write (EIO, or EFBIG past a file-size limit with
// SIGXFSZ at its default), a close or a creation, or turns read-only during
// the restore: each file that fails says the write failed and keeps what was
// written, the next file is tried and the report is printed. The volume being
// recovered is never said to be unreadable.
TEST(FennowayScan, ADestinationThatFailsIsReportedAsTheWriteThatFailed)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_TOOL("prlimit");
    const std::string image = FixturePath("fat_volumes/fat16.img");
    const std::string report = ReadFileText(FixturePath("fat_volumes/orig/fat16-report"));
    const struct {
        const char* mode;  // faulty_destination_fs's, or null: a plain folder
        const char* limit;  // prlimit's option, or null
        const char* line;   // a line of the report
        int succeeded;
        std::size_t kept;  // bytes of _EPORT.TXT (10,000) that stay
    } cases[] = {
        {"write-eio:4096", nullptr, "_EPORT.TXT NOT RESTORED: The output could not be written.", 5, 4096},
        {"close-eio", nullptr, "_EPORT.TXT NOT RESTORED: The output could not be written.", 0, 10000},
        // The restore folder cannot be made: every file fails with it.
        {"create-eio", nullptr, "_EPORT.TXT NOT RESTORED: The output could not be written.", 0, 0},
        {"readonly-after:3", nullptr, "Some Notes.txt NOT RESTORED: The media is write protected.", 3, 10000},
        {nullptr, "--fsize=4096", "_EPORT.TXT NOT RESTORED: There is not enough space on the destination.", 5, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode ? c.mode : c.limit);
        std::unique_ptr<FaultyDestination> dest;
        std::string folder = ScratchDir("scan_failing_destination"), written = folder;
        if (c.mode) {
            dest = std::make_unique<FaultyDestination>(c.mode);
            REQUIRE_MOUNTED(*dest);
            folder = dest->Point();
            written = dest->Backing();
        }
        // SIGXFSZ at its default, whatever this process has made of it.
        const std::string limit = c.limit ? "prlimit " + std::string(c.limit) + " -- " : "";
        ScanRun run = RunShell("env --default-signal=XFSZ " + limit + FENNOWAY_SCAN_PATH + " " + Quote(image) +
                               " --restore " + Quote(folder + "/out"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(LastLine(run.out), "code 0");
        EXPECT_NE(run.out.find(std::string(c.line) + "\r\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Files processed: 11\r\nSucceeded: " + std::to_string(c.succeeded) + "\r\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("The volume could not be read."), std::string::npos) << run.out;
        EXPECT_EQ(ReadFileText(written + "/out/_EPORT.TXT"), report.substr(0, c.kept));
    }
}

// As another user (scanning an image file), restoring below a folder that
// user may only pass through (mode 0711): the levels passed through are not
// opened for reading.
TEST(FennowayScan, ARestoreBelowAFolderThatMayOnlyBePassedThroughWorksForAnotherUser)
{
    REQUIRE_FIXTURE("fat_volumes");
    REQUIRE_TOOL("setpriv");
    REQUIRE_ROOT("runs the driver as another user");
    const ProgramCopyForOthers program(FENNOWAY_SCAN_PATH);
    ASSERT_FALSE(program.Path().empty());
    // The copy's folder is the one the user may only pass (0711); in it an
    // image they may read and a folder they may write in.
    const std::string image = program.Folder() + "/vol.img";
    fs::copy_file(FixturePath("fat_volumes/fat16.img"), image);
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    const std::string open = program.Folder() + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ScanRun run = RunShell(kAsNobody + Quote(program.Path()) + " " +
                           Quote(image) + " --restore " + Quote(open + "/out") + " --paths");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), "code 0");
    EXPECT_EQ(run.out.find("Access was denied"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Succeeded: 10\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileText(open + "/out/_EPORT.TXT"), ReadFileText(FixturePath("fat_volumes/orig/fat16-report")));
}
