/*
 * Runs the worker thread's jobs without a display. Run flushes the output and posts a job, then
 * pumps messages until the worker sends its end-of-job message, checking every 50 ms for a stop
 * signal or a failed write. The worker's sends run Handle on the worker's own thread, so Run takes
 * the handler lock whenever it touches state the handlers share. Search results become text lines
 * as they arrive, and their rows are cleared at once.
 */
#include "tools/driver_window.h"

#include <chrono>
#include <new>

#include "engine/entry_model.h"
#include "engine/globals.h"
#include "engine/recovery_thread.h"
#include "engine/restore_report.h"
#include "engine/volume_manager.h"
#include "platform/event_pump.h"
#include "platform/text.h"
#include "tools/scan_output.h"
#include "tools/stop_signals.h"

namespace {

// How often the driver looks for a stop signal while it waits for a job.
constexpr std::chrono::milliseconds kSignalPoll{50};

// A search result's line, its folder's path taken from `folderPaths`.
void AppendResultLine(std::string& lines, const MemoryFileList::Row& row,
                      const std::unordered_map<const DisplayEntry*, std::string>& folderPaths)
{
    static const std::string kNoFolder;
    // A row whose parent has no recorded path gets an empty folder path and no '/' before its
    // name.
    auto it = folderPaths.find(row.data->m_pParent);
    const std::string& folderPath = it != folderPaths.end() ? it->second : kNoFolder;
    AppendFileLine(lines, 'R', row, folderPath, !folderPath.empty());
    lines += '\n';
}

// The progress texts the engine queues for the window: nobody shows them
// here, but left in the queue they would hold a line per found file.
void DropStatusTexts()
{
    std::wstring text;
    // Each popped text is discarded until the queue is empty.
    while (g_StatusTextQueue.Pop(text)) {
    }
}

}  // namespace

bool RunEnding(const ScanOutput& out)
{
    return StopSignalled() || out.WriteError() != 0;
}

void AppendFileLine(std::string& out, char kind, const MemoryFileList::Row& row, const std::string& folderPath,
                    bool inFolder)
{
    out += kind;
    out += '\t';
    AppendNumber(out, row.data->GetSize());
    out += '\t';
    // Column 2 holds the date text and column 0 the name.
    AppendUtf8(out, row.cols[2]);
    out += '\t';
    out += folderPath;
    if (inFolder)
        out += '/';
    AppendEscapedComponent(out, row.cols[0]);
}

DriverWindow::DriverWindow(CRecoveryThread& worker, ScanOutput& out)
    : m_worker(worker), m_out(out), m_pump(std::make_shared<EventPump>(Dispatcher::Sends::OnSenderThread)),
      m_hwnd(RegisterWindow(this, m_pump))
{
}

DriverWindow::~DriverWindow()
{
    // Holding the handler lock keeps a send from the worker from running while the window is being
    // unregistered.
    Dispatcher::HandlerLock lock(*m_pump);
    UnregisterWindow(m_hwnd);
}

LRESULT DriverWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Out of memory here, on the driver's thread: the job is stopped and
    // Run reports it once the job has ended.
    try {
        return Handle(msg, wParam, lParam);
    } catch (const std::bad_alloc&) {
        m_outOfMemory = true;
        m_worker.RequestStop();
        // If the end-of-job message itself threw, m_ended is still set, so Run's wait can finish.
        if (msg == WM_CALL_STOP_PROGRESS_THREAD)
            m_ended = true;
        return 0;
    }
}

void DriverWindow::Run(UINT job, LPARAM lParam)
{
    {
        Dispatcher::HandlerLock lock(*m_pump);
        m_ended = false;
        m_out.Flush();
        // On a stop or failed write no job is posted and m_ended stays false.
        if (RunEnding(m_out))
            return;
    }
    // If posting fails, Run returns at once without waiting.
    if (!m_worker.PostThreadMessage(job, m_hwnd, lParam))
        return;
    bool stopAsked = false;
    for (;;) {
        bool ended = false;
        {
            Dispatcher::HandlerLock lock(*m_pump);
            // stopAsked makes RequestStop go out once. From then on the wait watches only m_ended,
            // so the pump keeps answering until the worker ends the job.
            if (!stopAsked && RunEnding(m_out)) {
                m_worker.RequestStop();
                stopAsked = true;
            }
        }
        // RunUntil returns when the predicate holds or after kSignalPoll, so a stop signal is seen
        // within 50 ms.
        m_pump->RunUntil([&] { return m_ended || (!stopAsked && RunEnding(m_out)); }, kSignalPoll);
        {
            Dispatcher::HandlerLock lock(*m_pump);
            ended = m_ended;
        }
        // Drained on every turn, outside the lock.
        DropStatusTexts();
        if (ended)
            break;
    }
    Dispatcher::HandlerLock lock(*m_pump);
    // An allocation failure in a handler surfaces here, on the caller's thread, only after the job
    // has ended.
    if (m_outOfMemory)
        throw std::bad_alloc();
}

LRESULT DriverWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CALL_SET_ERROR:
        m_worker.m_dwLastError = static_cast<DWORD>(wParam);
        return 0;
    case WM_CALL_CHECK_STOP:
        DropStatusTexts();
        // The worker's stop check also drains the status texts; the returned flag tells the worker
        // whether to stop.
        return m_worker.m_bStopRequested;
    case WM_CALL_ADD_NEXT_RESULT: {
        CVolumeManager* manager = g_pVolumeManager.load();
        // Without a volume manager the answer is FALSE.
        if (!manager)
            return FALSE;
        const BOOL added = manager->AddNextResult(m_hwnd, &m_results);
        // Lines are built only when folder paths were given. Rows are cleared either way, so
        // m_results holds one batch at most.
        if (m_folderPaths)
            for (const MemoryFileList::Row& row : m_results.m_rows)
                AppendResultLine(m_resultLines, row, *m_folderPaths);
        m_results.m_rows.clear();
        return added;
    }
    case WM_CALL_STOP_PROGRESS_THREAD:
        m_ended = true;
        // Only a restore job's end keeps a report.
        if (wParam == JOB_RESTORE_FILES)
            m_report = RestoreReportOf(m_worker);
        return TRUE;
    case WM_PLATFORM_MESSAGE_BOX:
        // A null text pointer writes nothing.
        if (lParam)
            m_out.Error(Utf8FromWide(reinterpret_cast<const wchar_t*>(lParam)));
        return 0;
    default:
        return 0;
    }
}
