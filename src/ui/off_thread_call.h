// Work that may wait on a slow or failing disk or on a FUSE server (a drive's
// check, a look at a folder, making one) runs on a thread of its own, so the
// window's thread goes on with its events meanwhile. When the work has ended,
// `then` runs on the window's thread, unless the call was dropped first
// (Stop, or the caller gone): a read that hangs cannot be cut short, so its
// thread is left to end on its own and what it found goes unused.
#pragma once

#include <functional>
#include <memory>
#include <string>

class wxWindow;

class OffThreadCall {
public:
    // Starts `work` at once. `then` runs on the window's thread, from its
    // event loop (whichever runs, a modal dialog's included).
    OffThreadCall(std::function<void()> work, std::function<void()> then);
    // Drops the call.
    ~OffThreadCall();
    OffThreadCall(const OffThreadCall&) = delete;
    OffThreadCall& operator=(const OffThreadCall&) = delete;

    // `then` will not run.
    void Drop();

    // How many of these threads run now, dropped ones included (tests wait
    // for them before they take a slow disk away).
    static int RunningThreads();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Runs `work` off the window's thread under a progress window with `caption`
// and Stop, shown at once and modal to `parent`; returns when the work has
// ended (true) or Stop was pressed (false: the work is dropped).
bool RunUnderProgress(wxWindow* parent, const std::wstring& caption, std::function<void()> work);
