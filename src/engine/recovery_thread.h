// The engine's worker thread. The main window posts a job (scan, search,
// result-list fill, restore) and waits in a modal progress dialog; the worker
// answers only by sending to that window, and ends every job by sending
// WM_CALL_STOP_PROGRESS_THREAD with the job's code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/destination_guard.h"
#include "engine/drive_record.h"
#include "platform/message_thread.h"
#include "platform/win_types.h"

class CRecoveryThread : public MessageThread {
public:
    using PauseFunction = std::function<void(std::chrono::milliseconds)>;

    CRecoveryThread();
    ~CRecoveryThread() override;

    // Posts a job (or any other message) to the worker. Each job gets the next
    // sequence number, so a stop can name the job it is meant for.
    bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Stops the job posted last, at its next poll, even while it still waits in
    // the queue or in its first pause; a job posted later is not stopped.
    // FALSE when every posted job has ended (nothing to stop).
    BOOL RequestStop();

    // Where the next restore writes. Each folder it writes in is judged by
    // its descriptor against what the last scan read (ScannedSourcesOf the
    // drive it scanned): one on the scanned volume gets no file.
    void SetRestoreTarget(const std::string& folder, BOOL bRestorePaths);
    std::wstring GetReport() const { return m_strReport; }

    // The job frame's pauses (250 ms each); tests make them short. Set it
    // before Start or while no job is posted: the worker calls it unlocked.
    void SetPauseFunction(PauseFunction pause);

    std::string m_strTargetFolder;  // a Linux path (UTF-8)
    BOOL m_bRestorePaths = FALSE;
    int m_nProcessed = 0;
    int m_nNotRestored = 0;
    int m_nSucceeded = 0;
    std::wstring m_strReport;
    // How the last restore ended: set when a stop left checked files untried,
    // with their number. The restore job sets both at its start and its end.
    bool m_bRestoreStopped = false;
    int m_nNotTried = 0;
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<DWORD> m_dwLastError{0};

protected:
    void OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    void OnCallScanDrive(WPARAM wParam, LPARAM lParam);
    void OnCallSearchFiles(WPARAM wParam, LPARAM lParam);
    void OnCallFillResultList(WPARAM wParam, LPARAM lParam);
    void OnCallRestoreFiles(WPARAM wParam, LPARAM lParam);

private:
    template <class Job>
    void RunJob(HWND window, RecoveryJob code, Job&& job);
    void Pause();

    PauseFunction m_pause;
    std::vector<ScannedSource> m_scanned;  // what the last scan read; worker only
    std::mutex m_postLock;                     // numbering and queueing a job are one step
    std::atomic<std::uint64_t> m_nPostedJob{0};    // number of the job posted last
    std::atomic<std::uint64_t> m_nStopJob{0};      // highest job number a stop was asked for
    std::atomic<std::uint64_t> m_nFinishedJob{0};  // number of the job that ended last
    std::uint64_t m_nStartedJob = 0;               // worker only
};

bool IsRecoveryJobMessage(UINT msg);
