// fennoway-scan: scans one volume of an image or device without a display,
// through the same worker, jobs and volume manager as the program, and
// prints what it found, what a search found and the restore report; or
// prints the drive list as the drive tree shows it.
//
// fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]
//               [--label TEXT] [--find PATTERN] [--restore DIR [--paths]] [--log FILE]
// fennoway-scan --drives [--log FILE]
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
#include "engine/restore_report.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/standard_streams.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "tools/scan_output.h"
#include "ui/model/pane_texts.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;      // usage error, IMAGE cannot be read, output not written, out of memory
constexpr int kExitStopped = 130;  // SIGINT or SIGTERM stopped the run
// How often the driver looks for a stop signal while it waits for a job.
constexpr std::chrono::milliseconds kSignalPoll{50};

// The first SIGINT or SIGTERM is noted here and turned into the worker's stop
// by the driver's own loop; a second one ends the program at once.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int sig)
{
    if (g_stopSignal != 0) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_stopSignal = sig;
}

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignalled()
{
    return g_stopSignal != 0;
}

// A stop signal or output that could not be written: no job starts after
// either, and a job under way is stopped.
bool RunEnding(const ScanOutput& out)
{
    return StopSignalled() || out.WriteError() != 0;
}

struct Options {
    std::string image;
    std::optional<std::wstring> fileSystem;
    std::optional<std::uint64_t> offset, length;
    std::optional<std::wstring> label;
    std::optional<std::wstring> find;
    std::optional<std::string> restoreDir;
    std::optional<std::string> logFile;
    bool paths = false;
    bool drives = false;
};

void Usage(ScanOutput& out, const std::string& problem)
{
    out.Error("fennoway-scan: " + problem);
    out.Error("usage: fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]");
    out.Error("                     [--label TEXT] [--find PATTERN] [--restore DIR [--paths]] [--log FILE]");
    out.Error("       fennoway-scan --drives [--log FILE]");
}

// A code's text without its line break; the number when there is no text.
std::string CodeText(DWORD code)
{
    std::string text(WithoutLineEnd(Utf8FromWide(Win32ErrorText(code))));
    return text.empty() ? "error code " + std::to_string(code) : text;
}

bool ParseBytes(const std::string& text, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        out = std::stoull(text);
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

// "FAT", "FAT32" and "NTFS" in any case become the names the engine picks its
// manager by; any other name is kept as given (and is unsupported).
std::wstring FileSystemNamed(const std::wstring& given)
{
    std::wstring upper;
    for (wchar_t ch : given)
        upper += SimpleUpper(ch);
    for (const wchar_t* known : {L"FAT", L"FAT32", L"NTFS"})
        if (upper == known)
            return known;
    return given;
}

bool ParseOptions(int argc, char** argv, Options& options, ScanOutput& out)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& text) {
            if (i + 1 >= argc) {
                Usage(out, arg + " needs a value");
                return false;
            }
            text = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--fs" || arg == "--label" || arg == "--find") {
            if (!value(text))
                return false;
            (arg == "--fs" ? options.fileSystem : arg == "--label" ? options.label : options.find) = WideFromUtf8(text);
        } else if (arg == "--offset" || arg == "--length") {
            std::uint64_t bytes = 0;
            if (!value(text))
                return false;
            if (!ParseBytes(text, bytes)) {
                Usage(out, arg + " takes a number of bytes");
                return false;
            }
            if (arg == "--length" && bytes == 0) {
                Usage(out, "--length must be more than 0");
                return false;
            }
            (arg == "--offset" ? options.offset : options.length) = bytes;
        } else if (arg == "--restore" || arg == "--log") {
            if (!value(text))
                return false;
            (arg == "--restore" ? options.restoreDir : options.logFile) = text;
        } else if (arg == "--paths") {
            options.paths = true;
        } else if (arg == "--drives") {
            options.drives = true;
        } else if (arg.rfind("--", 0) == 0 || !options.image.empty()) {
            Usage(out, "unexpected argument " + arg);
            return false;
        } else {
            options.image = arg;
        }
    }
    if (options.drives) {
        if (!options.image.empty() || options.fileSystem || options.offset || options.length || options.label ||
            options.find || options.restoreDir || options.paths) {
            Usage(out, "--drives goes with --log only");
            return false;
        }
        return true;
    }
    if (options.image.empty()) {
        Usage(out, "no image given");
        return false;
    }
    if (options.paths && !options.restoreDir) {
        Usage(out, "--paths goes with --restore");
        return false;
    }
    return true;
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
// (which writes to it) is released first.
class DriverLog {
public:
    DriverLog() = default;
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;
    ~DriverLog() { ReleaseEngineObjects(); }
    // The log the program's "-l -p FILE" writes; 0 or the code of the failure.
    DWORD Open(const std::string& path) { return OpenProgramLog(path); }
};

