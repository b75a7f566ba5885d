/*
 * The main window's logic, kept apart from the toolkit: which ribbon groups each view shows, how
 * command ids map to commands, the fixed ribbon layout, and the steps that switch views through a
 * FrameViewHost. Each Show…Steps sets the active view to VIEW_SWITCHING first, and to the new view
 * only after its steps succeed, so a failed step leaves the view switching. The remaining helpers
 * build progress, summary and error texts, empty the status queue and place the search pane's
 * status area.
 */
#include "ui/model/main_frame_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "engine/utilities.h"
#include "platform/win_error.h"
#include "ui/ui_strings.h"

// Each array follows the group order in the column note; any other view hides every group.
std::array<bool, kRibbonGroupCount> RibbonGroupsOfView(int view)
{
    //                 Disks  Scan   Refresh Undel  Modes  Find   About
    switch (view) {
    case VIEW_DISK_DRIVES: return {false, true, true, false, false, false, true};
    case VIEW_DELETED_FILES: return {true, false, false, true, true, true, true};
    case VIEW_SEARCH_RESULT: return {true, false, false, true, false, true, true};
    default: return {false, false, false, false, false, false, false};
    }
}

FrameCommand CommandFromId(UINT id)
{
    switch (id) {
    case ID_CMD_DISKS: return FrameCommand::Disks;
    case ID_CMD_SCAN: return FrameCommand::Scan;
    case ID_CMD_REFRESH: return FrameCommand::Refresh;
    case ID_CMD_UNDELETE: return FrameCommand::Undelete;
    case ID_CMD_RESTORE_PATHS: return FrameCommand::RestorePaths;
    // Details and Icons each have two ids, and both map to the same command.
    case ID_CMD_DETAILS:
    case ID_CMD_DETAILS_ALT: return FrameCommand::Details;
    case ID_CMD_ICONS:
    case ID_CMD_ICONS_ALT: return FrameCommand::Icons;
    case ID_CMD_FIND: return FrameCommand::Find;
    case ID_CMD_ABOUT: return FrameCommand::About;
    default: return FrameCommand::None;
    }
}

const std::vector<RibbonGroupDef>& RibbonGroupDefs()
{
    using P = RibbonPresentation;
    // Built once, on the first call; the returned reference stays valid for the rest of the
    // program.
    static const std::vector<RibbonGroupDef> groups = {
        {9070, false, IDS_RIBBON_DISKS, L"ZZ", {{ID_CMD_DISKS, false, 0, L"Q", IDS_RIBBON_DISKS, IDS_TIP_DISKS, P::LargeOnly}}},
        {9044, false, IDS_RIBBON_SCAN, L"ZZ", {{ID_CMD_SCAN, false, 0, L"Q", IDS_RIBBON_SCAN, IDS_TIP_SCAN, P::LargeOnly}}},
        {9045, false, IDS_RIBBON_REFRESH, L"ZZ",
         {{ID_CMD_REFRESH, false, 0, L"Q", IDS_RIBBON_REFRESH, IDS_TIP_REFRESH, P::LargeOnly}}},
        {9071, false, IDS_RIBBON_UNDELETE, L"ZZ",
         {{ID_CMD_UNDELETE, false, 0, L"Q", IDS_RIBBON_UNDELETE, IDS_TIP_UNDELETE, P::LargeOnly},
          {ID_CMD_RESTORE_PATHS, true, IDS_RESTORE_PATHS, L"R", IDS_RESTORE_PATHS, IDS_TIP_RESTORE_PATHS,
           P::NormalOnly}}},
        {20550, true, IDS_RIBBON_VIEW_MODES, L"ZN",
         {{ID_CMD_DETAILS, false, 0, L"Q", IDS_RIBBON_DETAILS, IDS_TIP_DETAILS, P::LargeOnly},
          {ID_CMD_ICONS, false, 0, L"Q", IDS_RIBBON_ICONS, IDS_TIP_ICONS, P::LargeOnly}}},
        {20060, false, IDS_RIBBON_FIND, L"ZN", {{ID_CMD_FIND, false, 0, L"FD", IDS_RIBBON_FIND, IDS_TIP_FIND, P::NoRules}}},
        {20422, false, IDS_RIBBON_ABOUT, L"ZN",
         {{ID_CMD_ABOUT, false, 0, L"FD", IDS_RIBBON_ABOUT, IDS_TIP_ABOUT, P::NoRules}}},
    };
    return groups;
}

