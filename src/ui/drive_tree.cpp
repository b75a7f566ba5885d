#include "ui/drive_tree.h"

#include <wx/msgdlg.h>

#include "engine/inventory/drive_inventory.h"
#include "engine/utilities.h"
#include "ui/model/pane_texts.h"
#include "ui/pane_host.h"
#include "ui/ui_strings.h"

namespace {

// Item data: the index of the drive's record.
class DriveIndexData : public wxTreeItemData {
public:
    explicit DriveIndexData(int index) : m_index(index) {}
    int m_index;
};

}  // namespace

CDiskDevTree::CDiskDevTree(wxWindow* parent, wxWindowID id, long style)
{
    Create(parent, id, style);
}

bool CDiskDevTree::Create(wxWindow* parent, wxWindowID id, long style)
{
    // The selection stays visible when the focus is elsewhere (the tree's own behaviour here).
    if (!wxTreeCtrl::Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxTR_HIDE_ROOT))
        return false;
    BindEvents();
    return true;
}

CDiskDevTree::~CDiskDevTree() = default;

void CDiskDevTree::BindEvents()
{
    Bind(wxEVT_SHOW, &CDiskDevTree::OnShowWindow, this);
    Bind(wxEVT_TREE_SEL_CHANGED, &CDiskDevTree::OnTvnSelchanged, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &CDiskDevTree::OnNMDblclk, this);
}

BOOL CDiskDevTree::FillDriveList(wxImageList* images)
{
    SetImageList(images);
    DeleteAllItems();
    g_DriveDescriptors.clear();
    DriveListing listing;
    if (m_source) {
        listing = m_source();
    } else {
        DriveInventory inventory;
        listing.drives = inventory.FillDriveList();
        listing.rootMessage = inventory.NeedsRootMessage();
    }
    const std::vector<DriveDescriptor_st>& drives = listing.drives;
    const wxTreeItemId root = AddRoot(wxEmptyString);
    const int imageCount = images ? images->GetImageCount() : 0;
    for (const DriveDescriptor_st& drive : drives) {
        int image = drive.bRemovable ? kImageRemovable : kImageFixed;
        if (image >= imageCount)
            image = -1;  // a shorter image list: no picture rather than a bad index
        const wxTreeItemId item = AppendItem(root, DriveItemText(drive), image, image);
        if (!item.IsOk())
            continue;
        const int index = static_cast<int>(g_DriveDescriptors.size());
        g_DriveDescriptors.push_back(drive);
        wxTreeCtrl::SetItemData(item, new DriveIndexData(index));
    }
    // An empty list without a word would leave the user guessing. Shown once
    // the events run: at start the main window is still being built.
    if (!listing.rootMessage.empty())
        CallAfter([this, message = std::move(listing.rootMessage)] {
            ShowMessageBox(message, LoadResString(IDS_PANE_WARNING), wxOK | wxICON_EXCLAMATION);
        });
    return TRUE;
}

DriveDescriptor_st* CDiskDevTree::GetSelectedDrive()
{
    const wxTreeItemId item = GetSelection();
    if (!item.IsOk())
        return nullptr;
    auto* data = static_cast<DriveIndexData*>(wxTreeCtrl::GetItemData(item));
    g_nSelectedDrive = data ? data->m_index : -1;
    if (g_nSelectedDrive < 0 || g_nSelectedDrive >= static_cast<int>(g_DriveDescriptors.size()))
        return nullptr;
    return &g_DriveDescriptors[static_cast<std::size_t>(g_nSelectedDrive)];
}

void CDiskDevTree::NotifySelectedDrive()
{
    PaneHost* host = FindPaneHost();
    if (!host)
        return;
    const wxTreeItemId item = GetSelection();
    auto* data = item.IsOk() ? static_cast<DriveIndexData*>(wxTreeCtrl::GetItemData(item)) : nullptr;
    if (!data || data->m_index < 0 || data->m_index >= static_cast<int>(g_DriveDescriptors.size())) {
        // After Refresh nothing is selected: the last drive's values must not stay.
        host->ClearDriveInfo();
        return;
    }
    host->ShowDriveInfo(g_DriveDescriptors[static_cast<std::size_t>(data->m_index)]);
}

BOOL CDiskDevTree::CheckSelectedDrive()
{
    const DriveDescriptor_st* drive = GetSelectedDriveOrAsk();
    if (!drive)
        return FALSE;
    if (GetVolumeCheck()(*drive))
        return TRUE;
    ShowDriveNotFound();
    return FALSE;
}

DriveDescriptor_st* CDiskDevTree::GetSelectedDriveOrAsk()
{
    DriveDescriptor_st* drive = GetSelectedDrive();
    if (!drive)
        ShowMessageBox(LoadResString(IDS_PANE_SELECT_DRIVE), LoadResString(IDS_PANE_WARNING),
                       wxOK | wxICON_EXCLAMATION);
    return drive;
}

void CDiskDevTree::ShowDriveNotFound()
{
    ShowMessageBox(LoadResString(IDS_PANE_DRIVE_NOT_FOUND), LoadResString(IDS_PANE_ERROR), wxOK | wxICON_ERROR);
}

CDiskDevTree::VolumeCheck CDiskDevTree::GetVolumeCheck() const
{
    if (m_check)
        return m_check;
    return [](const DriveDescriptor_st& drive) { return IsSameVolume(drive); };
}

int CDiskDevTree::ShowMessageBox(const std::wstring& text, const std::wstring& caption, long style)
{
    wxMessageDialog dialog(this, text, caption, style);
    return dialog.ShowModal();
}

void CDiskDevTree::OnShowWindow(wxShowEvent& event)
{
    PaneHost* host = HostOfShownPane(event);
    if (!host)
        return;
    host->ShowDisksView(TRUE, FALSE);
    NotifySelectedDrive();
}

void CDiskDevTree::OnTvnSelchanged(wxTreeEvent& event)
{
    event.Skip();
    NotifySelectedDrive();
}

void CDiskDevTree::OnNMDblclk(wxTreeEvent& event)
{
    (void)event;
    PaneHost* host = FindPaneHost();
    // During a job the stop flag the scan leaves would be that job's.
    if (!host || host->IsJobRunning())
        return;
    host->ScanSelectedDrive();
}
