// fennoway-scan: scans one volume of an image or device without a display,
// through the same worker, jobs and volume manager as the program, and
// prints what it found, what a search found and the restore report.
//
// fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]
//               [--label TEXT] [--find PATTERN] [--restore DIR [--paths]]
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/destination_guard.h"
#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/inventory/drive_inventory.h"
#include "engine/memory_views.h"
#include "engine/recovery_thread.h"
#include "engine/restore_report.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "tools/scan_output.h"

namespace {

constexpr int kExitUsage = 2;

struct Options {
    std::string image;
    std::optional<std::wstring> fileSystem;
    std::optional<std::uint64_t> offset, length;
    std::optional<std::wstring> label;
    std::optional<std::wstring> find;
    std::optional<std::string> restoreDir;
    bool paths = false;
};

void Usage(const std::string& problem)
{
    std::cerr << "fennoway-scan: " << problem << "\n"
              << "usage: fennoway-scan IMAGE [--fs FAT|FAT32|NTFS] [--offset BYTES] [--length BYTES]\n"
              << "                     [--label TEXT] [--find PATTERN] [--restore DIR [--paths]]\n";
}

bool ParseBytes(const std::string& text, std::uint64_t& out)
{
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    try {
        out = std::stoull(text);
    } catch (...) {
        return false;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                Usage(arg + " needs a value");
                return false;
            }
            out = argv[++i];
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
                Usage(arg + " takes a number of bytes");
                return false;
            }
            (arg == "--offset" ? options.offset : options.length) = bytes;
        } else if (arg == "--restore") {
            if (!value(text))
                return false;
            options.restoreDir = text;
        } else if (arg == "--paths") {
            options.paths = true;
        } else if (arg.rfind("--", 0) == 0 || !options.image.empty()) {
            Usage("unexpected argument " + arg);
            return false;
        } else {
            options.image = arg;
        }
    }
    if (options.image.empty()) {
        Usage("no image given");
        return false;
    }
    if (options.paths && !options.restoreDir) {
        Usage("--paths goes with --restore");
        return false;
    }
    return true;
}

// The main window's side of the jobs.
class DriverWindow : public MessageTarget {
public:
    explicit DriverWindow(CRecoveryThread& worker)
        : m_worker(worker), m_pump(std::make_shared<EventPump>()), m_hwnd(RegisterWindow(this, m_pump))
    {
    }
    ~DriverWindow() override { UnregisterWindow(m_hwnd); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CALL_SET_ERROR:
            m_worker.m_dwLastError = static_cast<DWORD>(wParam);
            return 0;
        case WM_CALL_CHECK_STOP:
            return m_worker.m_bStopRequested;
        case WM_CALL_ADD_NEXT_RESULT: {
            CVolumeManager* manager = g_pVolumeManager.load();
            return manager ? manager->AddNextResult(m_hwnd, &m_results) : FALSE;
        }
        case WM_CALL_STOP_PROGRESS_THREAD:
            if (wParam == JOB_RESTORE_FILES)
                m_report = RestoreReportOf(m_worker);
            m_ended = true;
            return TRUE;
        case WM_PLATFORM_MESSAGE_BOX:
            if (lParam)
                std::cerr << Utf8FromWide(reinterpret_cast<const wchar_t*>(lParam)) << "\n";
            return 0;
        default:
            return 0;
        }
    }

    // Posts a job and answers the worker until the job has ended.
    void Run(UINT job, LPARAM lParam = 0)
    {
        m_ended = false;
        m_worker.PostThreadMessage(job, m_hwnd, lParam);
        while (!m_pump->RunUntil([&] { return m_ended; }, std::chrono::hours(1))) {
        }
    }

    CRecoveryThread& m_worker;
    std::shared_ptr<EventPump> m_pump;
    HWND m_hwnd;
    bool m_ended = false;
    MemoryFileList m_results;
    std::wstring m_report;
};

struct Found {
    DisplayEntry* entry;
    std::vector<std::wstring> path;
};

// Every entry below the root, a folder before its files and its files before
// its subfolders, depth first, through the views the program fills.
std::vector<Found> WalkTree(CVolumeManager& manager, MemoryFolderTree& tree, std::vector<MemoryFolderTree::Item>& postOrder)
{
    std::vector<Found> found;
    manager.PopulateFolderTree(tree);
    if (tree.m_top.empty())
        return found;
    struct Frame {
        MemoryFolderTree::Item item;
        std::vector<std::wstring> path;
        bool expanded;
    };
    std::vector<Frame> stack{Frame{tree.m_top.front(), {}, false}};
    MemoryFileList files;
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.expanded) {
            postOrder.push_back(frame.item);
            continue;
        }
        DisplayEntry* folder = tree.GetItemData(frame.item);
        if (!frame.path.empty())
            found.push_back(Found{folder, frame.path});
        manager.FillFileList(&files, folder);
        for (const MemoryFileList::Row& row : files.m_rows) {
            DisplayEntry* file = row.data;
            std::vector<std::wstring> path = frame.path;
            path.push_back(file->GetName());
            found.push_back(Found{file, std::move(path)});
        }
        stack.push_back(Frame{frame.item, {}, true});
        const auto& children = tree.Children(frame.item);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            std::vector<std::wstring> path = frame.path;
            path.push_back(tree.GetItemData(*it)->GetName());
            stack.push_back(Frame{*it, std::move(path), false});
        }
    }
    return found;
}

