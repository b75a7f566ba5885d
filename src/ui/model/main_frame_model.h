// The main window's logic that needs no toolkit: its three views and which
// ribbon groups each shows, the view switches, the routing of command ids,
// the ribbon's content, and the texts its jobs show.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/work_queue.h"
#include "platform/win_types.h"
#include "ui/model/ui_rect.h"

// CMainFrame::m_nActiveView.
enum MainView { VIEW_DISK_DRIVES = 0, VIEW_DELETED_FILES = 1, VIEW_SEARCH_RESULT = 2, VIEW_SWITCHING = 3 };

// Positions of the ribbon groups in the ribbon's root.
enum RibbonGroupIndex {
    GROUP_DISKS = 0,
    GROUP_SCAN = 1,
    GROUP_REFRESH = 2,
    GROUP_UNDELETE = 3,
    GROUP_VIEW_MODES = 4,
    GROUP_FIND = 5,
    GROUP_ABOUT = 6,
};
constexpr int kRibbonGroupCount = 7;

// Which groups a view shows (every other one is hidden).
std::array<bool, kRibbonGroupCount> RibbonGroupsOfView(int view);

// Command ids of the ribbon's items.
constexpr UINT ID_CMD_DISKS = 5000;
constexpr UINT ID_CMD_UNDELETE = 5001;
constexpr UINT ID_CMD_RESTORE_PATHS = 5002;
constexpr UINT ID_CMD_FIND = 20060;
constexpr UINT ID_CMD_REFRESH = 20420;
constexpr UINT ID_CMD_SCAN = 20421;
constexpr UINT ID_CMD_ABOUT = 20422;
constexpr UINT ID_CMD_DETAILS = 20554;
constexpr UINT ID_CMD_DETAILS_ALT = 20555;
constexpr UINT ID_CMD_ICONS = 20558;
constexpr UINT ID_CMD_ICONS_ALT = 20559;

enum class FrameCommand { None, Disks, Scan, Refresh, Undelete, RestorePaths, Details, Icons, Find, About };
FrameCommand CommandFromId(UINT id);
// The window menu's and caption buttons' range: the only ids passed on.
inline bool IsSystemCommandId(UINT id) { return id >= 0xF000 && id <= 0xF1EF; }

// The ribbon's content.
enum class RibbonPresentation { LargeOnly, NormalOnly, NoRules };
struct RibbonItemDef {
    UINT id;
    bool checkBox;
    UINT labelId;  // 0: no label of its own
    const wchar_t* keyTip;
    UINT tipCaptionId;
    UINT tipTextId;
    RibbonPresentation presentation;
};
struct RibbonGroupDef {
    UINT id;
    bool toolGroup;
    UINT labelId;  // also the screen tip's text
    const wchar_t* keyTip;
    std::vector<RibbonItemDef> items;
};
// In root order: Disks, Scan, Refresh, Undelete, View Modes, Find, About.
const std::vector<RibbonGroupDef>& RibbonGroupDefs();

// What the view switches act on: the main window's panes and ribbon.
class FrameViewHost {
public:
    virtual ~FrameViewHost() = default;
    virtual bool HasRibbon() const = 0;
    virtual void AbortListThumbnails() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    virtual bool SelectNavigatorPage(const std::wstring& caption) = 0;
    virtual bool SetDrivePropertiesView() = 0;
    virtual bool SetDetailsView() = 0;
    virtual bool SetIconView() = 0;
    // 2 when the list last showed files as icons.
    virtual int GetListViewMode() const = 0;
    virtual void NotifySelectedDrive() = 0;
    // Which ribbon groups show, all at once: every change costs a rebuild of the ribbon.
    virtual void SetRibbonGroupsVisible(const std::array<bool, kRibbonGroupCount>& shown) = 0;
    virtual bool HasVolumeManager() const = 0;
    // Fills the result list on the worker under the progress dialog.
    virtual void PopulateSearchResults() = 0;
};

// The three view switches. `activeView` is VIEW_SWITCHING while one runs and
// stays so when a step fails. FALSE only when there is no ribbon yet.
BOOL ShowDisksViewSteps(FrameViewHost& host, int& activeView, BOOL bShowDriveInfo, BOOL bSelectPage);
BOOL ShowDeletedFilesViewSteps(FrameViewHost& host, int& activeView, BOOL bSelectPage, BOOL bResetList);
BOOL ShowSearchResultViewSteps(FrameViewHost& host, int& activeView, BOOL bPopulate, BOOL bSelectPage);

// "Scanning drive sdb1:".
std::wstring ScanProgressCaption(const std::wstring& deviceName);
// The search-result pane's text after a search; after a stopped listing of
// its results, the count is what the list holds, and the text says so.
std::wstring SearchSummaryText(const std::wstring& query, int count, bool listingStopped = false);
// The text of a scan error box, and whether it is the plain "No deleted files found".
struct ScanErrorMessage {
    std::wstring text;
    bool captioned;  // "Error" caption and icon
};
ScanErrorMessage ScanErrorMessageOf(DWORD code);

// Pops every queued status text; the last non-empty one, if any.
std::optional<std::wstring> DrainStatusTexts(CTMultiThreadSingleQueue<std::wstring>& queue);

// Where the search-result pane puts its info text in a pane of w x h pixels.
UiRect SearchPaneStatusRect(int width, int height);

