/*
 * Hosts CCustomPageNavigator in a wx window. Create binds the paint, size, mouse, cursor, menu,
 * update-UI and timer events plus the app's activation, then initializes the control and lays it
 * out. The control reaches the window through the overridden hooks, which adopt, show, move and
 * focus pane windows, take the mouse capture, set tooltips and show the configure menu. Pane
 * windows are tracked in m_paneWindows and dropped on their wxEVT_DESTROY, so no hook uses one
 * after it is gone. Painting goes through a NavDcPainter over the shared theme into a buffered DC,
 * and the destructor undoes the bindings, the timer and the capture.
 */
#include "ui/page_navigator_wnd.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/tooltip.h>

#include "ui/model/nav_painter.h"
#include "ui/wx_dispatcher.h"

namespace {

// Popup menus of navigation panes being shown: mouse tracking pauses meanwhile.
int g_nOpenNavigatorMenus = 0;

constexpr int kRepaintTimerId = 1;

// Decodes a BMP held in memory and makes the colour 255, 0, 255 transparent through a mask. A file
// that fails to load gives a default-constructed wxBitmap.
wxBitmap BitmapFromFile(const std::vector<std::uint8_t>& file)
{
    wxMemoryInputStream in(file.data(), file.size());
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_BMP))
        return wxBitmap();
    image.SetMaskColour(255, 0, 255);
    return wxBitmap(image);
}

}  // namespace

// Starts with a fresh default CNavTheme and builds the two non-standard cursors once, for CursorOf
// to hand out.
CCustomPageNavigatorWnd::CCustomPageNavigatorWnd()
    : m_theme(std::make_shared<CNavTheme>()), m_cursorSizeNS(wxCURSOR_SIZENS), m_cursorHand(wxCURSOR_HAND)
{
}

CCustomPageNavigatorWnd::~CCustomPageNavigatorWnd()
{
    // Unbinds from the app only when Create bound to it and an app object still exists.
    if (m_appBound && wxTheApp)
        wxTheApp->Unbind(wxEVT_ACTIVATE_APP, &CCustomPageNavigatorWnd::OnActivateApp, this);
    // The timer is stopped here, while the rest of the object still exists, so no tick reaches
    // OnRepaintTimer afterwards.
    m_repaintTimer.Stop();
    // HasCapture is asked only once a native window exists.
    if (GetHandle() && HasCapture())
        ReleaseMouse();
    // The pane windows are children and outlive this part of the object.
    for (wxWindow* window : m_paneWindows)
        window->Unbind(wxEVT_DESTROY, &CCustomPageNavigatorWnd::OnPaneDestroyed, this);
    m_paneWindows.clear();
}

bool CCustomPageNavigatorWnd::Create(wxWindow* parent, const wxRect& rect, wxWindowID id, long style)
{
    // The created flag is set before the native window exists, so it stays set even when
    // wxWindow::Create returns false.
    m_nStateFlags |= kStateCreated;
    // The whole client area is painted into a buffer: no erasing, no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // wxFULL_REPAINT_ON_RESIZE makes every resize invalidate the whole client area rather than
    // only the newly exposed strip.
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), style | wxFULL_REPAINT_ON_RESIZE))
        return false;
    Bind(wxEVT_PAINT, &CCustomPageNavigatorWnd::OnPaint, this);
    Bind(wxEVT_SIZE, &CCustomPageNavigatorWnd::OnSize, this);
    // Re-lays out with false, unlike OnSize's true, and skips the event so other handlers still
    // see it.
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        UpdateLayout(false);
        event.Skip();
    });
    // Downs and double-clicks share OnMouse, which treats both as a press.
    for (const wxEventTypeTag<wxMouseEvent>& type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP,
                                                     wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_RIGHT_UP})
        Bind(type, &CCustomPageNavigatorWnd::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CCustomPageNavigatorWnd::OnMouseLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CCustomPageNavigatorWnd::OnCaptureLost, this);
    Bind(wxEVT_SET_CURSOR, &CCustomPageNavigatorWnd::OnSetCursor, this);
    Bind(wxEVT_MENU, &CCustomPageNavigatorWnd::OnMenuCommand, this);
    // The range covers every id from kCmdShowFewerButtons to kCmdShowMoreButtons inclusive;
    // kCmdPagesSettings is bound on its own below.
    Bind(wxEVT_UPDATE_UI, &CCustomPageNavigatorWnd::OnUpdateCommand, this, kCmdShowFewerButtons,
         kCmdShowMoreButtons);
    Bind(wxEVT_UPDATE_UI, &CCustomPageNavigatorWnd::OnUpdateCommand, this, kCmdPagesSettings);
    m_repaintTimer.SetOwner(this, kRepaintTimerId);
    // Only ticks carrying this timer's id reach OnRepaintTimer.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnRepaintTimer(); }, kRepaintTimerId);
    if (wxTheApp) {
        wxTheApp->Bind(wxEVT_ACTIVATE_APP, &CCustomPageNavigatorWnd::OnActivateApp, this);
        m_appBound = true;
    }
    // Initialize runs once the native window and every binding exist. The first layout follows
    // only after the initialized flag is set.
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
    // A NavIcon stays empty for an empty bundle, and InsertItemEx then gets nullptr in its place.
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
    // A null page adds nothing and returns nullptr.
    return page ? page->AddPane(ToPane(window), nIndex, caption, nHeight, bRedraw) : nullptr;
}

