// fennoway-scan: scans one volume of an image or device without a display,
// through the same worker, jobs and volume manager as the program, and
// prints what it found, what a search found and the restore report; or
// prints the drive list as the drive tree shows it.
//
// The command line is described in scan_options.h.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/destination_guard.h"
#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/logger.h"
#include "engine/memory_views.h"
#include "engine/recovery_thread.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "platform/standard_streams.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "tools/driver_window.h"
#include "tools/scan_options.h"
#include "tools/scan_output.h"
#include "tools/stop_signals.h"
#include "ui/model/pane_texts.h"

namespace {

// A code's text without its line break; the number when there is no text.
std::string CodeText(DWORD code)
{
    std::string text(WithoutLineEnd(Utf8FromWide(Win32ErrorText(code))));
    return text.empty() ? "error code " + std::to_string(code) : text;
}

// Empty when `path` is a regular file or a block device (or cannot be
// examined: opening it then says why); else what it is instead.
std::string NotScannable(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return std::string();
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                                              : "not a file";
    return std::string(kind) + "; only regular files and block devices can be scanned";
}

// Empty when the restore can make `folder`: every level that exists is a
// folder (symlinks followed, as the restore follows them), and the first
// missing level can be created. Else why not.
std::string RestoreFolderProblem(const std::string& folder)
{
    if (folder.empty())
        return "an empty path";
    std::string level;
    std::size_t pos = 0;
    while (pos < folder.size()) {
        std::size_t end = folder.find('/', pos);
        if (end == std::string::npos)
            end = folder.size();
        level = folder.substr(0, std::max<std::size_t>(end, 1));
        pos = end + 1;
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return level == folder ? "not a folder" : level + " is not a folder";
            continue;
        }
        const int err = errno;
        // A symlink to nothing cannot be made into a folder.
        if (err == ENOENT && ::lstat(level.c_str(), &st) == 0)
            return (level == folder ? "" : level + " is ") + "a symbolic link to a path that does not exist";
        if (err == ENOENT)
            return std::string();  // this level and those below it are created
        return level + ": " + std::strerror(err);
    }
    return std::string();
}

// The program's diagnostic log for the length of the run; the volume manager
// (which writes to it) is released first. A thread left waiting on a disk
// after a stop may still write to it when the disk answers: the logger then
// stays, without its file, until the process ends.
class DriverLog {
public:
    DriverLog() = default;
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;
    ~DriverLog()
    {
        if (ThreadsLeftRunning() == 0) {
            ReleaseEngineObjects();
            return;
        }
        ReleaseVolumeManager();
        if (g_pLogger)
            g_pLogger->Close();
    }
    // The log the program's "-l -p FILE" writes; 0 or the code of the failure.
    DWORD Open(const std::string& path) { return OpenProgramLog(path); }
};

// Writes the found entries as the folder tree and the file list show them:
// below the root, a folder's line, then its files, then its subfolders, depth
// first. Files are checked for a restore when `checkFiles`; `postOrder` gets
// every folder after everything below it; `folderPaths` (when given) the
// escaped path of every folder, the root's being empty.
void ListTree(CVolumeManager& manager, MemoryFolderTree& tree, ScanOutput& out, bool checkFiles,
              std::vector<MemoryFolderTree::Item>& postOrder,
              std::unordered_map<const DisplayEntry*, std::string>* folderPaths)
{
    manager.PopulateFolderTree(tree);
    if (tree.m_top.empty())
        return;
    struct Frame {
        MemoryFolderTree::Item item;
        std::string path;  // escaped, '/' between names; empty for the root
        bool root;
        bool expanded;
    };
    std::vector<Frame> stack{Frame{tree.m_top.front(), {}, true, false}};
    MemoryFileList files;  // in details view: its rows carry the name and date texts
    while (!stack.empty() && out.WriteError() == 0) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.expanded) {
            postOrder.push_back(frame.item);
            continue;
        }
        DisplayEntry* folder = tree.GetItemData(frame.item);
        if (!frame.root)
            out.Text("D\t").Text(frame.path).EndLine();
        if (folderPaths)
            (*folderPaths)[folder] = frame.path;
        manager.FillFileList(&files, folder);
        for (const MemoryFileList::Row& row : files.m_rows) {
            out.Append([&](std::string& buffer) { AppendFileLine(buffer, 'F', row, frame.path, !frame.root); })
                .EndLine();
            if (checkFiles)
                manager.SetEntryCheck(row.data, CHECK_STATE_CHECKED);
        }
        stack.push_back(Frame{frame.item, {}, frame.root, true});
        const auto& children = tree.Children(frame.item);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            std::string path = frame.path;
            if (!frame.root)
                path += '/';
            AppendEscapedComponent(path, tree.GetItemData(*it)->GetName());
            stack.push_back(Frame{*it, std::move(path), false, false});
        }
    }
}

