#include "ui/drive_tree.h"

#include <wx/msgdlg.h>
#include <wx/settings.h>

#include "engine/inventory/drive_inventory.h"
#include "engine/utilities.h"
#include "ui/model/pane_texts.h"
#include "ui/off_thread_call.h"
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

void CDiskDevTree::FillDriveList(wxImageList* images)
{
    SetImageList(images);
    DeleteAllItems();
    g_DriveDescriptors.clear();
    const wxTreeItemId reading = AppendItem(AddRoot(wxEmptyString), LoadResString(IDS_PANE_READING_DRIVES));
    if (reading.IsOk())
        SetItemTextColour(reading, wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    m_listing.reset();
    // The listing's thread starts from the events: at the program's start
    // the log opens once the main window is built, and the inventory writes
    // to the log from that thread.
    const unsigned listing = ++m_nListingsAsked;
    CallAfter([this, listing] {
        if (listing == m_nListingsAsked)
            StartListing(listing);
    });
}

void CDiskDevTree::StartListing(unsigned listing)
{
    // The inventory opens and probes every device: on a disk that retries
    // each read, or never answers, that takes as long as the disk does. The
    // disk table is filled with the records, here, so that a dropped
    // listing's late answer cannot renumber the disks a scan reads.
    auto answer = std::make_shared<DriveListing>();
    m_listing = std::make_unique<OffThreadCall>(
        [source = m_source, answer] { *answer = source ? source() : InventoryListing(); },
        [this, answer, listing] {
            m_listing.reset();
            m_nListingShown = listing;
            ShowListing(std::move(*answer));
        });
}

void CDiskDevTree::ShowListing(DriveListing listing)
{
    DeleteAllItems();
    if (listing.disks)
        DiskTable::Instance().Assign(std::move(*listing.disks));
    std::vector<DriveDescriptor_st> records;
    const wxTreeItemId root = AddRoot(wxEmptyString);
    const wxImageList* images = GetImageList();
    const int imageCount = images ? images->GetImageCount() : 0;
    for (const DriveDescriptor_st& drive : listing.drives) {
        int image = drive.bRemovable ? kImageRemovable : kImageFixed;
        if (image >= imageCount)
            image = -1;  // a shorter image list: no picture rather than a bad index
        const wxTreeItemId item = AppendItem(root, DriveItemText(drive), image, image);
        if (!item.IsOk())
            continue;
        const int index = static_cast<int>(records.size());
        records.push_back(drive);
        wxTreeCtrl::SetItemData(item, new DriveIndexData(index));
    }
    g_DriveDescriptors = std::move(records);
    // An empty list without a word would leave the user guessing. Shown once
    // the list has been drawn.
    if (!listing.rootMessage.empty())
        CallAfter([this, message = std::move(listing.rootMessage)] {
            ShowMessageBox(message, LoadResString(IDS_PANE_WARNING), wxOK | wxICON_EXCLAMATION);
        });
}

CDiskDevTree::DriveListing CDiskDevTree::InventoryListing(const std::string& root)
{
    DriveInventory inventory(root);
    DriveListing listing;
    std::vector<DiskTableEntry> disks;
    listing.drives = inventory.ListDrives(&disks);
    listing.disks = std::move(disks);
    listing.rootMessage = inventory.NeedsRootMessage();
    return listing;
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

BOOL CDiskDevTree::CheckSelectedDrive(BOOL sameVolume)
{
    if (!GetSelectedDriveOrAsk())
        return FALSE;
    if (sameVolume)
        return TRUE;
    ShowMessageBox(LoadResString(IDS_PANE_DRIVE_NOT_FOUND), LoadResString(IDS_PANE_ERROR), wxOK | wxICON_ERROR);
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
    // During a job the stop flag the scan leaves would be that job's. While
    // the drives are read the one item is not a drive.
    if (!host || host->IsJobRunning() || IsListing())
        return;
    host->ScanSelectedDrive();
}
