// What the interface benchmarks share: the program's start under an X
// display, a main window whose disk table points at one image and whose
// dialogs are answered from its members, running the GUI thread's events,
// and the small sums. Each bench/ui/*.cpp is a program of its own and
// includes this once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "../bench_support.h"
#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/memory_views.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "ui/app.h"
#include "ui/drive_tree.h"
#include "ui/folder_tree.h"
#include "ui/main_frame.h"
#include "ui/model/settings_location.h"
#include "ui/wx_dispatcher.h"

CApp& wxGetApp() { return *static_cast<CApp*>(wxApp::GetInstance()); }

namespace uibench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The whole process's peak resident set so far.
inline double RssMib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024;
}

// The calling thread's processor time (user and system), in milliseconds.
inline double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs the GUI thread's events as the program's main loop would: blocks
// until an event comes (a worker's CallAfter wakes it), at most 1 ms.
inline void DispatchOnce()
{
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
        loop->DispatchTimeout(1);
    wxTheApp->ProcessPendingEvents();
}

// Until nothing is pending (after `atLeast`).
inline void Pump(std::chrono::milliseconds atLeast = std::chrono::milliseconds(0))
{
    const auto end = Clock::now() + atLeast;
    do {
        wxTheApp->ProcessPendingEvents();
        wxYield();
    } while (Clock::now() < end);
}

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        DispatchOnce();
    }
    return true;
}

// The disk table's drive for a whole image.
inline DriveDescriptor_st ImageDrive(const std::string& image, const std::wstring& fileSystem)
{
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, fs::path(image).filename().wstring());
    SetDriveField(drive.szFileSystemName, fileSystem);
    SetDriveField(drive.szVolumeLabel, L"bench");
    const std::uint64_t size = fs::file_size(image);
    drive.diskExtent = DISK_EXTENT{0, 0, size};
    drive.ullTotalBytes = size;
    drive.ullFreeBytes = size / 2;
    return drive;
}

// A file system told by the image's name: ntfs* is NTFS, else FAT32.
inline std::wstring FileSystemOf(const std::string& image)
{
    return fs::path(image).filename().string().rfind("ntfs", 0) == 0 ? L"NTFS" : L"FAT32";
}

// The main window with the outside replaced: the drive tree lists the one
// image, boxes are recorded and answered with OK, the search and folder
// dialogs answer with m_query and m_restoreFolder (none when empty), the
// report, about and update dialogs do not open.
class BenchFrameBase : public CMainFrame {
public:
    explicit BenchFrameBase(DriveDescriptor_st drive) : m_drive(drive)
    {
        // The start-up pause is no part of what is timed.
        m_nWorkerStartPauseMs = 0;
    }

    std::vector<std::wstring> m_boxes;
    std::wstring m_query;
    std::string m_restoreFolder;

protected:
    int ShowCaptionedBox(const std::wstring& text, const std::wstring&, long) override
    {
        m_boxes.push_back(text);
        return wxID_OK;
    }
    int ShowPlainBox(const std::wstring& text) override
    {
        m_boxes.push_back(text);
        return 1;
    }
    bool AskRestoreFolder(std::string& folder) override
    {
        folder = m_restoreFolder;
        return !folder.empty();
    }
    bool AskSearchQuery() override
    {
        if (m_query.empty())
            return false;
        g_strSearchQuery = m_query;
        return true;
    }
    void ShowReportDialog(const std::wstring&) override {}
    void ShowAboutDialog() override {}
    void RunUpdateCheck() override {}
    void PrepareDriveTree(CDiskDevTree& tree) override
    {
        tree.SetDriveSource([drive = m_drive] { return CDiskDevTree::DriveListing{{drive}, {}}; });
        tree.SetVolumeCheck([](const DriveDescriptor_st&) { return TRUE; });
    }

private:
    DriveDescriptor_st m_drive;
};

// Points the disk table at `image`, then makes, shows and lays out the
// window with its one drive selected. False when the window could not be made.
inline bool OpenFrame(CMainFrame& frame, const std::string& image, bool& destroyed)
{
    DiskTable::Instance().Assign({DiskTableEntry{image, fs::file_size(image)}});
    destroyed = false;
    frame.Bind(wxEVT_DESTROY, [&frame, &destroyed](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == &frame)
            destroyed = true;
        e.Skip();
    });
    if (!frame.Create())
        return false;
    wxTheApp->SetTopWindow(&frame);
    frame.SetSize(1200, 900);
    frame.Show();
    CDiskDevTree& drives = *frame.m_wndDiskTree;
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = drives.GetFirstChild(drives.GetRootItem(), cookie);
    if (first.IsOk())
        drives.SelectItem(first);
    Pump(std::chrono::milliseconds(300));
    return true;
}

// Closes the window and drops what the engine kept, ready for the next round.
inline void CloseFrame(CMainFrame& frame, const bool& destroyed)
{
    frame.Destroy();
    // A top-level window is deleted in the application's idle processing,
    // which a dispatch alone never reaches.
    PumpUntil(
        [&] {
            wxTheApp->ProcessIdle();
            return destroyed;
        },
        std::chrono::seconds(60));
    ReleaseVolumeManager();
    DiskTable::Instance().Clear();
    g_DriveDescriptors.clear();
    ResetShutdownForTests();
    WxDispatcher::Reopen();
}

// The folder item that lists the most files (found through the engine),
// with that count; none when the tree is empty.
inline wxTreeItemId LargestFolder(CFolderTree& tree, std::size_t& files, int* folders = nullptr)
{
    CVolumeManager* manager = g_pVolumeManager.load();
    wxTreeItemId largest;
    files = 0;
    if (!manager)
        return largest;
    std::vector<wxTreeItemId> pending{tree.GetRootItem()};
    MemoryFileList rows;
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        if (DisplayEntry* entry = tree.EntryOf(item)) {
            if (folders)
                ++*folders;
            manager->FillFileList(&rows, entry);
            if (rows.m_rows.size() > files || !largest.IsOk()) {
                files = rows.m_rows.size();
                largest = item;
            }
        }
        wxTreeItemIdValue c;
        for (wxTreeItemId child = tree.GetFirstChild(item, c); child.IsOk(); child = tree.GetNextChild(item, c))
            pending.push_back(child);
    }
    return largest;
}

// The program's start as far as the benchmarks need: no update request,
// settings kept away from the user's, wx started with an event loop of this
// thread. ok() is false without an X display.
class WxSession {
public:
    WxSession(int& argc, char** argv)
    {
        setenv("FENNOWAY_UPDATE_SERVER", "", 1);
        const std::string settings = (fs::temp_directory_path() / "fennoway-bench-ui").string();
        fs::create_directories(settings);
        g_szIniPath = settings + "/cfg.ini";
        wxApp::SetInstance(new CApp);
        m_started = wxEntryStart(argc, argv);
        if (!m_started) {
            std::fprintf(stderr, "wx could not start: is there an X display (run under xvfb-run)?\n");
            return;
        }
        m_loop = std::make_unique<wxEventLoop>();
        m_active = std::make_unique<wxEventLoopActivator>(m_loop.get());
    }
    ~WxSession()
    {
        m_active.reset();
        m_loop.reset();
        if (m_started)
            wxEntryCleanup();
    }
    WxSession(const WxSession&) = delete;
    WxSession& operator=(const WxSession&) = delete;
    bool ok() const { return m_started; }

private:
    bool m_started = false;
    std::unique_ptr<wxEventLoop> m_loop;
    std::unique_ptr<wxEventLoopActivator> m_active;
};

}  // namespace uibench