// ---------------------------------------------------------------- theme

void CCustomPageNavigatorWnd::OnPaintManagerChanged(const CNavTheme* changed)
{
    // Ignores changes to any other theme, and does nothing while no native window exists or the
    // window is being deleted.
    if (changed != m_theme.get() || !HasWindow())
        return;
    Refresh(true);
    // Pane windows are children, so they repaint along with the control.
    for (wxWindow* child : GetChildren())
        child->Refresh(true);
}

int CCustomPageNavigatorWnd::GetCaptionHeight() const { return m_theme->GetCaptionHeight(*this); }

int CCustomPageNavigatorWnd::GetPaneCaptionHeight() const { return m_theme->GetPaneCaptionHeight(*this); }

int CCustomPageNavigatorWnd::GetSplitterHeight() const
{
    // While the splitter is hidden, its height counts as 0 in the layout.
    return IsSplitterShown() ? m_theme->GetSplitterHeight() : 0;
}

// ---------------------------------------------------------------- window hooks

bool CCustomPageNavigatorWnd::HasWindow() const { return GetHandle() != nullptr && !IsBeingDeleted(); }

UiRect CCustomPageNavigatorWnd::GetNavigatorClientRect() const
{
    const wxSize size = GetClientSize();
    return UiRect{0, 0, size.GetWidth(), size.GetHeight()};
}

HWND CCustomPageNavigatorWnd::GetParentHwnd() const { return HwndOfWxWindow(GetParent()); }

// Refresh queues the repaint, and Update paints it at once instead of waiting for the event loop.
void CCustomPageNavigatorWnd::RedrawAll()
{
    Refresh();
    Update();
}

bool CCustomPageNavigatorWnd::IsPaneWindow(PaneWindow window) const
{
    // Only windows that were adopted and not yet destroyed count.
    return m_paneWindows.count(FromPane(window)) != 0;
}

void CCustomPageNavigatorWnd::AdoptPaneWindow(PaneWindow pane)
{
    wxWindow* window = FromPane(pane);
    // A null pane is ignored. The window is reparented only when needed, and it is bound to
    // wxEVT_DESTROY only on its first adoption, which insert's second reports.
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
    // Negative sizes are clamped to 0 before the window is moved.
    FromPane(pane)->SetSize(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
    FromPane(pane)->Refresh();
}

bool CCustomPageNavigatorWnd::HasFocusedWindow() const { return wxWindow::FindFocus() != nullptr; }

void CCustomPageNavigatorWnd::FocusPaneWindow(PaneWindow pane)
{
    if (IsPaneWindow(pane))
        FromPane(pane)->SetFocus();
}

// Drops a destroyed pane so no hook touches it again; Skip lets the destroy event reach other
// handlers.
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

// ---------------------------------------------------------------- mouse and cursor

bool CCustomPageNavigatorWnd::HasMouseCapture() const { return GetHandle() && HasCapture(); }

void CCustomPageNavigatorWnd::SetMouseCapture() { CaptureMouse(); }

void CCustomPageNavigatorWnd::ReleaseMouseCapture() { ReleaseMouse(); }

void CCustomPageNavigatorWnd::InvalidateAll(bool bErase) { Refresh(bErase); }

bool CCustomPageNavigatorWnd::IsPopupMenuOpen() const { return g_nOpenNavigatorMenus > 0; }

bool CCustomPageNavigatorWnd::HasTabStop() const { return HasFlag(wxTAB_TRAVERSAL); }

void CCustomPageNavigatorWnd::TakeFocus() { SetFocus(); }

void CCustomPageNavigatorWnd::FocusTopLevelParent()
{
    // With no top-level parent, the control itself takes the focus; with nothing focused at all,
    // the top-level parent takes it.
    if (!HasWindow())
        return;
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top) {
        SetFocus();
        return;
    }
    if (!wxWindow::FindFocus()) {
        top->SetFocus();
        return;
    }
    // Leave the focus where it is while the active window is this control's
    // own top-level window or a window inside it.
    auto isShownAncestor = [this](const wxWindow* window) {
        // True when window is one of this control's parents and that parent is shown or is a
        // top-level window.
        for (const wxWindow* up = GetParent(); up; up = up->GetParent()) {
            if (up == window)
                return up->IsShown() || up->IsTopLevel();
        }
        return false;
    };
    wxWindow* active = wxGetActiveWindow();
    bool keep = false;
    // Focus is kept only when no navigator menu is open, this control and the active window are
    // both enabled and shown, and some window up the active window's parent chain is one of this
    // control's shown parents.
    if (active && !IsPopupMenuOpen() && IsEnabled() && IsShown() && active->IsEnabled() && active->IsShown()) {
        for (const wxWindow* window = active; window && !keep; window = window->GetParent())
            keep = isShownAncestor(window);
    }
    // In every other case the top-level parent takes the focus.
    if (!keep)
        top->SetFocus();
}

