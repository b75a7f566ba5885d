/*
 * Turns the group definitions into a tree of ribbon nodes and shows the groups that are not hidden
 * as wxRibbon panels. Each panel holds a button bar and check boxes. A click, or a simulated one
 * from PressItem, is deferred and reaches m_onCommand as a command id. Key tips use a global event
 * filter that sees the page's window's keys, clicks, moves and activation before the focused
 * control does. That filter drives KeyTipState and the popup badges placed over the buttons. Every
 * Rebuild recreates the page's button and check box lists, so any rectangle, pointer or tip window
 * taken from them is valid only until the next Rebuild. Create must run before SetButtons, and the
 * page keeps only a pointer to the caller's root.
 */
#include "ui/ribbon.h"

#include <algorithm>

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/popupwin.h>
#include <wx/ribbon/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/toplevel.h>

#include "engine/utilities.h"

CExtRibbonNode::CExtRibbonNode(UINT id, std::wstring label) : m_nCmdID(id), m_strLabel(std::move(label)) {}

// The new child is last, so its index is the count minus one.
int CExtRibbonNode::InsertNode(std::unique_ptr<CExtRibbonNode> node)
{
    m_children.push_back(std::move(node));
    return GetNodeCount() - 1;
}

CExtRibbonNode* CExtRibbonNode::GetNodeAt(int index) const
{
    // An out-of-range index gives null rather than throwing.
    return index >= 0 && index < GetNodeCount() ? m_children[index].get() : nullptr;
}

void CExtRibbonNode::SetHidden(bool hidden)
{
    if (hidden)
        m_dwFlags |= kHidden;
    else
        m_dwFlags &= ~kHidden;
}

// Walks the tree depth first, parent before children. Ids of 0, such as a default-constructed
// root's, are skipped, and duplicates are kept.
void CExtRibbonNode::CollectCommands(std::vector<UINT>& ids) const
{
    if (m_nCmdID != 0)
        ids.push_back(m_nCmdID);
    for (const auto& child : m_children)
        child->CollectCommands(ids);
}

std::unique_ptr<CExtRibbonNode> CreateRibbonGroup(int index)
{
    // at() throws std::out_of_range for an index outside the definitions.
    const RibbonGroupDef& def = RibbonGroupDefs().at(static_cast<std::size_t>(index));
    auto group = std::make_unique<CExtRibbonNode>(def.id);
    group->m_bToolGroup = def.toolGroup;
    group->m_strKeyTip = def.keyTip;
    // A group has no picture of its own; it uses its first item's.
    group->m_icon = RibbonIcon(def.items.front().id);
    group->m_strTipText = LoadResString(def.labelId);
    group->m_strLabel = LoadResString(def.labelId);
    for (const RibbonItemDef& itemDef : def.items) {
        // A label id of 0 gives an empty label instead of a resource lookup.
        auto item = std::make_unique<CExtRibbonNode>(itemDef.id, itemDef.labelId ? LoadResString(itemDef.labelId) : L"");
        item->m_strKeyTip = itemDef.keyTip;
        item->m_presentation = itemDef.presentation;
        // Check boxes get no picture, and Rebuild turns the kCheckBox flag into a wxCheckBox
        // instead of a button.
        if (itemDef.checkBox)
            item->m_dwFlags |= CExtRibbonNode::kCheckBox;
        else
            item->m_icon = RibbonIcon(itemDef.id);
        item->m_strTipCaption = LoadResString(itemDef.tipCaptionId);
        item->m_strTipText = LoadResString(itemDef.tipTextId);
        group->InsertNode(std::move(item));
    }
    return group;
}

