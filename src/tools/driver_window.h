// fennoway-scan's stand-in for the main window: it posts the jobs to the
// worker and answers the worker's messages, and it turns a stop signal into
// the worker's stop as the progress window's Stop does.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/memory_views.h"
#include "platform/windows.h"

class CRecoveryThread;
class DisplayEntry;
class EventPump;
class ScanOutput;

// A stop signal or output that could not be written: no job starts after
// either, and a job under way is stopped.
bool RunEnding(const ScanOutput& out);

// A file's line, without its line break: `kind`, its size, date and escaped
// path (`folderPath`, '/' when `inFolder`, then its name).
void AppendFileLine(std::string& out, char kind, const MemoryFileList::Row& row, const std::string& folderPath,
                    bool inFolder);

// The main window's side of the jobs. Its thread does nothing else while a
// job runs, so the worker's sends run their handlers on the worker's own
// thread (a monitor): a result row costs no thread switch. This thread holds
// the handler lock whenever it touches what the handlers touch.
class DriverWindow : public MessageTarget {
public:
    DriverWindow(CRecoveryThread& worker, ScanOutput& out);
    ~DriverWindow() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Writes out what is listed so far, then posts a job and answers the
    // worker until the job has ended. No job is posted after a stop signal or
    // a failed write; one that comes while the job runs stops it as the
    // progress window's Stop does. Throws std::bad_alloc when this side ran
    // out of memory during the job.
    void Run(UINT job, LPARAM lParam = 0);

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
    LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
};
