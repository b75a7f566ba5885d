#include "engine/recovery_thread.h"

#include <new>
#include <thread>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/restore_output.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/windows.h"

namespace {
constexpr std::chrono::milliseconds kJobPause{250};
}

bool IsRecoveryJobMessage(UINT msg)
{
    return msg == WM_CALL_SCAN_DRIVE || msg == WM_CALL_SEARCH_FILES || msg == WM_CALL_FILL_RESULT_LIST ||
           msg == WM_CALL_RESTORE_FILES;
}

CRecoveryThread::CRecoveryThread()
    : m_pause([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); })
{
}

CRecoveryThread::~CRecoveryThread()
{
    PostQuit();
    Join();
}

void CRecoveryThread::SetPauseFunction(PauseFunction pause)
{
    m_pause = std::move(pause);
}

void CRecoveryThread::Pause()
{
    if (m_pause)
        m_pause(kJobPause);
}

bool CRecoveryThread::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> guard(m_postLock);
    if (!MessageThread::PostThreadMessage(msg, wParam, lParam))
        return false;
    if (IsRecoveryJobMessage(msg))
        m_nPostedJob.fetch_add(1);
    return true;
}

BOOL CRecoveryThread::RequestStop()
{
    std::lock_guard<std::mutex> guard(m_postLock);
    std::uint64_t posted = m_nPostedJob.load();
    if (m_nFinishedJob.load() >= posted)
        return FALSE;
    m_nStopJob = posted;
    m_bStopRequested = true;
    return TRUE;
}

void CRecoveryThread::SetRestoreTarget(const std::string& folder, BOOL bRestorePaths)
{
    m_strTargetFolder = folder;
    m_bRestorePaths = bRestorePaths;
}

void CRecoveryThread::OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CALL_SCAN_DRIVE: OnCallScanDrive(wParam, lParam); break;
    case WM_CALL_SEARCH_FILES: OnCallSearchFiles(wParam, lParam); break;
    case WM_CALL_FILL_RESULT_LIST: OnCallFillResultList(wParam, lParam); break;
    case WM_CALL_RESTORE_FILES: OnCallRestoreFiles(wParam, lParam); break;
    default: break;
    }
}

template <class Job>
void CRecoveryThread::RunJob(HWND window, RecoveryJob code, Job&& job)
{
    // Jobs run in the order posted, so the Nth job started is the Nth posted.
    const std::uint64_t number = ++m_nStartedJob;
    Pause();
    if (!IsWindow(window)) {
        m_nFinishedJob = number;
        return;
    }
    g_StatusTextQueue.Clear();
    // Clear the flag, then honour a stop meant for this job: in this order a
    // stop that races the start is never lost.
    m_bStopRequested = false;
    if (m_nStopJob.load() >= number)
        m_bStopRequested = true;
    m_dwLastError = 0;
    m_bBusy = true;
    // A volume can make a reader ask for more memory than there is; the job
    // then ends with the memory code instead of taking the program down.
    try {
        job();
    } catch (const std::bad_alloc&) {
        FW_LOG(LOG_ERR, L"Out of memory in a recovery job");
        SendWindowMessage(window, WM_CALL_SET_ERROR, ERROR_NOT_ENOUGH_MEMORY, 0);
    }
    m_bBusy = false;
    m_nFinishedJob = number;
    if (code != JOB_RESTORE_FILES) {
        SendWindowMessage(window, WM_CALL_STOP_PROGRESS_THREAD, code, 0);
        Pause();
    } else {
        Pause();
        SendWindowMessage(window, WM_CALL_STOP_PROGRESS_THREAD, code, 0);
    }
}

