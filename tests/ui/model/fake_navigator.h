// A navigation pane over recording fake windows, and an owner that answers
// its selection notifications, for tests without a display.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/event_pump.h"
#include "platform/windows.h"
#include "ui/model/nav_menu.h"
#include "ui/model/page_navigator.h"

// Holds what the navigator did to one pane window; pane handles point at these and are cast back
// by Win.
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
        // The created flag is set before Initialize and the initialized flag after it, so
        // Initialize runs while the navigator counts as created but not yet initialized.
        m_nStateFlags |= kStateCreated;
        hasWindow = true;
        client = UiRect{0, 0, width, height};
        Initialize();
        m_nStateFlags |= kStateInitialized;
    }
    void Resize(int width, int height)
    {
        client = UiRect{0, 0, width, height};
        // Replaces the client area first, so the layout pass works from the new size.
        UpdateLayout(true);
    }
    PaneWindow NewPane()
    {
        // Because windows is a deque, adding to its end leaves earlier elements in place, so
        // handles returned before stay valid.
        windows.emplace_back();
        return &windows.back();
    }
    // The handle must come from NewPane, since it is cast straight to FakePaneWindow.
    static FakePaneWindow& Win(PaneWindow pane) { return *static_cast<FakePaneWindow*>(pane); }

    bool hasWindow = false;
    UiRect client;
    HWND parent = 0;
    bool anyFocus = false;
    int redraws = 0;
    std::vector<ToolTipTool> tools;
    std::deque<FakePaneWindow> windows;
    // Mouse, focus and menu.
    bool capture = false;
    int captureTakes = 0;
    int invalidations = 0;
    int cursorUpdates = 0;
    bool menuOpen = false;
    bool tabStop = false;
    int focusTaken = 0;
    int topLevelFocus = 0;
    bool timerRunning = false;
    int menusTracked = 0;
    NavMenu trackedMenu;
    int menuX = 0, menuY = 0;
    // Runs while the configure menu is "open", with the prepared menu.
    std::function<void(NavMenu&)> onMenu;

protected:
    bool HasWindow() const override { return hasWindow; }
    UiRect GetNavigatorClientRect() const override { return client; }
    HWND GetParentHwnd() const override { return parent; }
    void RedrawAll() override { ++redraws; }
    // A null handle, or one whose alive flag a test has cleared, counts as no pane window, which
    // lets a test stand in for a destroyed pane.
    bool IsPaneWindow(PaneWindow window) const override { return window && Win(window).alive; }
    void AdoptPaneWindow(PaneWindow) override {}
    void ShowPaneWindow(PaneWindow window, bool bShow) override { Win(window).shown = bShow; }
    void MovePaneWindow(PaneWindow window, const UiRect& rc) override { Win(window).rect = rc; }
    bool HasFocusedWindow() const override { return anyFocus; }
    void FocusPaneWindow(PaneWindow window) override
    {
        // Focus is cleared on every fake window first, so at most one of them reports focused.
        for (auto& w : windows)
            w.focused = false;
        Win(window).focused = true;
    }
    void SetToolTipTools(const std::vector<ToolTipTool>& t) override { tools = t; }
    bool HasMouseCapture() const override { return capture; }
    void SetMouseCapture() override
    {
        // capture holds the current state and is cleared by ReleaseMouseCapture, while
        // captureTakes keeps counting every take.
        capture = true;
        ++captureTakes;
    }
    void ReleaseMouseCapture() override { capture = false; }
    void InvalidateAll(bool) override { ++invalidations; }
    void UpdateCursor() override { ++cursorUpdates; }
    bool IsPopupMenuOpen() const override { return menuOpen; }
    bool HasTabStop() const override { return tabStop; }
    void TakeFocus() override { ++focusTaken; }
    void FocusTopLevelParent() override { ++topLevelFocus; }
    // Behaves like a modal menu: it prepares the menu, records the menu and its position, marks
    // the menu open while onMenu runs so the callback sees IsPopupMenuOpen answer true, then
    // closes it and calls OnMenuClosed.
    void TrackConfigMenu(NavMenu& menu, int x, int y) override
    {
        ++menusTracked;
        PrepareConfigMenu(menu);
        trackedMenu = menu;
        menuX = x;
        menuY = y;
        menuOpen = true;
        if (onMenu)
            onMenu(menu);
        menuOpen = false;
        OnMenuClosed();
    }
    void StartRepaintTimer() override { timerRunning = true; }
    void StopRepaintTimer() override { timerRunning = false; }
};

// Records the selection notifications it receives; answers `beforeAnswer` to the first.
class NotificationOwner : public MessageTarget {
public:
    // Registers with a new event pump that this object owns; BuildNavigator uses the resulting
    // handle as the navigator's parent.
    NotificationOwner() : m_pump(std::make_shared<EventPump>()) { hwnd = RegisterWindow(this, m_pump); }
    // Unregistering here stops messages from reaching the object once it is destroyed.
    ~NotificationOwner() override { UnregisterWindow(hwnd); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        // Other messages get 0 and are not recorded.
        if (msg != CCustomPageNavigator::g_nMsgSelectionNotification)
            return 0;
        // wParam carries a pointer to the notification; the struct is copied out, so the record
        // does not depend on the sender's storage after the call returns.
        auto note = *reinterpret_cast<const CCustomPageNavigator::SELECTION_NOTIFICATION*>(wParam);
        notes.push_back(note);
        // After-notifications always get 0, and every before-notification gets beforeAnswer, so a
        // test chooses its answer to a pending change.
        return note.m_bAfter ? 0 : beforeAnswer;
    }

    HWND hwnd = 0;
    LRESULT beforeAnswer = 0;
    std::vector<CCustomPageNavigator::SELECTION_NOTIFICATION> notes;

private:
    std::shared_ptr<EventPump> m_pump;
};

// A created navigator whose notifications go to `owner`, with pages named by
// `texts`, each holding one pane that fills the page (as the main window
// builds them); the notifications of building are dropped.
inline void BuildNavigator(FakeNavigator& nav, NotificationOwner& owner, const std::vector<const wchar_t*>& texts,
                           int w = 230, int h = 600)
{
    // The parent is set before Create, so the notifications raised while building reach the owner.
    nav.parent = owner.hwnd;
    nav.Create(w, h);
    for (const wchar_t* text : texts) {
        CCustomPageNavigator::PAGE_ITEM_INFO* page = nav.InsertItemEx(-1, text, nullptr, nullptr, 0, false);
        // Each page gets one pane from NewPane, so a test can inspect that pane's fake window
        // through Win.
        page->AddPane(nav.NewPane(), -1, L"", -1, true);
    }
    // Drops the notes that inserting the pages produced, so a test sees only what happens after
    // building.
    owner.notes.clear();
}
