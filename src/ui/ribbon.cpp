#include "ui/ribbon.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>

CExtRibbonNode::CExtRibbonNode(UINT id, std::wstring label) : m_nCmdID(id), m_strLabel(std::move(label)) {}

int CExtRibbonNode::InsertNode(std::unique_ptr<CExtRibbonNode> node)
{
    m_children.push_back(std::move(node));
    return GetNodeCount() - 1;
}

CExtRibbonNode* CExtRibbonNode::GetNodeAt(int index) const
{
    return index >= 0 && index < GetNodeCount() ? m_children[index].get() : nullptr;
}

void CExtRibbonNode::SetHidden(bool hidden)
{
    if (hidden)
        m_dwFlags |= kHidden;
    else
        m_dwFlags &= ~kHidden;
}

void CExtRibbonNode::CollectCommands(std::vector<UINT>& ids) const
{
    if (m_nCmdID != 0)
        ids.push_back(m_nCmdID);
    for (const auto& child : m_children)
        child->CollectCommands(ids);
}

wxBitmap RibbonIcon(UINT id)
{
    wxArtID art;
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
    if (!art.empty()) {
        wxBitmap themed = wxArtProvider::GetBitmap(art, wxART_TOOLBAR, size);
        if (themed.IsOk()) {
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
    dc.DrawText(text, (32 - extent.GetWidth()) / 2, (32 - extent.GetHeight()) / 2);
    dc.SelectObject(wxNullBitmap);
    return drawn;
}

bool CMyRibbonPage::Create(wxWindow* parent, wxWindowID id)
{
    if (!wxRibbonBar::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                             wxRIBBON_BAR_FLOW_HORIZONTAL))
        return false;
    m_pPage = new wxRibbonPage(this, wxID_ANY, wxEmptyString);
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMyRibbonPage::OnButtonClicked, this);
    return true;
}

void CMyRibbonPage::SetButtons(const CExtRibbonNode* root)
{
    m_pRoot = root;
    Rebuild();
}

void CMyRibbonPage::Rebuild()
{
    if (!m_pPage)
        return;
    Freeze();
    // Only the panels: the page's own scroll buttons are children too.
    std::vector<wxWindow*> panels;
    for (wxWindow* child : m_pPage->GetChildren())
        if (dynamic_cast<wxRibbonPanel*>(child))
            panels.push_back(child);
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
        auto* panel = new wxRibbonPanel(m_pPage, static_cast<int>(group->m_nCmdID), group->m_strLabel, group->m_icon,
                                        wxDefaultPosition, wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
        panel->SetToolTip(group->m_strTipText);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        wxRibbonButtonBar* bar = nullptr;
        for (const auto& item : group->m_children) {
            if (item->m_dwFlags & CExtRibbonNode::kCheckBox) {
                auto* box = new wxCheckBox(panel, static_cast<int>(item->m_nCmdID), item->m_strLabel);
                box->SetToolTip(item->m_strTipCaption + L"\n" + item->m_strTipText);
                for (const auto& [id, checked] : m_checks)
                    if (id == item->m_nCmdID)
                        box->SetValue(checked);
                box->Bind(wxEVT_CHECKBOX, &CMyRibbonPage::OnCheckBox, this);
                sizer->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
                m_checkBoxes.push_back(box);
                continue;
            }
            if (!bar) {
                bar = new wxRibbonButtonBar(panel);
                sizer->Insert(0, bar, 0, wxEXPAND);
            }
            // The large form at every width; the screen tip's caption under the picture.
            bar->AddButton(static_cast<int>(item->m_nCmdID), item->m_strTipCaption, item->m_icon,
                           item->m_strTipText);
            if (item->m_presentation == RibbonPresentation::LargeOnly) {
                bar->SetButtonMinSizeClass(static_cast<int>(item->m_nCmdID), wxRIBBON_BUTTONBAR_BUTTON_LARGE);
                bar->SetButtonMaxSizeClass(static_cast<int>(item->m_nCmdID), wxRIBBON_BUTTONBAR_BUTTON_LARGE);
            }
            m_buttons.emplace_back(item->m_nCmdID, bar);
        }
        panel->SetSizer(sizer);
    }
    Realize();
    Thaw();
    Refresh();
}

void CMyRibbonPage::SetCheck(UINT id, bool checked)
{
    bool known = false;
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
    CallAfter([this, id] {
        if (m_onCommand)
            m_onCommand(id);
    });
}

bool CMyRibbonPage::ClickForTests(UINT id)
{
    for (const auto& [cid, bar] : m_buttons) {
        if (cid != id)
            continue;
        wxRibbonButtonBarEvent event(wxEVT_RIBBONBUTTONBAR_CLICKED, static_cast<int>(id), bar);
        event.SetEventObject(bar);
        return bar->ProcessWindowEvent(event);
    }
    for (wxCheckBox* box : m_checkBoxes) {
        if (static_cast<UINT>(box->GetId()) != id)
            continue;
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(box->GetValue() ? 1 : 0);
        return box->ProcessWindowEvent(event);
    }
    return false;
}