wxBitmap RibbonIcon(UINT id)
{
    wxArtID art;
    // The default tile colour. Only Undelete gets the green one.
    wxColour tile(0x1F, 0x5F, 0xA8);
    wchar_t letter = L'?';
    switch (id) {
    case ID_CMD_DISKS: art = wxART_HARDDISK; letter = L'D'; break;
    case ID_CMD_SCAN: art = wxART_FIND; letter = L'S'; break;
    case ID_CMD_REFRESH: art = wxART_REDO; letter = L'R'; break;
    case ID_CMD_UNDELETE: art = wxART_UNDO; letter = L'U'; tile = wxColour(0x2E, 0x8B, 0x57); break;
    case ID_CMD_DETAILS: art = wxART_REPORT_VIEW; letter = L'L'; break;
    case ID_CMD_ICONS: art = wxART_LIST_VIEW; letter = L'I'; break;
    case ID_CMD_FIND: art = wxART_FIND_AND_REPLACE; letter = L'F'; break;
    case ID_CMD_ABOUT: art = wxART_INFORMATION; letter = L'A'; break;
    default: break;
    }
    const wxSize size(32, 32);
    // An id outside the switch leaves `art` empty, so it is drawn as a tile with '?'.
    if (!art.empty()) {
        wxBitmap themed = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, size);
        if (themed.IsOk()) {
            // A theme may return another size; it is scaled so every picture is 32x32.
            if (themed.GetSize() != size)
                themed = wxBitmap(themed.ConvertToImage().Scale(32, 32, wxIMAGE_QUALITY_HIGH));
            return themed;
        }
    }
    // No icon theme: a tile with the command's letter.
    wxBitmap drawn(size, 24);
    wxMemoryDC dc(drawn);
    dc.SetBackground(wxBrush(tile));
    dc.Clear();
    wxFont font(wxFontInfo(16).Bold());
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    const wxString text(letter);
    const wxSize extent = dc.GetTextExtent(text);
    // The letter is centred in the tile: a text extent of 12x19 places it at ((32-12)/2,
    // (32-19)/2) = (10, 6).
    dc.DrawText(text, (32 - extent.GetWidth()) / 2, (32 - extent.GetHeight()) / 2);
    // Releases the bitmap from the DC so the returned bitmap can be used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return drawn;
}

namespace {

// One key tip: its letters in a small box over the command's button.
class KeyTipBadge : public wxPopupWindow {
public:
    KeyTipBadge(wxWindow* parent, const wxString& label) : wxPopupWindow(parent, wxBORDER_NONE), m_label(label)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetFont(wxFont(wxFontInfo(9).Bold()));
        wxClientDC dc(this);
        dc.SetFont(GetFont());
        const wxSize text = dc.GetTextExtent(m_label);
        // The width is at least the height minus 6 plus 10, so narrow single letters get a square
        // badge: text 7x15 gives max(17, 21) = 21 wide and 21 high.
        SetSize(std::max(text.x + 10, text.y + 6), text.y + 6);
        Bind(wxEVT_PAINT, &KeyTipBadge::OnPaint, this);
    }
    const wxString& Label() const { return m_label; }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetPen(wxPen(wxColour(0x40, 0x40, 0x40)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
        dc.DrawRectangle(wxRect(size));
        dc.SetFont(GetFont());
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
        const wxSize text = dc.GetTextExtent(m_label);
        dc.DrawText(m_label, (size.x - text.x) / 2, (size.y - text.y) / 2);
    }

    wxString m_label;
};

// While tips show, these keys alone neither hide them nor reach KeyTipState.
bool IsModifierKey(int code)
{
    return code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_RAW_CONTROL || code == WXK_WINDOWS_LEFT ||
           code == WXK_WINDOWS_RIGHT || code == WXK_CAPITAL || code == WXK_NUMLOCK;
}

// The letter or digit a key types into a key tip, 0 for any other key.
wchar_t KeyTipChar(int code)
{
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return static_cast<wchar_t>(code);
    // Lowercase is folded, so 'a' and 'A' type the same tip letter.
    if (code >= 'a' && code <= 'z')
        return static_cast<wchar_t>(code - 'a' + 'A');
    // Keypad digits type the same digits as the main row.
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9)
        return static_cast<wchar_t>('0' + (code - WXK_NUMPAD0));
    return 0;
}

}  // namespace