const wxCursor& CCustomPageNavigatorWnd::CursorOf(Cursor kind) const
{
    switch (kind) {
    case Cursor::SizeNS:
        return m_cursorSizeNS;
    case Cursor::Hand:
        return m_cursorHand;
    default:
        return *wxSTANDARD_CURSOR;
    }
}

void CCustomPageNavigatorWnd::UpdateCursor() { SetCursor(CursorOf(GetCursorAt(m_lastMouse.x, m_lastMouse.y))); }

void CCustomPageNavigatorWnd::OnSetCursor(wxSetCursorEvent& event)
{
    const Cursor kind = GetCursorAt(event.GetX(), event.GetY());
    // The default kind skips the event, so the window's or its parent's usual cursor applies.
    if (kind == Cursor::Default) {
        event.Skip();
        return;
    }
    event.SetCursor(CursorOf(kind));
}

void CCustomPageNavigatorWnd::OnMouse(wxMouseEvent& event)
{
    const int x = event.GetX(), y = event.GetY();
    // The position is recorded first, for UpdateCursor. In HandleMouseClick, true marks a press,
    // and the last argument is 1 for the left button and 2 for the right.
    m_lastMouse = wxPoint(x, y);
    bool handled = false;
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION) {
        handled = HandleMouseMove(x, y);
        UpdateCursor();  // the cursor follows every move, not only changes of state
        UpdateToolTip(x, y);
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        handled = HandleMouseClick(x, y, true, 1);
    } else if (type == wxEVT_LEFT_UP) {
        handled = HandleMouseClick(x, y, false, 1);
    } else if (type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK) {
        handled = HandleMouseClick(x, y, true, 2);
    } else if (type == wxEVT_RIGHT_UP) {
        handled = HandleMouseClick(x, y, false, 2);
    }
    // Unhandled events are skipped so they travel on to other handlers.
    if (!handled)
        event.Skip();
}

void CCustomPageNavigatorWnd::OnMouseLeave(wxMouseEvent& event)
{
    // The capture of hot tracking does not always keep the moves coming once
    // the mouse is outside (another window under it, a fast move): without
    // this a row would stay drawn as hot.
    HandleMouseLeave();
    event.Skip();
}

void CCustomPageNavigatorWnd::OnCaptureLost(wxMouseCaptureLostEvent&) { OnCaptureChanged(); }

void CCustomPageNavigatorWnd::OnActivateApp(wxActivateEvent& event)
{
    // Skips first so other handlers still see the activation, then calls CancelMode only when the
    // app is losing activation.
    event.Skip();
    if (!event.GetActive())
        CancelMode();
}

// ---------------------------------------------------------------- tooltips

void CCustomPageNavigatorWnd::SetToolTipTools(const std::vector<ToolTipTool>& tools) { m_tools = tools; }

void CCustomPageNavigatorWnd::UpdateToolTip(int x, int y)
{
    std::wstring text;
    // Only the first tool with a non-empty rect holding the point supplies text. The tooltip is
    // removed when there is no text, and it is set again only when its text changes, so moving
    // within one tool leaves it alone.
    for (const ToolTipTool& tool : m_tools) {
        if (!tool.rect.IsEmpty() && tool.rect.Contains(x, y)) {
            GetToolText(tool.id, text);
            break;
        }
    }
    if (text.empty()) {
        if (GetToolTip())
            UnsetToolTip();
    } else if (GetToolTipText() != wxString(text)) {
        SetToolTip(wxString(text));
    }
}