void CRecoveryThread::OnCallScanDrive(WPARAM wParam, LPARAM)
{
    HWND window = static_cast<HWND>(wParam);
    RunJob(window, JOB_SCAN_DRIVE, [&] {
        m_scanned = ScannedSourcesOf(g_CurrentDrive);
        CreateVolumeManager();
        CVolumeManager* manager = g_pVolumeManager.load();
        if (!manager) {
            // No file system known: the boot sector could not be read, or names none of ours.
            const DWORD code = g_CurrentDrive.dwBootSectorError;
            SendWindowMessage(window, WM_CALL_SET_ERROR, code != 0 ? code : ERROR_WRONG_DISK, 0);
            return;
        }
        // The scan root names the volume the files come from: its device and label ("sdb1: USBSTICK").
        std::wstring rootName =
            DriveFieldText(g_CurrentDrive.szDeviceName) + L": " + DriveFieldText(g_CurrentDrive.szVolumeLabel);
        manager->ScanDrive(window, g_CurrentDrive.diskExtent, rootName);
    });
}

void CRecoveryThread::OnCallSearchFiles(WPARAM wParam, LPARAM)
{
    HWND window = static_cast<HWND>(wParam);
    RunJob(window, JOB_SEARCH_FILES, [&] {
        CVolumeManager* manager = g_pVolumeManager.load();
        if (g_nFileSystemType != FS_NONE && manager)
            manager->Search(&g_strSearchQuery, window);
    });
}

void CRecoveryThread::OnCallFillResultList(WPARAM wParam, LPARAM)
{
    HWND window = static_cast<HWND>(wParam);
    RunJob(window, JOB_FILL_RESULT_LIST, [&] {
        if (g_nFileSystemType == FS_NONE || !g_pVolumeManager.load())
            return;
        while (SendWindowMessage(window, WM_CALL_ADD_NEXT_RESULT, 0, 0) != 0) {
        }
    });
}

void CRecoveryThread::OnCallRestoreFiles(WPARAM wParam, LPARAM lParam)
{
    HWND window = static_cast<HWND>(wParam);
    const BOOL resultsOnly = lParam != 0;
    RunJob(window, JOB_RESTORE_FILES, [&] {
        m_bRestoreStopped = false;
        m_nNotTried = 0;
        CVolumeManager* manager = g_pVolumeManager.load();
        if (!manager)
            return;
        // The chosen folder is opened once, at the first file, and held for the
        // job; it and each folder below it on another file system (or on a
        // passthrough FUSE file system, any) are judged as they are opened,
        // so a folder swapped since the window's check or the driver's is
        // caught.
        const std::vector<ScannedSource> scanned = m_scanned;
        RestoreSession session(
            m_strTargetFolder,
            [scanned](int fd) {
                return !scanned.empty() && DestinationGuard().IsDescriptorOnScannedSources(scanned, fd);
            },
            [](int fd) { return DestinationGuard().IsServedThroughFolders(fd); });
        bool first = true;
        auto next = [&]() -> DisplayEntry* {
            DisplayEntry* file = nullptr;
            if (first || manager->m_nRestoreState == 1)
                file = manager->NextCheckedFile(first, resultsOnly);
            first = false;
            return file;
        };
        bool walkEnded = false;
        while (!m_bStopRequested) {
            DisplayEntry* file = next();
            if (!file) {
                walkEnded = true;
                break;
            }
            RestoreTarget target{m_strTargetFolder, {}, &session};
            // The session finds the file's folders from the one it lies in,
            // never from the root: the work stays linear in the depth.
            const DisplayEntry* folder = file->m_pParent;
            if (m_bRestorePaths && folder && folder->m_pParent) {
                target.source = folder;
                g_StatusTextQueue.Push(RestoreStatusText(folder));
            }
            std::lock_guard<std::mutex> guard(g_csDeviceAccess);
            ++m_nProcessed;
            session.NoteKept({});  // a file may fail before it reaches the session
            DWORD code = manager->RestoreFile(file, target);
            if (code != 0) {
                ++m_nNotRestored;
                // A file kept in part is named as it was written, where the user will find it.
                const std::wstring name =
                    session.KeptName().empty() ? manager->GetEntryName(file) : WideFromUtf8(session.KeptName());
                m_strReport += name + L" NOT RESTORED: " + Win32ErrorText(code);
            } else {
                ++m_nSucceeded;
            }
        }
        if (walkEnded)
            return;
        // Stopped: count the checked files the walk did not reach.
        int notTried = 0;
        while (next())
            ++notTried;
        m_nNotTried = notTried;
        m_bRestoreStopped = notTried > 0;
    });
}