// Sees the keys and clicks of the ribbon's window before the window that has
// the focus does: the key tips work wherever the focus is in that window.
class CMyRibbonPage::KeyTipFilter : public wxEventFilter {
public:
    explicit KeyTipFilter(CMyRibbonPage& page) : m_page(page) {}

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        const bool moved = type == wxEVT_SIZE || type == wxEVT_MOVE;
        // Event_Skip lets every other event, and these ones when not taken, go on to their usual
        // handlers.
        if (type != wxEVT_CHAR_HOOK && type != wxEVT_KEY_UP && type != wxEVT_LEFT_DOWN && type != wxEVT_RIGHT_DOWN &&
            type != wxEVT_MIDDLE_DOWN && type != wxEVT_ACTIVATE && !moved)
            return Event_Skip;
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        // Only windows under the page's own top-level window count, so a modal dialog's keys and
        // clicks never touch the tips.
        if (!window || m_page.IsBeingDeleted() || wxGetTopLevelParent(window) != wxGetTopLevelParent(&m_page))
            return Event_Skip;
        // The tips stand where the buttons were: the ribbon moved or resized
        // ends them. Not every such event moves it: the window manager (or
        // its absence) confirms the place after a dialog has gone.
        if (moved) {
            // Only a move or resize of the top-level window or the page itself is checked. The
            // tips end only if the page's screen rectangle really differs from where they were
            // placed.
            if (m_page.m_keyTips.IsActive() && (window == wxGetTopLevelParent(window) || window == &m_page) &&
                m_page.GetScreenRect() != m_page.m_tipsPlacedAt)
                m_page.HideKeyTips();
            return Event_Skip;
        }
        if (type == wxEVT_CHAR_HOOK)
            return m_page.OnKeyTipKey(static_cast<wxKeyEvent&>(event)) ? Event_Processed : Event_Skip;
        if (type == wxEVT_KEY_UP) {
            m_page.OnKeyTipKeyUp(static_cast<wxKeyEvent&>(event));
            return Event_Skip;
        }
        // Gaining activation keeps the tips. Losing it falls through and hides them.
        if (type == wxEVT_ACTIVATE && static_cast<wxActivateEvent&>(event).GetActive())
            return Event_Skip;
        // A click or leaving the window ends the tips.
        m_page.m_bAltPending = false;
        m_page.HideKeyTips();
        return Event_Skip;
    }

private:
    CMyRibbonPage& m_page;
};

CMyRibbonPage::CMyRibbonPage() = default;

CMyRibbonPage::~CMyRibbonPage()
{
    // The filter is registered globally; it must be removed before its object is freed with this
    // page.
    if (m_filter)
        wxEvtHandler::RemoveFilter(m_filter.get());
    // The tip windows belong to the top-level window, which destroys them.
    m_tipWindows.clear();
}

bool CMyRibbonPage::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxRibbonBar::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                             wxRIBBON_BAR_FLOW_HORIZONTAL))
        return false;
    // One page holds every panel that Rebuild creates.
    m_pPage = new wxRibbonPage(this, wxID_ANY, wxEmptyString);
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMyRibbonPage::OnButtonClicked, this);
    m_filter = std::make_unique<KeyTipFilter>(*this);
    wxEvtHandler::AddFilter(m_filter.get());
    return true;
}

// Key tips ----------------------------------------------------------------------

