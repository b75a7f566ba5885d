/*
 * Helpers for the main-window tests. One builds a drive description from a disk image file. One
 * finds the scan's folder under the tree's top item. One searches the visible ribbon for a button
 * or check box and returns its screen point. The last moves the real pointer there and clicks once
 * or twice.
 */
#include "frame_test.h"

#include <wx/checkbox.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/uiaction.h>

#include "ui/folder_tree.h"
#include "ui/ribbon.h"

namespace fs = std::filesystem;

// The device name is the image's file name and the extent spans the whole file from offset 0 on
// `disk`. Free space is set to half the size, so a 1048576-byte image reports 524288 bytes free.
DriveDescriptor_st ImageDrive(const std::string& image, const std::wstring& fileSystem, const std::wstring& label,
                              DWORD disk)
{
    DriveDescriptor_st drive{};
    SetDriveField(drive.szDeviceName, fs::path(image).filename().wstring());
    SetDriveField(drive.szFileSystemName, fileSystem);
    SetDriveField(drive.szVolumeLabel, label);
    const std::uint64_t size = fs::file_size(image);
    drive.diskExtent = DISK_EXTENT{disk, 0, size};
    drive.ullTotalBytes = size;
    drive.ullFreeBytes = size / 2;
    return drive;
}

wxTreeItemId FolderRootOf(const CMainFrame& frame)
{
    CFolderTree& tree = *frame.m_wndFolderTree;
    // An empty tree has no root item, so an invalid id is returned instead of walking it.
    if (!tree.GetRootItem().IsOk())
        return wxTreeItemId();
    wxTreeItemIdValue cookie;
    // The scan's folder is the first child of the tree's root item.
    return tree.GetFirstChild(tree.GetRootItem(), cookie);
}

std::optional<wxPoint> RibbonItemCentreOf(const CMainFrame& frame, UINT id)
{
    // Depth-first walk from the ribbon page. A window not shown on screen is skipped together with
    // all its children, so only points the user could click come back.
    std::vector<wxWindow*> pending{frame.m_wndRibbonPage};
    while (!pending.empty()) {
        wxWindow* window = pending.back();
        pending.pop_back();
        if (!window->IsShownOnScreen())
            continue;
        if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(window)) {
            const wxRect rect = bar->GetItemRect(static_cast<int>(id));
            // An empty rectangle means this bar holds no button with `id`, so the walk goes on.
            if (!rect.IsEmpty())
                return bar->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
        } else if (dynamic_cast<wxCheckBox*>(window) && static_cast<UINT>(window->GetId()) == id) {
            const wxRect rect = window->GetScreenRect();
            // A point 8 pixels in from the left edge, on the box rather than its label.
            return rect.GetPosition() + wxPoint(8, rect.height / 2);
        }
        for (wxWindow* child : window->GetChildren())
            pending.push_back(child);
    }
    return std::nullopt;
}

void ClickAtScreen(const wxPoint& screen, bool twice)
{
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    // The click waits until the pointer has arrived, so it lands on `screen` and not where the
    // pointer was.
    PumpUntil([&] { return wxGetMousePosition() == screen; });
    if (twice)
        sim.MouseDblClick();
    else
        sim.MouseClick();
}
