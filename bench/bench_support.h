// What the benchmarks share: where the large volumes live, building them once
// per run, an image made the selected drive, a window that answers the
// readers' stop polls with "go on", the recovery worker and the main
// window's part of a job.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "engine/drive_record.h"
#include "engine/globals.h"
#include "engine/recovery_thread.h"
#include "platform/disk_table.h"
#include "platform/event_pump.h"
#include "platform/windows.h"

// $FENNOWAY_BENCH_DIR, or /tmp/fennoway-bench.
inline std::string BenchDir()
{
    const char* dir = std::getenv("FENNOWAY_BENCH_DIR");
    return dir && *dir ? dir : "/tmp/fennoway-bench";
}

// Builds (or keeps) the large scan volumes of bench/scan_end_to_end_volumes.sh
// in BenchDir(); false when that failed.
inline bool BenchVolumes()
{
    static const bool built = [] {
        const std::string script = std::string(FENNOWAY_BENCH_SOURCE_DIR) + "/scan_end_to_end_volumes.sh";
        const std::string command = "bash '" + script + "' '" + BenchDir() + "'";
        return std::system(command.c_str()) == 0;
    }();
    return built;
}

// Makes the image of `size` bytes disk 0 and its whole extent the selected
// drive, with `fileSystem` and `label` (the reader bounds a folder's size by
// the selected drive's).
inline void SelectBenchDrive(const std::string& image, std::uint64_t size, const wchar_t* fileSystem,
                             const wchar_t* label = L"")
{
    DiskTable::Instance().Assign({DiskTableEntry{image, size}});
    DriveDescriptor_st drive{};
    std::wcscpy(drive.szDeviceName, L"bench");
    std::wcscpy(drive.szFileSystemName, fileSystem);
    std::wcscpy(drive.szVolumeLabel, label);
    drive.diskExtent = DISK_EXTENT{0, 0, size};
    drive.ullTotalBytes = size;
    g_DriveDescriptors = {drive};
    g_nSelectedDrive = 0;
    g_CurrentDrive = drive;
}

// A window of the calling thread that never asks a reader to stop: its polls
// are plain calls.
class NeverStop : public MessageTarget {
public:
    NeverStop() : m_pump(std::make_shared<EventPump>()) { hwnd = RegisterWindow(this, m_pump); }
    ~NeverStop() override { UnregisterWindow(hwnd); }
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    HWND hwnd = 0;

private:
    std::shared_ptr<EventPump> m_pump;
};

// The main window's side of a job: keeps the worker's error, answers its stop
// polls, and Run posts a job and pumps until the job's end.
class JobWindow : public MessageTarget {
public:
    explicit JobWindow(CRecoveryThread& worker) : m_worker(worker), m_hwnd(RegisterWindow(this, m_pump)) {}
    ~JobWindow() override { UnregisterWindow(m_hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_CALL_SET_ERROR)
            m_worker.m_dwLastError = static_cast<DWORD>(wParam);
        if (msg == WM_CALL_CHECK_STOP)
            return m_worker.m_bStopRequested;
        if (msg == WM_CALL_STOP_PROGRESS_THREAD)
            m_ended = true;
        return 0;
    }
    void Run(UINT job, LPARAM lParam = 0)
    {
        m_ended = false;
        m_worker.PostThreadMessage(job, m_hwnd, lParam);
        m_pump->RunUntil([&] { return m_ended; }, std::chrono::hours(1));
    }
    CRecoveryThread& m_worker;
    std::shared_ptr<EventPump> m_pump = std::make_shared<EventPump>();
    HWND m_hwnd;
    bool m_ended = false;
};

// The recovery worker, started without the job frame's pauses (so figures
// compare the work done) and ended with the object.
class BenchWorker {
public:
    BenchWorker()
    {
        m_worker.SetPauseFunction([](std::chrono::milliseconds) {});
        m_worker.Start();
    }
    ~BenchWorker()
    {
        m_worker.PostQuit();
        m_worker.Join();
    }
    BenchWorker(const BenchWorker&) = delete;
    BenchWorker& operator=(const BenchWorker&) = delete;
    CRecoveryThread& operator*() { return m_worker; }
    CRecoveryThread* operator->() { return &m_worker; }

private:
    CRecoveryThread m_worker;
};