bool CMyRibbonPage::OnKeyTipKey(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    // No key tips while the window is disabled (a modal dialog runs) or the ribbon is hidden.
    wxWindow* top = wxGetTopLevelParent(this);
    // Hiding here also clears tips left over from before a dialog disabled the window.
    if (!top || !top->IsEnabled() || !IsShownOnScreen()) {
        HideKeyTips();
        return false;
    }
    if (!m_keyTips.IsActive()) {
        if (code == WXK_ALT) {
            // Only a bare Alt arms the toggle: with Ctrl+Alt the modifiers hold Ctrl, so nothing
            // is pending.
            m_bAltPending = (modifiers & ~wxMOD_ALT) == 0;
            return false;
        }
        m_bAltPending = false;
        // F10 alone shows the tips at once and is consumed. Any other key clears a pending Alt.
        if (code == WXK_F10 && modifiers == wxMOD_NONE) {
            ShowKeyTips();
            return true;
        }
        return false;
    }
    m_bAltPending = false;
    // Modifiers leave the tips and the typed letters as they are.
    if (IsModifierKey(code))
        return false;
    // Escape, Alt and F10 act as toggles that close the tips; the key is consumed.
    if (code == WXK_ESCAPE || code == WXK_ALT || code == WXK_F10) {
        HideKeyTips();
        return true;
    }
    const wchar_t key = KeyTipChar(code);
    // Non-letter keys, and combinations with Ctrl or Alt, hide the tips and go on to the focused
    // control.
    if (key == 0 || (modifiers & (wxMOD_CONTROL | wxMOD_ALT)) != 0) {
        // Any other key goes on as usual, without the tips.
        HideKeyTips();
        return false;
    }
    UINT id = 0;
    // Run hides the tips before the click, so none are left over the command's result. Narrowed
    // re-places badges for the tips that remain shown.
    switch (m_keyTips.Type(key, id)) {
    case KeyTipState::Result::Run:
        HideKeyTips();
        PressItem(id);
        break;
    case KeyTipState::Result::Narrowed: PlaceKeyTips(); break;
    case KeyTipState::Result::Ignored: break;
    }
    // Every tip letter is consumed, even an ignored one, so it is not typed into the focused
    // control.
    return true;
}

void CMyRibbonPage::OnKeyTipKeyUp(wxKeyEvent& event)
{
    // Only an Alt release that follows a bare Alt press toggles the tips.
    if (event.GetKeyCode() != WXK_ALT || !m_bAltPending)
        return;
    // Alt went down and up with no other key between.
    m_bAltPending = false;
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top || !top->IsEnabled() || !IsShownOnScreen())
        return;
    if (m_keyTips.IsActive())
        HideKeyTips();
    else
        ShowKeyTips();
}

void CMyRibbonPage::ShowKeyTips()
{
    std::vector<KeyTipState::Tip> tips;
    // A null root gives no tips. Hidden groups are skipped as in Rebuild.
    for (int g = 0; m_pRoot && g < m_pRoot->GetNodeCount(); ++g) {
        const CExtRibbonNode* group = m_pRoot->GetNodeAt(g);
        if (group->IsHidden())
            continue;
        for (const auto& item : group->m_children)
            if (!ItemScreenRect(item->m_nCmdID).IsEmpty())
                tips.push_back(KeyTipState::Tip{item->m_nCmdID, item->m_strKeyTip});
    }
    m_keyTips.Begin(tips);
    PlaceKeyTips();
}

void CMyRibbonPage::HideKeyTips()
{
    m_keyTips.End();
    DestroyKeyTipWindows();
}

void CMyRibbonPage::DestroyKeyTipWindows()
{
    // The tip windows are destroyed one by one, and the list is emptied so no stale pointer stays.
    for (auto& [id, window] : m_tipWindows)
        window->Destroy();
    m_tipWindows.clear();
}

wxRect CMyRibbonPage::ItemScreenRect(UINT id) const
{
    // Buttons are found through their bar, and the bar's client rectangle is converted to screen
    // coordinates.
    for (const auto& [cid, bar] : m_buttons) {
        if (cid != id || !bar->IsShownOnScreen())
            continue;
        const wxRect rect = bar->GetItemRect(static_cast<int>(id));
        if (rect.IsEmpty())
            return wxRect();
        return wxRect(bar->ClientToScreen(rect.GetPosition()), rect.GetSize());
    }
    // Check boxes are matched by window id, which Rebuild sets to the command id.
    for (wxCheckBox* box : m_checkBoxes)
        if (static_cast<UINT>(box->GetId()) == id && box->IsShownOnScreen())
            return box->GetScreenRect();
    return wxRect();
}

