#include "ui/page_navigator_wnd.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "ui/wx_dispatcher.h"

CCustomPageNavigatorWnd::CCustomPageNavigatorWnd() = default;

CCustomPageNavigatorWnd::~CCustomPageNavigatorWnd()
{
    // The pane windows are children and outlive this part of the object.
    for (wxWindow* window : m_paneWindows)
        window->Unbind(wxEVT_DESTROY, &CCustomPageNavigatorWnd::OnPaneDestroyed, this);
    m_paneWindows.clear();
}

bool CCustomPageNavigatorWnd::Create(wxWindow* parent, const wxRect& rect, wxWindowID id, long style)
{
    m_nStateFlags |= kStateCreated;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), style | wxFULL_REPAINT_ON_RESIZE))
        return false;
    Bind(wxEVT_PAINT, &CCustomPageNavigatorWnd::OnPaint, this);
    Bind(wxEVT_SIZE, &CCustomPageNavigatorWnd::OnSize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        UpdateLayout(false);
        event.Skip();
    });
    Initialize();
    m_nStateFlags |= kStateInitialized;
    UpdateLayout(false);
    return true;
}

CCustomPageNavigator::PAGE_ITEM_INFO* CCustomPageNavigatorWnd::InsertItem(int nIndex, const wchar_t* text,
                                                                          const wxBitmapBundle& large,
                                                                          const wxBitmapBundle& small, LPARAM lParam,
                                                                          bool bRedraw)
{
    NavIcon iconLarge, iconSmall;
    if (large.IsOk())
        iconLarge = NavIcon(large);
    if (small.IsOk())
        iconSmall = NavIcon(small);
    return InsertItemEx(nIndex, text, large.IsOk() ? &iconLarge : nullptr, small.IsOk() ? &iconSmall : nullptr,
                        lParam, bRedraw);
}

CCustomPageNavigator::ITEM_PANE_INFO* CCustomPageNavigatorWnd::AddPane(PAGE_ITEM_INFO* page, wxWindow* window,
                                                                       int nIndex, const wchar_t* caption,
                                                                       int nHeight, bool bRedraw)
{
    return page ? page->AddPane(ToPane(window), nIndex, caption, nHeight, bRedraw) : nullptr;
}

bool CCustomPageNavigatorWnd::HasWindow() const { return GetHandle() != nullptr && !IsBeingDeleted(); }

UiRect CCustomPageNavigatorWnd::GetNavigatorClientRect() const
{
    const wxSize size = GetClientSize();
    return UiRect{0, 0, size.GetWidth(), size.GetHeight()};
}

HWND CCustomPageNavigatorWnd::GetParentHwnd() const { return HwndOfWxWindow(GetParent()); }

void CCustomPageNavigatorWnd::RedrawAll()
{
    Refresh();
    Update();
}

bool CCustomPageNavigatorWnd::IsPaneWindow(PaneWindow window) const
{
    return m_paneWindows.count(FromPane(window)) != 0;
}

void CCustomPageNavigatorWnd::AdoptPaneWindow(PaneWindow pane)
{
    wxWindow* window = FromPane(pane);
    if (!window)
        return;
    if (window->GetParent() != this)
        window->Reparent(this);
    if (m_paneWindows.insert(window).second)
        window->Bind(wxEVT_DESTROY, &CCustomPageNavigatorWnd::OnPaneDestroyed, this);
}

void CCustomPageNavigatorWnd::ShowPaneWindow(PaneWindow pane, bool bShow)
{
    if (IsPaneWindow(pane))
        FromPane(pane)->Show(bShow);
}

void CCustomPageNavigatorWnd::MovePaneWindow(PaneWindow pane, const UiRect& rc)
{
    if (!IsPaneWindow(pane))
        return;
    FromPane(pane)->SetSize(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
    FromPane(pane)->Refresh();
}

bool CCustomPageNavigatorWnd::HasFocusedWindow() const { return wxWindow::FindFocus() != nullptr; }

void CCustomPageNavigatorWnd::FocusPaneWindow(PaneWindow pane)
{
    if (IsPaneWindow(pane))
        FromPane(pane)->SetFocus();
}

void CCustomPageNavigatorWnd::OnPaneDestroyed(wxWindowDestroyEvent& event)
{
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (window && m_paneWindows.erase(window))
        window->Unbind(wxEVT_DESTROY, &CCustomPageNavigatorWnd::OnPaneDestroyed, this);
    event.Skip();
}

void CCustomPageNavigatorWnd::OnSize(wxSizeEvent& event)
{
    UpdateLayout(true);
    event.Skip();
}

namespace {

wxRect ToWx(const UiRect& rc) { return wxRect(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height())); }

}  // namespace

// A plain drawing of the layout: the themed look comes with the paint manager.
void CCustomPageNavigatorWnd::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(text);

    const UiRect client = GetClientRectOfLayout();
    dc.SetPen(wxPen(shadow));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(ToWx(client));

    dc.SetBrush(wxBrush(face));
    const UiRect caption = GetCaptionRect();
    if (!caption.IsEmpty()) {
        dc.DrawRectangle(ToWx(caption));
        if (const PAGE_ITEM_INFO* page = GetSelectedItem())
            dc.DrawLabel(page->m_strText, ToWx(caption).Deflate(4, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    }
    if (!GetSplitterRect().IsEmpty())
        dc.DrawRectangle(ToWx(GetSplitterRect()));
    if (!GetBottomBarRect().IsEmpty())
        dc.DrawRectangle(ToWx(GetBottomBarRect()));

    for (int pos = 0; const PAGE_ITEM_INFO* item = GetItemAt(pos); ++pos) {
        if (item->m_rcItem.IsEmpty())
            continue;
        const bool selected = item == GetSelectedItem();
        dc.SetBrush(wxBrush(selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : face));
        dc.SetTextForeground(selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : text);
        dc.DrawRectangle(ToWx(item->m_rcItem));
        wxString label;
        if (item->m_nFlags & kItemConfig)
            label = wxString::FromUTF8("\xC2\xBB");  // a double arrow: more choices
        else if (item->m_nFlags & kItemExpanded)
            label = item->m_strText;
        else if (!item->m_strText.empty())
            label = wxString(item->m_strText.substr(0, 1));
        dc.DrawLabel(label, ToWx(item->m_rcItem).Deflate(4, 0),
                     ((item->m_nFlags & kItemExpanded) ? wxALIGN_LEFT : wxALIGN_CENTER_HORIZONTAL) |
                         wxALIGN_CENTER_VERTICAL);
    }

    if (const PAGE_ITEM_INFO* page = GetSelectedItem()) {
        dc.SetBrush(wxBrush(face));
        dc.SetTextForeground(text);
        for (const ITEM_PANE_INFO* pane : page->m_arrPanes) {
            if (pane->m_rcCaption.IsEmpty())
                continue;
            dc.DrawRectangle(ToWx(pane->m_rcCaption));
            dc.DrawLabel(pane->m_strCaption, ToWx(pane->m_rcCaption).Deflate(4, 0),
                         wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        }
    }
}
