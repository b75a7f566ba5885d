// A navigation pane over recording fake windows, and an owner that answers
// its selection notifications, for tests without a display.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/event_pump.h"
#include "platform/windows.h"
#include "ui/model/page_navigator.h"

struct FakePaneWindow {
    bool alive = true;
    bool shown = true;
    bool focused = false;
    UiRect rect;
};

class FakeNavigator : public CCustomPageNavigator {
public:
    // Makes the window exist with a client area of width x height.
    void Create(int width, int height)
    {
        m_nStateFlags |= kStateCreated;
        hasWindow = true;
        client = UiRect{0, 0, width, height};
        Initialize();
        m_nStateFlags |= kStateInitialized;
    }
    void Resize(int width, int height)
    {
        client = UiRect{0, 0, width, height};
        UpdateLayout(true);
    }
    PaneWindow NewPane()
    {
        windows.emplace_back();
        return &windows.back();
    }
    static FakePaneWindow& Win(PaneWindow pane) { return *static_cast<FakePaneWindow*>(pane); }

    bool hasWindow = false;
    UiRect client;
    HWND parent = 0;
    bool anyFocus = false;
    int redraws = 0;
    std::vector<ToolTipTool> tools;
    std::deque<FakePaneWindow> windows;

protected:
    bool HasWindow() const override { return hasWindow; }
    UiRect GetNavigatorClientRect() const override { return client; }
    HWND GetParentHwnd() const override { return parent; }
    void RedrawAll() override { ++redraws; }
    bool IsPaneWindow(PaneWindow window) const override { return window && Win(window).alive; }
    void AdoptPaneWindow(PaneWindow) override {}
    void ShowPaneWindow(PaneWindow window, bool bShow) override { Win(window).shown = bShow; }
    void MovePaneWindow(PaneWindow window, const UiRect& rc) override { Win(window).rect = rc; }
    bool HasFocusedWindow() const override { return anyFocus; }
    void FocusPaneWindow(PaneWindow window) override
    {
        for (auto& w : windows)
            w.focused = false;
        Win(window).focused = true;
    }
    void SetToolTipTools(const std::vector<ToolTipTool>& t) override { tools = t; }
};

// Records the selection notifications it receives; answers `beforeAnswer` to the first.
class NotificationOwner : public MessageTarget {
public:
    NotificationOwner() : m_pump(std::make_shared<EventPump>()) { hwnd = RegisterWindow(this, m_pump); }
    ~NotificationOwner() override { UnregisterWindow(hwnd); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        if (msg != CCustomPageNavigator::g_nMsgSelectionNotification)
            return 0;
        auto note = *reinterpret_cast<const CCustomPageNavigator::SELECTION_NOTIFICATION*>(wParam);
        notes.push_back(note);
        return note.m_bAfter ? 0 : beforeAnswer;
    }

    HWND hwnd = 0;
    LRESULT beforeAnswer = 0;
    std::vector<CCustomPageNavigator::SELECTION_NOTIFICATION> notes;

private:
    std::shared_ptr<EventPump> m_pump;
};