namespace {

void ApplyGroups(FrameViewHost& host, int view)
{
    host.SetRibbonGroupsVisible(RibbonGroupsOfView(view));
}

// Shows the wait cursor until the end of the scope.
class WaitCursor {
public:
    explicit WaitCursor(FrameViewHost& host) : m_host(host) { m_host.BeginWaitCursor(); }
    ~WaitCursor() { m_host.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    FrameViewHost& m_host;
};

}  // namespace

BOOL ShowDisksViewSteps(FrameViewHost& host, int& activeView, BOOL bShowDriveInfo, BOOL bSelectPage)
{
    // Set before any step, so an early return leaves VIEW_SWITCHING rather than the old view.
    activeView = VIEW_SWITCHING;
    host.AbortListThumbnails();
    if (!host.HasRibbon())
        return FALSE;
    WaitCursor wait(host);
    if (bSelectPage && !host.SelectNavigatorPage(LoadResString(IDS_PAGE_DISK_DRIVES)))
        return TRUE;
    if (bShowDriveInfo) {
        if (!host.SetDrivePropertiesView())
            return TRUE;
        host.NotifySelectedDrive();
    }
    ApplyGroups(host, VIEW_DISK_DRIVES);
    activeView = VIEW_DISK_DRIVES;
    return TRUE;
}

BOOL ShowDeletedFilesViewSteps(FrameViewHost& host, int& activeView, BOOL bSelectPage, BOOL bResetList)
{
    activeView = VIEW_SWITCHING;
    if (!host.HasRibbon())
        return FALSE;
    WaitCursor wait(host);
    if (bSelectPage && !host.SelectNavigatorPage(LoadResString(IDS_PAGE_DELETED_FILES)))
        return TRUE;
    if (bResetList) {
        // List mode 2 keeps the icon view; any other mode resets the list to details.
        const bool ok = host.GetListViewMode() == 2 ? host.SetIconView() : host.SetDetailsView();
        if (!ok)
            return TRUE;
    }
    ApplyGroups(host, VIEW_DELETED_FILES);
    activeView = VIEW_DELETED_FILES;
    return TRUE;
}

BOOL ShowSearchResultViewSteps(FrameViewHost& host, int& activeView, BOOL bPopulate, BOOL bSelectPage)
{
    activeView = VIEW_SWITCHING;
    host.AbortListThumbnails();
    if (!host.HasRibbon())
        return FALSE;
    // Unlike the other views, a failed page selection still records VIEW_SEARCH_RESULT and leaves
    // the ribbon groups unchanged.
    if (bSelectPage && !host.SelectNavigatorPage(LoadResString(IDS_PAGE_SEARCH_RESULT))) {
        activeView = VIEW_SEARCH_RESULT;
        return TRUE;
    }
    ApplyGroups(host, VIEW_SEARCH_RESULT);
    // Short-circuits: results fill only when the details view was set and a volume manager exists;
    // if either fails, the view is still VIEW_SEARCH_RESULT.
    if (bPopulate && host.SetDetailsView() && host.HasVolumeManager())
        host.PopulateSearchResults();
    activeView = VIEW_SEARCH_RESULT;
    return TRUE;
}

std::wstring ScanProgressCaption(const std::wstring& deviceName)
{
    // The resource text is formatted printf-style, with the device name as its one argument.
    return fmt::sprintf(LoadResString(IDS_PROGRESS_SCANNING), deviceName);
}

std::wstring SearchSummaryText(const std::wstring& query, int count, bool listingStopped)
{
    // The query and the count fill the format in that order; a stopped listing picks a different
    // text.
    return fmt::sprintf(LoadResString(listingStopped ? IDS_SEARCH_SUMMARY_STOPPED : IDS_SEARCH_SUMMARY), query, count);
}

ScanErrorMessage ScanErrorMessageOf(DWORD code)
{
    // ERROR_FILE_NOT_FOUND gets its own text with false as the second field; every other code gets
    // true.
    if (code == ERROR_FILE_NOT_FOUND)
        return {LoadResString(IDS_NO_DELETED_FILES), false};
    std::wstring text = Win32ErrorText(code);
    // When the system has no text for the code, the number itself is shown, formatted as an int.
    if (text.empty())
        text = fmt::sprintf(LoadResString(IDS_NO_ERROR_TEXT), static_cast<int>(code));
    return {text, true};
}

std::optional<std::wstring> DrainStatusTexts(CTMultiThreadSingleQueue<std::wstring>& queue)
{
    std::optional<std::wstring> last;
    std::wstring text;
    // Pops until the queue is empty and keeps only the newest non-empty text; nullopt means no
    // non-empty text was queued.
    while (queue.Pop(text)) {
        if (!text.empty())
            last = text;
    }
    return last;
}

UiRect SearchPaneStatusRect(int width, int height)
{
    // Each side keeps a minimum of 100: a 300 by 200 client gives a width of 260 and a height of
    // 100 (80 raised), so the rectangle is 20, 100, 280, 200.
    const int w = std::max(width - 40, 100);
    const int h = std::max(height - 120, 100);
    return UiRect{20, 100, 20 + w, 100 + h};
}

