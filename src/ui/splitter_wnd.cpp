#include "ui/splitter_wnd.h"

#include <wx/dc.h>
#include <wx/settings.h>

CPNSplitterWnd::CPNSplitterWnd(wxWindow* parent, wxWindowID id)
    : wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH | wxCLIP_CHILDREN)
{
    SetSashGravity(0.0);
    // With no minimum a drag to an edge, or a double click, would unsplit the
    // window and take the bar away with the column.
    SetMinimumPaneSize(kMinimumPaneSize);
    Bind(wxEVT_SPLITTER_DOUBLECLICKED, [](wxSplitterEvent& event) { event.Veto(); });
    // A drag of the bar chooses the width; a resize only squeezes it. The
    // splitter tells of both alike when they are done: a resize asks first
    // where the bar goes, a drag tells where it moves.
    Bind(wxEVT_SPLITTER_SASH_POS_RESIZE, [this](wxSplitterEvent& event) {
        m_bResizing = true;
        // The splitter then keeps the bar inside the window: the chosen width
        // comes back as far as the window allows.
        if (m_nChosenPosition > 0)
            event.SetSashPosition(m_nChosenPosition);
    });
    Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, [this](wxSplitterEvent& event) {
        event.Skip();
        m_bResizing = false;
    });
    Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& event) {
        event.Skip();
        if (!m_bResizing)
            m_nChosenPosition = event.GetSashPosition();
        m_bResizing = false;
    });
}

bool CPNSplitterWnd::SplitVertically(wxWindow* window1, wxWindow* window2, int sashPosition)
{
    if (sashPosition > 0)
        m_nChosenPosition = sashPosition;
    return wxSplitterWindow::SplitVertically(window1, window2, sashPosition);
}

void CPNSplitterWnd::DrawSash(wxDC& dc)
{
    if (!IsSplit())
        return;
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE)));
    dc.DrawRectangle(GetSashPosition(), 0, GetSashSize(), size.GetHeight());
}

void CPNSplitterWnd::OnDoubleClickSash(int, int) {}