// `word` as a shell reads it back: quoted unless it is made of characters
// that need none.
std::string ShellWord(const std::string& word)
{
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                 "_-+=./,:@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char ch : word)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

// What a stop signal prints last.
int Stopped(ScanOutput& out)
{
    out.Error("fennoway-scan: stopped");
    return kExitStopped;
}

// The drive list as the drive tree builds it: one line per item, in the
// tree's order (the inventory's: the tree appends the records as given).
// `program` is how the driver was started, for the command that says how to
// run it as root.
int ListDrives(ScanOutput& out, const std::string& program)
{
    // For tests only: the inventory reads a fake machine below this folder.
    const char* rootSetting = std::getenv("FENNOWAY_SCAN_INVENTORY_ROOT");
    struct Listing {
        std::vector<DriveDescriptor_st> drives;
        bool needsRoot = false;
    };
    // The inventory reads every device, on a thread of its own: a stop is
    // answered while a slow or failing disk keeps a read waiting.
    const std::optional<Listing> listing =
        CallUnlessStopped([root = std::string(rootSetting && *rootSetting ? rootSetting : "/")] {
            DriveInventory inventory(root);
            Listing result;
            result.drives = inventory.FillDriveList();
            result.needsRoot = inventory.NeedsRoot();
            return result;
        });
    if (!listing)
        return Stopped(out);
    for (const DriveDescriptor_st& drive : listing->drives) {
        const DrivePropertyValues shown = DriveProperties(drive);
        const std::uint64_t used =
            drive.ullTotalBytes >= drive.ullFreeBytes ? drive.ullTotalBytes - drive.ullFreeBytes : 0;
        out.Text("V\t").Escaped(DriveFieldText(drive.szDeviceName)).Char('\t');
        out.Escaped(DriveFieldText(drive.szVolumeLabel)).Char('\t').Escaped(shown.type).Char('\t');
        out.Escaped(shown.fileSystem).Char('\t').Number(used).Char('\t').Number(drive.ullFreeBytes).Char('\t');
        out.Number(drive.ullTotalBytes).EndLine();
    }
    // Disks that exist but could not be opened: reading them needs root. The
    // listing needs no display, so root needs none of the window's settings.
    if (listing->needsRoot)
        out.Error("fennoway-scan: no disk could be opened for reading (permission denied). Reading disks needs "
                  "root: run `" + ShellWord(program) + " --drives` as root");
    return StopSignalled() ? Stopped(out) : kExitDone;
}

int Scan(const ScanOptions& options, ScanOutput& out)
{
    if (std::string problem = NotScannable(options.image); !problem.empty()) {
        out.Error("fennoway-scan: " + options.image + ": " + problem);
        return kExitUsage;
    }
    DWORD error = 0;
    std::unique_ptr<FileByteSource> image = FileByteSource::Open(options.image, error);
    if (!image) {
        out.Error("fennoway-scan: " + options.image + ": " + CodeText(error));
        return kExitUsage;
    }
    const std::uint64_t imageSize = image->Size();
    image.reset();
    if (imageSize == 0) {
        out.Error("fennoway-scan: " + options.image + ": the image is empty");
        return kExitUsage;
    }
    const std::uint64_t offset = options.offset.value_or(0);
    if (offset > imageSize) {
        Usage(out, "--offset lies past the end of the image");
        return kExitUsage;
    }
    const std::uint64_t length = options.length.value_or(imageSize - offset);
    if (length > imageSize - offset) {
        Usage(out, "--length reaches past the end of the image");
        return kExitUsage;
    }
    if (length == 0) {
        Usage(out, "the volume is empty: --offset is the end of the image");
        return kExitUsage;
    }
    if (options.restoreDir) {
        if (std::string problem = RestoreFolderProblem(*options.restoreDir); !problem.empty()) {
            out.Error("fennoway-scan: --restore " + *options.restoreDir + ": " + problem);
            return kExitUsage;
        }
    }
    // Restoring onto the scanned volume would overwrite the deleted data it reads.
    if (options.restoreDir &&
        DestinationOnScannedSource(ScannedSource{options.image, offset, length}, *options.restoreDir)) {
        out.Error("fennoway-scan: " + *options.restoreDir + " lies on the volume being scanned (" + options.image +
                  "); restore to a folder on another volume");
        return kExitUsage;
    }

    // The probe reads the volume, on a thread of its own: a stop is answered
    // while a slow or failing disk keeps a read waiting.
    struct Probed {
        VolumeProbe probe;
        DWORD code = 0;
    };
    const std::optional<Probed> probed = CallUnlessStopped([image = options.image, offset, length] {
        Probed result;
        result.code = ProbeVolume(image, offset, length, result.probe);
        return result;
    });
    if (!probed)
        return Stopped(out);
    const VolumeProbe& probe = probed->probe;
    std::wstring fileSystem;
    DWORD bootSectorError = 0;
    if (options.fileSystem) {
        fileSystem = FileSystemNamed(*options.fileSystem);  // the probe gives only the label
    } else {
        // A boot sector that cannot be read ends the scan with the read's
        // code, as the window's scan of such a drive does.
        const DWORD code = probed->code;
        if (code != 0 && code != ERROR_BAD_FORMAT)
            bootSectorError = code;
        fileSystem = DriveInventory::FileSystemName(probe.type, probe.version);
    }
    std::wstring label = WideFromUtf8(probe.label);
    if (label.empty())
        label = L"Local Disk";

    // The volume's extent limits what the scan reads of the image.
    DiskTable::Instance().Assign({DiskTableEntry{options.image, imageSize}});
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, WideFromUtf8(std::filesystem::path(options.image).filename().string()));
    SetDriveField(drive.szFileSystemName, fileSystem);
    SetDriveField(drive.szVolumeLabel, label);
    drive.dwSerialNumber = DriveInventory::SerialFromUuid(probe.uuid);
    drive.dwMaxComponentLength = 255;
    drive.diskExtent = DISK_EXTENT{0, offset, length};
    drive.ullTotalBytes = length;
    drive.dwBootSectorError = bootSectorError;
    g_DriveDescriptors = {drive};
    g_nSelectedDrive = 0;
    g_CurrentDrive = g_DriveDescriptors[0];

    CRecoveryThread worker;
    // The job frame's pauses give the progress window time to appear; there
    // is no window here.
    worker.SetPauseFunction({});
    worker.Start();
    DriverWindow window(worker, out);
    window.Run(WM_CALL_SCAN_DRIVE);
    // A stopped scan's finds are dropped, as the main window drops them.
    if (StopSignalled())
        return Stopped(out);
    const DWORD scanCode = worker.m_dwLastError;

    CVolumeManager* manager = g_pVolumeManager.load();
    MemoryFolderTree tree;
    std::vector<MemoryFolderTree::Item> postOrder;
    std::unordered_map<const DisplayEntry*, std::string> folderPaths;
    // Parts of the volume that could not be read cost only what they hold:
    // what was found is listed, searched and restored as after a clean scan.
    const std::wstring unreadable = PartialScanWarning(scanCode, manager);
    const bool goOn = manager && (scanCode == 0 || !unreadable.empty());
    if (manager)
        ListTree(*manager, tree, out, goOn && options.restoreDir && !options.find, postOrder,
                 options.find ? &folderPaths : nullptr);
    if (!unreadable.empty())
        out.Error(Utf8FromWide(unreadable));

    // A scan that failed ends with its error: nothing is searched or restored.
    if (goOn && options.find) {
        g_strSearchQuery = *options.find;
        window.Run(WM_CALL_SEARCH_FILES);
        if (!RunEnding(out)) {
            manager->BeginResultsFill(&window.m_results);
            window.m_folderPaths = &folderPaths;
            window.Run(WM_CALL_FILL_RESULT_LIST);
        }
        if (!RunEnding(out)) {
            out.Text(window.m_resultLines);
            out.Flush();
        }
        std::string().swap(window.m_resultLines);
    }

    if (goOn && options.restoreDir && !RunEnding(out)) {
        if (options.find)
            manager->SetAllResultsCheck(CHECK_STATE_CHECKED);
        // Folders take the state of what they hold, deepest first, as the folder tree recomputes them.
        for (MemoryFolderTree::Item item : postOrder) {
            DisplayEntry* folder = tree.GetItemData(item);
            manager->SetEntryCheck(folder, manager->GetEntryCheck(folder));
        }
        worker.m_strReport.clear();
        worker.m_nProcessed = worker.m_nNotRestored = worker.m_nSucceeded = 0;
        worker.SetRestoreTarget(*options.restoreDir, options.paths ? TRUE : FALSE);
        window.Run(WM_CALL_RESTORE_FILES, options.find ? 1 : 0);
        // A stopped restore still reports what it did. Each of the report's
        // lines ends in CR LF: the window's text leaves its last line open.
        if (window.m_ended)
            out.Text(WithoutLineEnd(Utf8FromWide(window.m_report))).Text("\r\n");
    }

    if (scanCode == ERROR_FILE_NOT_FOUND)
        out.Error("No deleted files found");
    else if (scanCode != 0 && unreadable.empty())
        out.Error(CodeText(scanCode));
    out.Text("code ").Number(scanCode).EndLine();
    return StopSignalled() ? Stopped(out) : kExitDone;
}