void CMyRibbonPage::PlaceKeyTips()
{
    DestroyKeyTipWindows();
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top)
        return;
    // Recorded so the filter can tell a real move of the page from a repeated move event.
    m_tipsPlacedAt = GetScreenRect();
    for (const KeyTipState::Tip& tip : m_keyTips.Shown()) {
        const wxRect item = ItemScreenRect(tip.id);
        if (item.IsEmpty())
            continue;
        auto* badge = new KeyTipBadge(top, tip.label);
        const wxSize size = badge->GetSize();
        wxPoint at;
        // Items under 32 px high are taken to be check boxes, since buttons carry a 32 px picture.
        // For a large button with bottom 110 and a 21 px badge, y = min(110-10+2,
        // ribbonBottom-22); a ribbon bottom of 120 gives min(102, 98) = 98.
        if (item.height < 32) {
            // The check box: over its box, at the left.
            at = wxPoint(item.x, item.y + (item.height - size.y) / 2);
        } else {
            // A large button: centred across its foot, as low as the ribbon allows,
            // so that the caption above stays readable.
            const int lowest = GetScreenRect().GetBottom() - size.y - 1;
            at = wxPoint(item.x + (item.width - size.x) / 2, std::min(item.GetBottom() - size.y / 2 + 2, lowest));
        }
        // A zero-size rectangle makes Position place the badge at `at` itself.
        badge->Position(at, wxSize(0, 0));
        badge->Show();
        m_tipWindows.emplace_back(tip.id, badge);
    }
}

std::vector<CMyRibbonPage::ShownKeyTip> CMyRibbonPage::GetShownKeyTips() const
{
    std::vector<ShownKeyTip> shown;
    for (const auto& [id, window] : m_tipWindows)
        if (window->IsShown())
            shown.push_back(ShownKeyTip{id, static_cast<KeyTipBadge*>(window)->Label().ToStdWstring(),
                                        window->GetScreenRect()});
    return shown;
}

void CMyRibbonPage::SetButtons(const CExtRibbonNode* root)
{
    // Only the pointer is kept: the root must outlive the page or be replaced first.
    m_pRoot = root;
    Rebuild();
}

