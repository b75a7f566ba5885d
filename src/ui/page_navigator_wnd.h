// The navigation pane's window: hosts the pages, selection and layout of
// CCustomPageNavigator in a wx window, places and shows the pane windows,
// routes the mouse, cursor, tooltips and the configure menu to the control,
// and paints through its theme into an off-screen buffer.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include <wx/bmpbndl.h>
#include <wx/cursor.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "ui/model/nav_menu.h"
#include "ui/model/page_navigator.h"
#include "ui/nav_theme.h"

class CCustomPageNavigatorWnd : public wxWindow, public CCustomPageNavigator {
public:
    CCustomPageNavigatorWnd();
    ~CCustomPageNavigatorWnd() override;

    bool Create(wxWindow* parent, const wxRect& rect, wxWindowID id, long style = 0);

    // The icons are copied; either may be empty.
    PAGE_ITEM_INFO* InsertItem(int nIndex, const wchar_t* text, const wxBitmapBundle& large,
                               const wxBitmapBundle& small, LPARAM lParam, bool bRedraw);
    // Adds `window` as a pane of `page`; the window becomes a child of this one.
    ITEM_PANE_INFO* AddPane(PAGE_ITEM_INFO* page, wxWindow* window, int nIndex, const wchar_t* caption, int nHeight,
                            bool bRedraw);

    static PaneWindow ToPane(wxWindow* window) { return static_cast<void*>(window); }
    static wxWindow* FromPane(PaneWindow pane) { return static_cast<wxWindow*>(pane); }

    // A theme changed: when it is this control's, the control and its children repaint.
    void OnPaintManagerChanged(const CNavTheme* changed);

    int GetCaptionHeight() const override;
    int GetPaneCaptionHeight() const override;
    int GetSplitterHeight() const override;

    // Paints the control (not its children) onto `dc`, as a paint pass would.
    void PrintClient(wxDC& dc);
    // Paint passes that drew something (an empty window draws nothing).
    int GetPaintPassCount() const { return m_paintPasses; }

    // The configure menu as wx builds it from the control's description.
    static std::unique_ptr<wxMenu> MakeMenu(const std::vector<NavMenuEntry>& entries);

protected:
    bool HasWindow() const override;
    UiRect GetNavigatorClientRect() const override;
    HWND GetParentHwnd() const override;
    void RedrawAll() override;
    bool IsPaneWindow(PaneWindow window) const override;
    void AdoptPaneWindow(PaneWindow window) override;
    void ShowPaneWindow(PaneWindow window, bool bShow) override;
    void MovePaneWindow(PaneWindow window, const UiRect& rc) override;
    bool HasFocusedWindow() const override;
    void FocusPaneWindow(PaneWindow window) override;
    void SetToolTipTools(const std::vector<ToolTipTool>& tools) override;
    bool HasMouseCapture() const override;
    void SetMouseCapture() override;
    void ReleaseMouseCapture() override;
    void InvalidateAll(bool bErase) override;
    void UpdateCursor() override;
    bool IsPopupMenuOpen() const override;
    bool HasTabStop() const override;
    void TakeFocus() override;
    void FocusTopLevelParent() override;
    void TrackConfigMenu(NavMenu& menu, int x, int y) override;
    void StartRepaintTimer() override;
    void StopRepaintTimer() override;

    // Shows the popup until it closes (tests stand in for the user here).
    virtual void ShowPopupMenu(wxMenu& menu, const wxPoint& position);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaneDestroyed(wxWindowDestroyEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnMouseLeave(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnActivateApp(wxActivateEvent& event);
    void UpdateToolTip(int x, int y);
    const wxCursor& CursorOf(Cursor kind) const;

    // Pane windows that still exist.
    std::set<wxWindow*> m_paneWindows;
    std::shared_ptr<const CNavTheme> m_theme;
    std::vector<ToolTipTool> m_tools;
    wxCursor m_cursorSizeNS;
    wxCursor m_cursorHand;
    wxTimer m_repaintTimer;
    wxPoint m_lastMouse;  // where the last mouse event happened, in client coordinates
    int m_paintPasses = 0;
    bool m_appBound = false;
};