// A file's line, without its line break: `kind`, its size, date and escaped
// path (`folderPath`, '/' when `inFolder`, then its name).
void AppendFileLine(std::string& out, char kind, const MemoryFileList::Row& row, const std::string& folderPath,
                    bool inFolder)
{
    out += kind;
    out += '\t';
    AppendNumber(out, row.data->GetSize());
    out += '\t';
    AppendUtf8(out, row.cols[2]);
    out += '\t';
    out += folderPath;
    if (inFolder)
        out += '/';
    AppendEscapedComponent(out, row.cols[0]);
}

// A search result's line, its folder's path taken from `folderPaths`.
void AppendResultLine(std::string& lines, const MemoryFileList::Row& row,
                      const std::unordered_map<const DisplayEntry*, std::string>& folderPaths)
{
    static const std::string kNoFolder;
    auto it = folderPaths.find(row.data->m_pParent);
    const std::string& folderPath = it != folderPaths.end() ? it->second : kNoFolder;
    AppendFileLine(lines, 'R', row, folderPath, !folderPath.empty());
    lines += '\n';
}

// The main window's side of the jobs. Its thread does nothing else while a
// job runs, so the worker's sends run their handlers on the worker's own
// thread (a monitor): a result row costs no thread switch. This thread holds
// the handler lock whenever it touches what the handlers touch.
class DriverWindow : public MessageTarget {
public:
    DriverWindow(CRecoveryThread& worker, ScanOutput& out)
        : m_worker(worker), m_out(out), m_pump(std::make_shared<EventPump>(Dispatcher::Sends::OnSenderThread)),
          m_hwnd(RegisterWindow(this, m_pump))
    {
    }
    ~DriverWindow() override
    {
        Dispatcher::HandlerLock lock(*m_pump);
        UnregisterWindow(m_hwnd);
    }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // Out of memory here, on the driver's thread: the job is stopped and
        // Run reports it once the job has ended.
        try {
            return Handle(msg, wParam, lParam);
        } catch (const std::bad_alloc&) {
            m_outOfMemory = true;
            m_worker.RequestStop();
            if (msg == WM_CALL_STOP_PROGRESS_THREAD)
                m_ended = true;
            return 0;
        }
    }

    // Writes out what is listed so far, then posts a job and answers the
    // worker until the job has ended. No job is posted after a stop signal or
    // a failed write; one that comes while the job runs stops it as the
    // progress window's Stop does. Throws std::bad_alloc when this side ran
    // out of memory during the job.
    void Run(UINT job, LPARAM lParam = 0)
    {
        {
            Dispatcher::HandlerLock lock(*m_pump);
            m_ended = false;
            m_out.Flush();
            if (RunEnding(m_out))
                return;
        }
        if (!m_worker.PostThreadMessage(job, m_hwnd, lParam))
            return;
        bool stopAsked = false;
        for (;;) {
            bool ended = false;
            {
                Dispatcher::HandlerLock lock(*m_pump);
                if (!stopAsked && RunEnding(m_out)) {
                    m_worker.RequestStop();
                    stopAsked = true;
                }
            }
            m_pump->RunUntil([&] { return m_ended || (!stopAsked && RunEnding(m_out)); }, kSignalPoll);
            {
                Dispatcher::HandlerLock lock(*m_pump);
                ended = m_ended;
            }
            DropStatusTexts();
            if (ended)
                break;
        }
        Dispatcher::HandlerLock lock(*m_pump);
        if (m_outOfMemory)
            throw std::bad_alloc();
    }

    CRecoveryThread& m_worker;
    ScanOutput& m_out;
    std::shared_ptr<EventPump> m_pump;
    HWND m_hwnd;
    bool m_ended = false;
    bool m_outOfMemory = false;
    MemoryFileList m_results;
    // A fill's results: each row as its line, the row dropped at once (56,700
    // rows of wide texts would take seven times the room). Written out only
    // once the fill has ended unstopped.
    const std::unordered_map<const DisplayEntry*, std::string>* m_folderPaths = nullptr;
    std::string m_resultLines;
    std::wstring m_report;

