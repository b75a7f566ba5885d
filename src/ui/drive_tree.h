// The "Disk Drives" page: one root-level item per volume the inventory finds,
// each item's data the index of its record in g_DriveDescriptors.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/treectrl.h>

#include "engine/drive_record.h"
#include "platform/win_types.h"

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

    // Reads the volumes anew into g_DriveDescriptors and the items. `images`
    // (may be null) is attached, not owned. When no disk could be read for
    // want of root, says so in a message box once the events run. Always TRUE.
    BOOL FillDriveList(wxImageList* images);
    // The selected drive's record, or null; sets g_nSelectedDrive.
    DriveDescriptor_st* GetSelectedDrive();
    // Hands a copy of the selected drive's record to the main window, or
    // tells it that no drive is selected (none, or the hidden root).
    void NotifySelectedDrive();
    // A drive is selected and still holds the same volume; else a message box
    // and FALSE. Reads the device: the main window runs the parts below, the
    // volume check off its thread.
    BOOL CheckSelectedDrive();
    // The selected drive's record; null after a message box that asks for one.
    DriveDescriptor_st* GetSelectedDriveOrAsk();
    // The box that says the selected drive no longer holds its volume.
    void ShowDriveNotFound();

    // Where the records come from, with what to say of disks that need root
    // to be read (empty: nothing), and how a record is checked against its
    // device (default: IsSameVolume). The default source is the machine's
    // inventory, which also fills the disk table. Tests put fake drives here.
    struct DriveListing {
        std::vector<DriveDescriptor_st> drives;
        std::wstring rootMessage;
    };
    using DriveSource = std::function<DriveListing()>;
    using VolumeCheck = std::function<BOOL(const DriveDescriptor_st&)>;
    void SetDriveSource(DriveSource source) { m_source = std::move(source); }
    void SetVolumeCheck(VolumeCheck check) { m_check = std::move(check); }
    // The check in use, to be run on any thread (it holds nothing of the tree).
    VolumeCheck GetVolumeCheck() const;

protected:
    // The kit's message box: owner this tree, text, caption, wx icon style.
    virtual int ShowMessageBox(const std::wstring& text, const std::wstring& caption, long style);

    void OnShowWindow(wxShowEvent& event);
    void OnTvnSelchanged(wxTreeEvent& event);
    void OnNMDblclk(wxTreeEvent& event);

private:
    void BindEvents();

    DriveSource m_source;
    VolumeCheck m_check;
};
