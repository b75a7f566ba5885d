// The client area's splitter: the left column keeps its width when the
// window is resized; a window made too narrow for it squeezes it, and it gets
// its width back as the window grows again. Either column may be dragged
// down to nothing, but the bar always stays inside the window where it can
// be grabbed again: the splitter never unsplits.
#pragma once

#include <wx/splitter.h>

class CPNSplitterWnd : public wxSplitterWindow {
public:
    // What is left of a column dragged to the window's edge.
    static constexpr int kMinimumPaneSize = 1;

    CPNSplitterWnd(wxWindow* parent, wxWindowID id);

    bool SplitVertically(wxWindow* window1, wxWindow* window2, int sashPosition = 0) override;

protected:
    // The bar: a plain band in the panes' frame colour.
    void DrawSash(wxDC& dc) override;
    void OnDoubleClickSash(int x, int y) override;

private:
    // The left column's width as last set by the program or a drag of the
    // bar, which a resize does not change.
    int m_nChosenPosition = 0;
    bool m_bResizing = false;
};
