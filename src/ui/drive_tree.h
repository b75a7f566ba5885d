// The "Disk Drives" page: one root-level item per volume the inventory finds,
// each item's data the index of its record in g_DriveDescriptors.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/treectrl.h>

#include "engine/drive_record.h"
#include "platform/disk_table.h"
#include "platform/win_types.h"

class OffThreadCall;

class CDiskDevTree : public wxTreeCtrl {
public:
    static constexpr long kDefaultStyle = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE;
    // Image indexes in the list FillDriveList receives.
    static constexpr int kImageFixed = 12;
    static constexpr int kImageRemovable = 13;

    CDiskDevTree() = default;
    CDiskDevTree(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, long style = kDefaultStyle);
    ~CDiskDevTree() override;

    // Reads the volumes anew, on a thread of its own that starts once the
    // events run: a disk that answers slowly, or not at all, must not hold up
    // the window. Until the listing
    // comes the tree holds one item that says the drives are being read and
    // g_DriveDescriptors is empty; then, on this thread, the items, the
    // records and the disk table are filled together. A listing still under
    // way is dropped: its thread ends on its own and its answer goes unused.
    // `images` (may be null) is attached, not owned. When no disk could be
    // read for want of root, says so in a message box once the list shows.
    void FillDriveList(wxImageList* images);
    // A listing is under way: the tree holds no drive yet.
    bool IsListing() const { return m_nListingShown != m_nListingsAsked; }
    // The selected drive's record, or null; sets g_nSelectedDrive.
    DriveDescriptor_st* GetSelectedDrive();
    // Hands a copy of the selected drive's record to the main window, or
    // tells it that no drive is selected (none, or the hidden root).
    void NotifySelectedDrive();
    // The checks of a job's drive. The volume check reads the device, so the
    // main window runs it off its thread and hands its answer here: TRUE when
    // a drive is selected and still holds the same volume, else a message box
    // that says which and FALSE.
    BOOL CheckSelectedDrive(BOOL sameVolume);
    // The selected drive's record; null after a message box that asks for one.
    DriveDescriptor_st* GetSelectedDriveOrAsk();

    // Where the records come from, with what to say of disks that need root
    // to be read (empty: nothing), and how a record is checked against its
    // device (default: IsSameVolume). The default source is the machine's
    // inventory, whose disks go into the disk table. Tests put fake drives
    // here. A source runs on the listing's thread: it holds nothing of the tree.
    struct DriveListing {
        std::vector<DriveDescriptor_st> drives;
        std::wstring rootMessage;
        // The disks the records' extents number, for the disk table; unset:
        // the table stays as it is.
        std::optional<std::vector<DiskTableEntry>> disks = std::nullopt;
    };
    using DriveSource = std::function<DriveListing()>;
    using VolumeCheck = std::function<BOOL(const DriveDescriptor_st&)>;
    void SetDriveSource(DriveSource source) { m_source = std::move(source); }
    void SetVolumeCheck(VolumeCheck check) { m_check = std::move(check); }
    // The check in use, to be run on any thread (it holds nothing of the tree).
    VolumeCheck GetVolumeCheck() const;
    // The inventory's listing of the volumes below `root`: the default source.
    static DriveListing InventoryListing(const std::string& root = "/");

protected:
    // The kit's message box: owner this tree, text, caption, wx icon style.
    virtual int ShowMessageBox(const std::wstring& text, const std::wstring& caption, long style);

    void OnShowWindow(wxShowEvent& event);
    void OnTvnSelchanged(wxTreeEvent& event);
    void OnNMDblclk(wxTreeEvent& event);

private:
    void BindEvents();
    // Reads the volumes for FillDriveList's call number `listing`.
    void StartListing(unsigned listing);
    // The items, records and disk table of a listing that came.
    void ShowListing(DriveListing listing);

    DriveSource m_source;
    VolumeCheck m_check;
    // The listing under way; null when it has not started or the tree shows it.
    std::unique_ptr<OffThreadCall> m_listing;
    // FillDriveList's calls, and the number of the one whose listing shows.
    unsigned m_nListingsAsked = 0;
    unsigned m_nListingShown = 0;
};