int RunDriver(int argc, char** argv, ScanOutput& out)
{
    ScanOptions options;
    if (!ParseOptions(argc, argv, options, out))
        return kExitUsage;
    // Before any other thread starts: each inherits the signals' block.
    CatchStopSignals();
    // The log would be written onto the deleted data the scan reads.
    if (options.logFile && !options.drives &&
        DestinationOnScannedSource(ScannedSource{options.image, options.offset.value_or(0), options.length.value_or(0)},
                                   *options.logFile)) {
        out.Error("fennoway-scan: --log " + *options.logFile + " lies on the volume being scanned (" + options.image +
                  "); write the log to another volume");
        return kExitUsage;
    }
    DriverLog log;
    if (options.logFile) {
        if (DWORD code = log.Open(*options.logFile); code != 0) {
            out.Error("fennoway-scan: --log " + *options.logFile + ": " + CodeText(code));
            return kExitUsage;
        }
    }
    int status = kExitDone;
    if (options.drives)
        status = ListDrives(out, argc > 0 && argv[0] ? argv[0] : "fennoway-scan");
    else
        status = Scan(options, out);
    out.Flush();
    // Output that did not reach its place fails the run; a reader that has
    // gone (`| head`) is not told, main ends the run by SIGPIPE instead.
    if (const int err = out.WriteError(); err != 0) {
        if (err != EPIPE)
            out.Error(std::string("fennoway-scan: cannot write the output: ") + std::strerror(err));
        return kExitUsage;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed standard output must not become the log or a restored file.
    TakeClosedStandardStreams();
    // What a run short of memory ends with, worked out before anything else
    // can take the memory, and kept where saying it allocates nothing.
    static char outOfMemory[256];
    ScanOutput out(stdout, stderr);
    try {
        const std::string text = CodeText(ERROR_NOT_ENOUGH_MEMORY);
        text.copy(outOfMemory, sizeof outOfMemory - 1);
        // A write to a pipe whose reader has gone fails with EPIPE and the
        // run winds down as on a stop; then it ends as any program in a
        // pipeline does, by SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        // A file-size limit (ulimit -f) fails the write that passes it with
        // EFBIG, handled as any failed write (the part written is kept, the
        // next file tried, the report printed), instead of ending the run.
        std::signal(SIGXFSZ, SIG_IGN);
        const int status = RunDriver(argc, argv, out);
        if (out.WriteError() == EPIPE) {
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
        }
        // A thread left waiting on a disk after a stop may go on when the
        // disk answers: nothing it may touch is destroyed under it.
        if (ThreadsLeftRunning() > 0) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
        return status;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error& e) {
        // A thread that cannot get its stack is short of memory too.
        if (e.code() != std::errc::resource_unavailable_try_again && e.code() != std::errc::not_enough_memory)
            throw;
    }
    out.Error(outOfMemory);
    return kExitUsage;
}