// ---------------------------------------------------------------- configure menu

std::unique_ptr<wxMenu> CCustomPageNavigatorWnd::MakeMenu(const std::vector<NavMenuEntry>& entries)
{
    auto menu = std::make_unique<wxMenu>();
    for (const NavMenuEntry& entry : entries) {
        if (entry.kind == NavMenuEntry::Kind::Separator) {
            menu->AppendSeparator();
            continue;
        }
        wxMenuItem* item;
        if (entry.kind == NavMenuEntry::Kind::SubMenu) {
            // Builds submenus recursively and releases each to AppendSubMenu, which makes the
            // parent menu its owner.
            item = menu->AppendSubMenu(MakeMenu(entry.subMenu).release(), wxString(entry.text));
        } else {
            item = new wxMenuItem(menu.get(), static_cast<int>(entry.id), wxString(entry.text), wxString(),
                                  entry.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
            // Only plain items carry a picture; a check item shows its mark.
            if (!entry.checkable) {
                // A bitmap file takes precedence over the entry's icon.
                if (entry.bitmapFile)
                    item->SetBitmap(BitmapFromFile(*entry.bitmapFile));
                else if (const wxBitmapBundle* icon = entry.icon.As<wxBitmapBundle>())
                    item->SetBitmap(*icon);
            }
            menu->Append(item);
            // The check state is set only after the item has been appended to the menu.
            if (entry.checkable)
                item->Check(entry.checked);
        }
        // The enabled state applies to every kind but separators, submenus included.
        item->Enable(entry.enabled);
    }
    return menu;
}

void CCustomPageNavigatorWnd::TrackConfigMenu(NavMenu& menu, int x, int y)
{
    // The counter stays raised while PopupMenu blocks, so IsPopupMenuOpen holds for exactly that
    // time. OnMenuClosed runs once the menu has closed.
    ++g_nOpenNavigatorMenus;
    PrepareConfigMenu(menu);
    std::unique_ptr<wxMenu> popup = MakeMenu(menu.entries);
    ShowPopupMenu(*popup, wxPoint(x, y));
    --g_nOpenNavigatorMenus;
    OnMenuClosed();
}

void CCustomPageNavigatorWnd::ShowPopupMenu(wxMenu& menu, const wxPoint& position) { PopupMenu(&menu, position); }

void CCustomPageNavigatorWnd::OnMenuCommand(wxCommandEvent& event)
{
    // Commands of other windows' menus that pass through on their way up are not ours.
    wxObject* source = event.GetEventObject();
    const bool fromChild = source && source != this && dynamic_cast<wxWindow*>(source);
    const int id = event.GetId();
    // Page commands are tried first, then ExecuteCommand, and the event is skipped when neither
    // takes it or it came from a child window.
    if (fromChild || !(OnPageCommand(id) || ExecuteCommand(static_cast<UINT>(id))))
        event.Skip();
}

void CCustomPageNavigatorWnd::OnUpdateCommand(wxUpdateUIEvent& event)
{
    // An empty optional means the control has no say about this id, so the event goes on to other
    // handlers.
    if (auto enabled = GetCommandEnabled(static_cast<UINT>(event.GetId())))
        event.Enable(*enabled);
    else
        event.Skip();
}

// Ticks every 10 milliseconds until StopRepaintTimer.
void CCustomPageNavigatorWnd::StartRepaintTimer() { m_repaintTimer.Start(10); }

void CCustomPageNavigatorWnd::StopRepaintTimer() { m_repaintTimer.Stop(); }

// ---------------------------------------------------------------- painting

void CCustomPageNavigatorWnd::OnPaint(wxPaintEvent&)
{
    const UiRect client = GetNavigatorClientRect();
    if (client.IsEmpty()) {
        wxPaintDC dc(this);  // ends the paint request; no buffer for nothing
        return;
    }
    // Painting goes to an off-screen bitmap, where the platform does not double-buffer itself, and
    // is copied to the window when dc is destroyed.
    wxAutoBufferedPaintDC dc(this);
    NavDcPainter painter(*m_theme, dc, *this);
    PaintAll(painter, client);
    // Counted only for passes that drew something; the theme's PaintFinished hook then runs after
    // each such pass.
    ++m_paintPasses;
    m_theme->PaintFinished(*this);
}

void CCustomPageNavigatorWnd::PrintClient(wxDC& dc)
{
    // Paints straight onto the given DC, with no buffer, no pass count and no PaintFinished call.
    NavDcPainter painter(*m_theme, dc, *this);
    PaintAll(painter, GetNavigatorClientRect());
}
