/*
 * Checks the main frame's view switches, command routing, ribbon table, message texts, status
 * queue and search pane layout without a window. FakeHost stands in for the frame: it logs each
 * host call by name in order, counts the wait cursor's nesting, keeps the set of ribbon groups
 * hidden by the last update, and lets a test make the ribbon, the navigator page or the list
 * change fail. Each Show...ViewSteps call takes the host and the current view by reference, and
 * the tests read back the view, the call log and the hidden groups.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "engine/globals.h"
#include "support/fixtures.h"
#include "ui/model/main_frame_model.h"

namespace {

// Records what a view switch did to the main window's parts.
class FakeHost : public FrameViewHost {
public:
    bool ribbon = true;
    bool pageFound = true;
    bool listOk = true;
    bool manager = true;
    int viewMode = 1;
    int waitDepth = 0;
    std::vector<std::string> calls;
    std::set<int> hidden;  // the groups the last SetRibbonGroupsVisible hid

    bool HasRibbon() const override { return ribbon; }
    void AbortListThumbnails() override { calls.push_back("abort"); }
    // Begin and End must pair: the view tests expect the depth back at 0 after a switch.
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }
    bool SelectNavigatorPage(const std::wstring& caption) override
    {
        calls.push_back("page " + std::string(caption.begin(), caption.end()));
        return pageFound;
    }
    bool SetDrivePropertiesView() override
    {
        calls.push_back("properties");
        return listOk;
    }
    bool SetDetailsView() override
    {
        calls.push_back("details");
        // Only a successful switch to details sets mode 1, which the next deleted-files switch
        // reads back through GetListViewMode.
        if (listOk)
            viewMode = 1;
        return listOk;
    }
    bool SetIconView() override
    {
        calls.push_back("icons");
        return listOk;
    }
    int GetListViewMode() const override { return viewMode; }
    void NotifySelectedDrive() override { calls.push_back("notify"); }
    void SetRibbonGroupsVisible(const std::array<bool, kRibbonGroupCount>& groups) override
    {
        // Rebuilt on each call, so the set holds only the latest view's hidden groups.
        hidden.clear();
        for (int group = 0; group < kRibbonGroupCount; ++group)
            if (!groups[group])
                hidden.insert(group);
    }
    bool HasVolumeManager() const override { return manager; }
    void PopulateSearchResults() override { calls.push_back("populate"); }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(MainFrameViews, EachViewShowsItsRibbonGroups)
{
    FakeHost host;
    int view = VIEW_SWITCHING;
    EXPECT_TRUE(ShowDisksViewSteps(host, view, TRUE, TRUE));
    EXPECT_EQ(view, VIEW_DISK_DRIVES);
    EXPECT_EQ(host.hidden, (std::set<int>{GROUP_DISKS, GROUP_UNDELETE, GROUP_VIEW_MODES, GROUP_FIND}))
        << "only Scan, Refresh and About after start";
    // The disks view first stops thumbnail loading, then picks its navigator page, switches the
    // list to drive properties and only then reports the selected drive.
    EXPECT_EQ(host.calls, (Calls{"abort", "page Disk Drives", "properties", "notify"}));
    EXPECT_EQ(host.waitDepth, 0);

    host.calls.clear();
    EXPECT_TRUE(ShowDeletedFilesViewSteps(host, view, TRUE, FALSE));
    EXPECT_EQ(view, VIEW_DELETED_FILES);
    EXPECT_EQ(host.hidden, (std::set<int>{GROUP_SCAN, GROUP_REFRESH}));
    EXPECT_EQ(host.calls, (Calls{"page Lost / Deleted Files"})) << "no abort, the list keeps its form";

    host.calls.clear();
    EXPECT_TRUE(ShowSearchResultViewSteps(host, view, TRUE, FALSE));
    EXPECT_EQ(view, VIEW_SEARCH_RESULT);
    EXPECT_EQ(host.hidden, (std::set<int>{GROUP_SCAN, GROUP_REFRESH, GROUP_VIEW_MODES}));
    // The search-result view picks no navigator page; it stops thumbnails, sets the list to
    // details and fills in the results.
    EXPECT_EQ(host.calls, (Calls{"abort", "details", "populate"}));
}

TEST(MainFrameViews, ListFormAfterSearchResultsIsDetails)
{
    FakeHost host;
    int view = VIEW_SWITCHING;
    // With the host in mode 2 the deleted-files switch calls SetIconView; the search view's
    // details switch then leaves mode 1, so the same call next uses SetDetailsView.
    host.viewMode = 2;
    ShowDeletedFilesViewSteps(host, view, FALSE, TRUE);
    EXPECT_EQ(host.calls, (Calls{"icons"}));
    ShowSearchResultViewSteps(host, view, TRUE, FALSE);
    host.calls.clear();
    ShowDeletedFilesViewSteps(host, view, FALSE, TRUE);
    EXPECT_EQ(host.calls, (Calls{"details"})) << "the results made details the last form";
}

TEST(MainFrameViews, FailedStepsLeaveTheSwitchMark)
{
    FakeHost host;
    int view = VIEW_DISK_DRIVES;
    host.ribbon = false;
    EXPECT_FALSE(ShowDisksViewSteps(host, view, TRUE, TRUE));
    // Without a ribbon every switch returns false and leaves the view at VIEW_SWITCHING.
    EXPECT_EQ(view, VIEW_SWITCHING);
    EXPECT_FALSE(ShowSearchResultViewSteps(host, view, TRUE, TRUE));
    EXPECT_EQ(view, VIEW_SWITCHING);

    host.ribbon = true;
    host.pageFound = false;
    EXPECT_TRUE(ShowDisksViewSteps(host, view, TRUE, TRUE));
    // A missing navigator page still returns true but leaves VIEW_SWITCHING, except for the
    // search-result view, which picks no page.
    EXPECT_EQ(view, VIEW_SWITCHING);
    EXPECT_TRUE(ShowDeletedFilesViewSteps(host, view, TRUE, FALSE));
    EXPECT_EQ(view, VIEW_SWITCHING);
    EXPECT_TRUE(ShowSearchResultViewSteps(host, view, TRUE, TRUE));
    EXPECT_EQ(view, VIEW_SEARCH_RESULT) << "the search-result view is entered even so";

    host.pageFound = true;
    host.listOk = false;
    host.calls.clear();
    EXPECT_TRUE(ShowDisksViewSteps(host, view, TRUE, FALSE));
    EXPECT_EQ(view, VIEW_SWITCHING);
    EXPECT_EQ(host.calls, (Calls{"abort", "properties"})) << "no drive shown in a list that did not switch";
    // The wait depth still returns to 0 when the list step fails.
    EXPECT_EQ(host.waitDepth, 0);

    host.listOk = true;
    host.manager = false;
    host.calls.clear();
    ShowSearchResultViewSteps(host, view, TRUE, FALSE);
    EXPECT_EQ(host.calls, (Calls{"abort", "details"})) << "no fill without a scan";
}

TEST(MainFrameCommands, IdsRouteToCommands)
{
    EXPECT_EQ(CommandFromId(5000), FrameCommand::Disks);
    EXPECT_EQ(CommandFromId(20421), FrameCommand::Scan);
    EXPECT_EQ(CommandFromId(20420), FrameCommand::Refresh);
    EXPECT_EQ(CommandFromId(5001), FrameCommand::Undelete);
    EXPECT_EQ(CommandFromId(5002), FrameCommand::RestorePaths);
    EXPECT_EQ(CommandFromId(20555), FrameCommand::Details);
    EXPECT_EQ(CommandFromId(20559), FrameCommand::Icons);
    EXPECT_EQ(CommandFromId(20060), FrameCommand::Find);
    EXPECT_EQ(CommandFromId(20422), FrameCommand::About);
    // 9070 is also the first ribbon group's id below, and it maps to None rather than to a
    // command.
    EXPECT_EQ(CommandFromId(9070), FrameCommand::None) << "a group's id is no command";
    EXPECT_TRUE(IsSystemCommandId(0xF060));
    EXPECT_FALSE(IsSystemCommandId(0xF1F0));
}

TEST(MainFrameRibbon, GroupsInRootOrderWithTheirItems)
{
    const auto& groups = RibbonGroupDefs();
    ASSERT_EQ(groups.size(), 7u);
    // The GROUP_ constants used below index into this same table, so its order is part of what the
    // test fixes.
    const UINT ids[] = {9070, 9044, 9045, 9071, 20550, 20060, 20422};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(groups[i].id, ids[i]);
    EXPECT_TRUE(groups[GROUP_VIEW_MODES].toolGroup);
    ASSERT_EQ(groups[GROUP_UNDELETE].items.size(), 2u);
    EXPECT_TRUE(groups[GROUP_UNDELETE].items[1].checkBox);
    EXPECT_EQ(groups[GROUP_UNDELETE].items[1].presentation, RibbonPresentation::NormalOnly);
    EXPECT_EQ(LoadResString(groups[GROUP_UNDELETE].items[1].labelId), L"Restore paths");
}

TEST(MainFrameTexts, CaptionsSummaryAndErrors)
{
    EXPECT_EQ(ScanProgressCaption(L"sdb1"), L"Scanning drive sdb1:");
    EXPECT_EQ(SearchSummaryText(L"*.doc", 12), L"Search query:\n*.doc\n\nItems found: 12");
    // The query is placed as given, so format specifiers in it show literally.
    EXPECT_EQ(SearchSummaryText(L"%s%d", 0), L"Search query:\n%s%d\n\nItems found: 0");
    const ScanErrorMessage none = ScanErrorMessageOf(2);
    EXPECT_EQ(none.text, L"No deleted files found");
    EXPECT_FALSE(none.captioned);
    const ScanErrorMessage open = ScanErrorMessageOf(6);
    EXPECT_TRUE(open.captioned);
    EXPECT_FALSE(open.text.empty());
    // A code with no system text gets a fallback message that names the code.
    EXPECT_EQ(ScanErrorMessageOf(424242).text, L"No system text for error code 424242");
}

TEST(ProgressStatus, LastNonEmptyTextOfATick)
{
    CTMultiThreadSingleQueue<std::wstring> queue;
    EXPECT_FALSE(DrainStatusTexts(queue).has_value());
    for (const wchar_t* text : {L"one", L"two", L"", L"three", L""})
        queue.Push(text);
    // Texts pushed in one tick collapse to the last non-empty one, and the drain empties the
    // queue.
    EXPECT_EQ(DrainStatusTexts(queue), L"three");
    EXPECT_EQ(queue.Count(), 0);
    queue.Push(L"");
    EXPECT_FALSE(DrainStatusTexts(queue).has_value()) << "an empty text keeps the line as it was";
}

TEST(SearchPane, StatusLabelLayout)
{
    EXPECT_EQ(SearchPaneStatusRect(300, 400), (UiRect{20, 100, 280, 380}));
    // At 300 by 400 the label is inset 20 from the right and bottom; at 100 by 150 that inset
    // would give right 80 and bottom 130, yet the rect keeps a 100 by 100 size from its 20, 100
    // corner.
    EXPECT_EQ(SearchPaneStatusRect(100, 150), (UiRect{20, 100, 120, 200}));
}

