// The navigation pane's window: hosts the pages, selection and layout of
// CCustomPageNavigator in a wx window, places and shows the pane windows and
// draws the caption, the rows and the bottom bar.
#pragma once

#include <set>

#include <wx/bmpbndl.h>
#include <wx/window.h>

#include "ui/model/page_navigator.h"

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

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaneDestroyed(wxWindowDestroyEvent& event);

    // Pane windows that still exist.
    std::set<wxWindow*> m_paneWindows;
};
