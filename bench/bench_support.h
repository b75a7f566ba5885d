// What the benchmarks share: where the large volumes live, building them once
// per run, and a window that answers the readers' stop polls with "go on".
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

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