void CMyRibbonPage::Rebuild()
{
    if (!m_pPage)
        return;
    // The tips point at buttons that are about to be destroyed.
    HideKeyTips();
    ++m_nRebuilds;
    // Freeze and Thaw bracket the rebuild, so a half-built page is never painted.
    Freeze();
    // Only the panels: the page's own scroll buttons are children too.
    std::vector<wxWindow*> panels;
    for (wxWindow* child : m_pPage->GetChildren())
        if (dynamic_cast<wxRibbonPanel*>(child))
            panels.push_back(child);
    // Destroying a panel takes its bars and check boxes with it, which is why the three lists are
    // emptied next.
    for (wxWindow* panel : panels)
        panel->Destroy();
    m_buttons.clear();
    m_checkBoxes.clear();
    m_shownGroups.clear();

    for (int g = 0; m_pRoot && g < m_pRoot->GetNodeCount(); ++g) {
        const CExtRibbonNode* group = m_pRoot->GetNodeAt(g);
        if (group->IsHidden())
            continue;
        m_shownGroups.push_back(group->m_nCmdID);
        // The panel's window id is the group's command id.
        auto* panel = new wxRibbonPanel(m_pPage, static_cast<int>(group->m_nCmdID), group->m_strLabel, group->m_icon,
                                        wxDefaultPosition, wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
        panel->SetToolTip(group->m_strTipText);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        wxRibbonButtonBar* bar = nullptr;
        for (const auto& item : group->m_children) {
            if (item->m_dwFlags & CExtRibbonNode::kCheckBox) {
                auto* box = new wxCheckBox(panel, static_cast<int>(item->m_nCmdID), item->m_strLabel);
                box->SetToolTip(item->m_strTipCaption + L"\n" + item->m_strTipText);
                // Check state comes from m_checks, not the destroyed boxes, so a SetCheck made
                // before a rebuild survives it.
                for (const auto& [id, checked] : m_checks)
                    if (id == item->m_nCmdID)
                        box->SetValue(checked);
                box->Bind(wxEVT_CHECKBOX, &CMyRibbonPage::OnCheckBox, this);
                sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
                m_checkBoxes.push_back(box);
                continue;
            }
            // A group gets at most one bar, created on its first button and inserted first in the
            // panel. Buttons therefore come before check boxes whatever their order in the group.
            if (!bar) {
                bar = new wxRibbonButtonBar(panel);
                sizer->Insert(0, bar, 0, wxEXPAND);
            }
            // The large form at every width; the screen tip's caption under the picture.
            bar->AddButton(static_cast<int>(item->m_nCmdID), item->m_strTipCaption, item->m_icon,
                           item->m_strTipText);
            // LargeOnly pins both size classes to large; other presentations keep the ribbon's
            // defaults.
            if (item->m_presentation == RibbonPresentation::LargeOnly) {
                bar->SetButtonMinSizeClass(static_cast<int>(item->m_nCmdID), wxRIBBON_BUTTONBAR_BUTTON_LARGE);
                bar->SetButtonMaxSizeClass(static_cast<int>(item->m_nCmdID), wxRIBBON_BUTTONBAR_BUTTON_LARGE);
            }
            m_buttons.emplace_back(item->m_nCmdID, bar);
        }
        panel->SetSizer(sizer);
    }
    // Realize lays out the new panels before painting resumes.
    Realize();
    Thaw();
    Refresh();
}

void CMyRibbonPage::SetCheck(UINT id, bool checked)
{
    bool known = false;
    // Remembers the state by id, updating any entries that exist or adding a new one, then syncs
    // the boxes that show now.
    for (auto& [cid, value] : m_checks)
        if (cid == id) {
            value = checked;
            known = true;
        }
    if (!known)
        m_checks.emplace_back(id, checked);
    for (wxCheckBox* box : m_checkBoxes)
        if (static_cast<UINT>(box->GetId()) == id && box->GetValue() != checked)
            box->SetValue(checked);
}

bool CMyRibbonPage::GetCheck(UINT id) const
{
    for (const auto& [cid, value] : m_checks)
        if (cid == id)
            return value;
    // An id never set reads as unchecked.
    return false;
}

std::vector<UINT> CMyRibbonPage::GetShownGroupIds() const { return m_shownGroups; }

void CMyRibbonPage::OnButtonClicked(wxRibbonButtonBarEvent& event)
{
    const UINT id = static_cast<UINT>(event.GetId());
    // The command may rebuild the page and destroy the bar that sent the
    // click: it runs once this handler has returned.
    CallAfter([this, id] {
        if (m_onCommand)
            m_onCommand(id);
    });
}

void CMyRibbonPage::OnCheckBox(wxCommandEvent& event)
{
    const UINT id = static_cast<UINT>(event.GetId());
    // Deferred for the same reason as button clicks, since the command may rebuild the page.
    CallAfter([this, id] {
        if (m_onCommand)
            m_onCommand(id);
    });
}

bool CMyRibbonPage::PressItem(UINT id)
{
    for (const auto& [cid, bar] : m_buttons) {
        if (cid != id)
            continue;
        // The simulated click goes through the bar's handlers and propagates to OnButtonClicked,
        // so it runs deferred like a real click.
        wxRibbonButtonBarEvent event(wxEVT_RIBBONBUTTONBAR_CLICKED, static_cast<int>(id), bar);
        event.SetEventObject(bar);
        return bar->ProcessWindowEvent(event);
    }
    for (wxCheckBox* box : m_checkBoxes) {
        if (static_cast<UINT>(box->GetId()) != id)
            continue;
        // The box is toggled before the event, so the event carries the new state as a user's
        // click would.
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(box->GetValue() ? 1 : 0);
        return box->ProcessWindowEvent(event);
    }
    // False when the id is not shown on the page.
    return false;
}