private:
    // The progress texts the engine queues for the window: nobody shows them
    // here, but left in the queue they would hold a line per found file.
    static void DropStatusTexts()
    {
        std::wstring text;
        while (g_StatusTextQueue.Pop(text)) {
        }
    }

    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case WM_CALL_SET_ERROR:
            m_worker.m_dwLastError = static_cast<DWORD>(wParam);
            return 0;
        case WM_CALL_CHECK_STOP:
            DropStatusTexts();
            return m_worker.m_bStopRequested;
        case WM_CALL_ADD_NEXT_RESULT: {
            CVolumeManager* manager = g_pVolumeManager.load();
            if (!manager)
                return FALSE;
            const BOOL added = manager->AddNextResult(m_hwnd, &m_results);
            if (m_folderPaths)
                for (const MemoryFileList::Row& row : m_results.m_rows)
                    AppendResultLine(m_resultLines, row, *m_folderPaths);
            m_results.m_rows.clear();
            return added;
        }
        case WM_CALL_STOP_PROGRESS_THREAD:
            m_ended = true;
            if (wParam == JOB_RESTORE_FILES)
                m_report = RestoreReportOf(m_worker);
            return TRUE;
        case WM_PLATFORM_MESSAGE_BOX:
            if (lParam)
                m_out.Error(Utf8FromWide(reinterpret_cast<const wchar_t*>(lParam)));
            return 0;
        default:
            return 0;
        }
    }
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

// The drive list as the drive tree builds it: one line per item, in the
// tree's order (the inventory's: the tree appends the records as given).
int ListDrives(ScanOutput& out)
{
    // For tests only: the inventory reads a fake machine below this folder.
    const char* root = std::getenv("FENNOWAY_SCAN_INVENTORY_ROOT");
    DriveInventory inventory(root && *root ? root : "/");
    const std::vector<DriveDescriptor_st> drives = inventory.FillDriveList();
    for (const DriveDescriptor_st& drive : drives) {
        const DrivePropertyValues shown = DriveProperties(drive);
        const std::uint64_t used =
            drive.ullTotalBytes >= drive.ullFreeBytes ? drive.ullTotalBytes - drive.ullFreeBytes : 0;
        out.Text("V\t").Escaped(DriveFieldText(drive.szDeviceName)).Char('\t');
        out.Escaped(DriveFieldText(drive.szVolumeLabel)).Char('\t').Escaped(shown.type).Char('\t');
        out.Escaped(shown.fileSystem).Char('\t').Number(used).Char('\t').Number(drive.ullFreeBytes).Char('\t');
        out.Number(drive.ullTotalBytes).EndLine();
    }
    // Disks that exist but could not be opened: reading them needs root.
    if (const std::wstring why = inventory.NeedsRootMessage(); !why.empty())
        out.Error(WithoutLineEnd(Utf8FromWide(why)));
    return kExitDone;
}

// What a stop signal prints last.
int Stopped(ScanOutput& out)
{
    out.Error("fennoway-scan: stopped");
    return kExitStopped;
}

int Scan(const Options& options, ScanOutput& out)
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

    VolumeProbe probe;
    std::wstring fileSystem;
    if (options.fileSystem) {
        fileSystem = FileSystemNamed(*options.fileSystem);
        ProbeVolume(options.image, offset, length, probe);  // only for the label
    } else {
        DWORD code = ProbeVolume(options.image, offset, length, probe);
        if (code != 0 && code != ERROR_BAD_FORMAT) {
            out.Error("fennoway-scan: " + options.image + ": " + CodeText(code));
            return kExitUsage;
        }
        fileSystem = DriveInventory::FileSystemName(probe.type, probe.version);
    }
    std::wstring label = options.label.value_or(WideFromUtf8(probe.label));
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
    const bool goOn = manager && scanCode == 0;
    if (manager)
        ListTree(*manager, tree, out, goOn && options.restoreDir && !options.find, postOrder,
                 options.find ? &folderPaths : nullptr);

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
        // A stopped restore still reports what it did.
        if (window.m_ended)
            out.Wide(window.m_report).EndLine();
    }

    if (scanCode == ERROR_FILE_NOT_FOUND)
        out.Error("No deleted files found");
    else if (scanCode != 0)
        out.Error(CodeText(scanCode));
    out.Text("code ").Number(scanCode).EndLine();
    return StopSignalled() ? Stopped(out) : kExitDone;
}

int RunDriver(int argc, char** argv, ScanOutput& out)
{
    Options options;
    if (!ParseOptions(argc, argv, options, out))
        return kExitUsage;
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
    if (options.drives) {
        status = ListDrives(out);
    } else {
        CatchStopSignals();
        status = Scan(options, out);
    }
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
        const int status = RunDriver(argc, argv, out);
        if (out.WriteError() == EPIPE) {
            std::signal(SIGPIPE, SIG_DFL);
            std::raise(SIGPIPE);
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