std::string EntryLine(char kind, DisplayEntry* entry, const std::vector<std::wstring>& path)
{
    if (kind == 'D')
        return "D\t" + JoinComponents(path);
    return std::string(1, kind) + "\t" + std::to_string(entry->GetSize()) + "\t" + Utf8FromWide(entry->GetDate()) +
           "\t" + JoinComponents(path);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return kExitUsage;

    DWORD error = 0;
    std::unique_ptr<FileByteSource> image = FileByteSource::Open(options.image, error);
    if (!image) {
        std::cerr << "fennoway-scan: " << options.image << ": " << Utf8FromWide(Win32ErrorText(error));
        return kExitUsage;
    }
    const std::uint64_t imageSize = image->Size();
    image.reset();
    const std::uint64_t offset = options.offset.value_or(0);
    if (offset > imageSize) {
        Usage("--offset lies past the end of the image");
        return kExitUsage;
    }
    const std::uint64_t length = options.length.value_or(imageSize - offset);
    if (length > imageSize - offset) {
        Usage("--length reaches past the end of the image");
        return kExitUsage;
    }
    // Restoring onto the scanned volume would overwrite the deleted data it reads.
    if (options.restoreDir &&
        DestinationOnScannedSource(ScannedSource{options.image, offset, length}, *options.restoreDir)) {
        std::cerr << "fennoway-scan: " << *options.restoreDir << " lies on the volume being scanned ("
                  << options.image << "); restore to a folder on another volume\n";
        return kExitUsage;
    }

    VolumeProbe probe;
    std::wstring fileSystem;
    if (options.fileSystem) {
        fileSystem = *options.fileSystem;
        ProbeVolume(options.image, offset, length, probe);  // only for the label
    } else {
        DWORD code = ProbeVolume(options.image, offset, length, probe);
        if (code != 0 && code != ERROR_BAD_FORMAT) {
            std::cerr << "fennoway-scan: " << options.image << ": " << Utf8FromWide(Win32ErrorText(code));
            return kExitUsage;
        }
        fileSystem = DriveInventory::FileSystemName(probe.type, probe.version);
    }
    std::wstring label = options.label.value_or(WideFromUtf8(probe.label));
    if (label.empty())
        label = L"Local Disk";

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
    worker.Start();
    DWORD scanCode = 0;
    {
        DriverWindow window(worker);
        window.Run(WM_CALL_SCAN_DRIVE);
        scanCode = worker.m_dwLastError;

        CVolumeManager* manager = g_pVolumeManager.load();
        std::map<DisplayEntry*, const std::vector<std::wstring>*> pathOf;
        std::vector<Found> found;
        MemoryFolderTree tree;
        std::vector<MemoryFolderTree::Item> postOrder;
        if (manager)
            found = WalkTree(*manager, tree, postOrder);
        for (const Found& f : found) {
            std::cout << EntryLine(f.entry->m_nType == ENTRY_TYPE_FOLDER ? 'D' : 'F', f.entry, f.path) << "\n";
            pathOf[f.entry] = &f.path;
        }

        if (manager && options.find) {
            g_strSearchQuery = *options.find;
            window.Run(WM_CALL_SEARCH_FILES);
            manager->BeginResultsFill(&window.m_results);
            window.Run(WM_CALL_FILL_RESULT_LIST);
            for (const MemoryFileList::Row& row : window.m_results.m_rows) {
                DisplayEntry* entry = row.data;
                auto it = pathOf.find(entry);
                std::cout << EntryLine('R', entry, it != pathOf.end() ? *it->second : std::vector<std::wstring>{})
                          << "\n";
            }
        }

        if (manager && options.restoreDir) {
            if (options.find) {
                manager->SetAllResultsCheck(CHECK_STATE_CHECKED);
            } else {
                for (const Found& f : found)
                    if (f.entry->m_nType == ENTRY_TYPE_FILE)
                        manager->SetEntryCheck(f.entry, CHECK_STATE_CHECKED);
            }
            // Folders take the state of what they hold, deepest first, as the folder tree recomputes them.
            for (MemoryFolderTree::Item item : postOrder) {
                DisplayEntry* folder = tree.GetItemData(item);
                manager->SetEntryCheck(folder, manager->GetEntryCheck(folder));
            }
            worker.m_strReport.clear();
            worker.m_nProcessed = worker.m_nNotRestored = worker.m_nSucceeded = 0;
            worker.SetRestoreTarget(*options.restoreDir, options.paths ? TRUE : FALSE);
            window.Run(WM_CALL_RESTORE_FILES, options.find ? 1 : 0);
            std::cout << Utf8FromWide(window.m_report) << "\n";
        }
    }
    if (scanCode == ERROR_FILE_NOT_FOUND)
        std::cerr << "No deleted files found\n";
    else if (scanCode != 0)
        std::cerr << Utf8FromWide(Win32ErrorText(scanCode));
    std::cout << "code " << scanCode << "\n";
    worker.PostQuit();
    worker.Join();
    ReleaseVolumeManager();
    return 0;
}
