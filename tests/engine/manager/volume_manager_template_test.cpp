/*
 * Exercises the volume manager's folder tree, file list, check marks, checked-file walks, search
 * and result fill against in-memory test entries and recording views, with no disk involved. Each
 * test builds folders and files under the TestVolumeManager's m_pRoot, makes one or a few manager
 * calls, and compares what a RecordingTree or RecordingList logged or what the walk handed out.
 * StopWindow stands in for the main window: Search and AddNextResult poll it with
 * WM_CALL_CHECK_STOP, so a test can count the polls and make a chosen one answer stop. The
 * checked-file walks report their progress in m_nRestoreState, which reads 1 once a walk has begun
 * and 2 once it has run out.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/manager/test_volume_manager.h"
#include "platform/event_pump.h"

namespace {

// The main window as the manager sees it: answers WM_CALL_CHECK_STOP with
// "stop" once `stopAfter` polls were answered (negative: never).
class StopWindow : public MessageTarget {
public:
    StopWindow() : m_hwnd(RegisterWindow(this, std::make_shared<EventPump>())) {}
    ~StopWindow() override { UnregisterWindow(m_hwnd); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg != WM_CALL_CHECK_STOP)
            return 0;
        // Every stop poll is counted; the answer turns to stop once the count passes m_stopAfter,
        // so 0 stops at the very first poll and setting it to the current count stops at the next
        // one.
        ++m_polls;
        return m_stopAfter >= 0 && m_polls > m_stopAfter;
    }
    HWND m_hwnd;
    int m_polls = 0;
    int m_stopAfter = -1;
};

// The names of the current search results, in the manager's own result order.
std::vector<std::wstring> Names(const TestVolumeManager& manager)
{
    std::vector<std::wstring> out;
    for (const auto& result : manager.Results())
        out.push_back(result.entry->GetName());
    return out;
}

}  // namespace

TEST(VolumeManagerTree, PopulateShowsRootAndEveryFolderWithStoredChecks)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    TestFolderEntry* a = root->AddFolder(L"A", CHECK_STATE_PARTIAL);
    a->AddFolder(L"", CHECK_STATE_CHECKED);
    a->AddFolder(L"A2");
    a->AddFile(L"f.txt", CHECK_STATE_CHECKED);  // files never become tree items
    root->AddFolder(L"B");

    RecordingTree tree;
    // A stale item from before must be wiped: the log shows "clear" ahead of every item of this
    // fill.
    tree.InsertItem(L"stale", FolderTreeView::kNoItem, 0, 0);
    manager.PopulateFolderTree(tree);

    // The root item carries the manager's drive label. A and B, the root's children, come before
    // A's own children, the empty name shows as "Unnamed", and f.txt never appears.
    EXPECT_EQ(tree.m_log, (std::vector<std::wstring>{L"insert stale", L"clear", L"insert sdx1: Data", L"insert A",
                                                     L"insert B", L"insert Unnamed", L"insert A2"}));
    ASSERT_EQ(tree.m_top.size(), 1u);
    auto& rootNode = tree.Get(tree.m_top[0]);
    EXPECT_TRUE(rootNode.expanded);
    EXPECT_TRUE(rootNode.initCheck);
    EXPECT_EQ(rootNode.data, root);
    auto& aNode = tree.Get(rootNode.children[0]);
    EXPECT_EQ(aNode.data, static_cast<DisplayEntry*>(a));
    EXPECT_EQ(aNode.check, CHECK_STATE_PARTIAL);  // stored state, not the aggregate
    EXPECT_EQ(tree.Get(aNode.children[0]).check, CHECK_STATE_CHECKED);
    EXPECT_TRUE(tree.Get(aNode.children[0]).initCheck);

    // With no root the fill still clears the tree and inserts nothing at all.
    manager.m_pRoot.reset();
    manager.PopulateFolderTree(tree);
    EXPECT_TRUE(tree.m_nodes.empty());
}

TEST(VolumeManagerTree, DeepFolderChainsDoNotExhaustTheStack)
{
    TestVolumeManager manager;
    TestFolderEntry* folder = manager.m_pRoot.get();
    // Both the tree fill and the search go through every level here; the test expects them to
    // finish at 100000 levels, so neither may take a stack frame per folder.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i)
        folder = folder->AddFolder(L"d");
    folder->AddFile(L"deep.jpg");
    RecordingTree tree;
    manager.PopulateFolderTree(tree);
    // One tree item for each folder plus one for the root; the file adds none.
    EXPECT_EQ(tree.m_nodes.size(), static_cast<std::size_t>(depth + 1));

    StopWindow window;
    // An upper-case pattern that must still find deep.jpg: the match ignores case.
    std::wstring query = L"*.JPG";
    manager.Search(&query, window.m_hwnd);
    ASSERT_EQ(manager.GetResultCount(), 1);
    // The found file's parent chain names each of the 100000 folders below the root.
    EXPECT_EQ(FolderNamesBelowRoot(manager.Results().front().entry->m_pParent).size(), static_cast<std::size_t>(depth));
}

TEST(VolumeManagerList, FillFileListRowsAndDetailColumns)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    struct Case {
        std::uint64_t size;
        const wchar_t* shown;
    };
    // The size column is the byte count divided by 1024 and rounded down: 1023 gives 0, 5000 gives
    // 4 (4.88), and 2^41 + 4096 gives 2^31 + 4, past the range of a 32-bit int.
    const Case cases[] = {{1023, L"0 KB"}, {2048, L"2 KB"}, {5000, L"4 KB"},
                          {(1ull << 41) + 4096, L"2147483652 KB"}};
    for (const Case& c : cases)
        root->AddFile(L"f", CHECK_STATE_CHECKED)->m_size = c.size;
    // An unchecked file after the four checked ones: it becomes the last row, with its check box
    // clear.
    root->AddFile(L"u")->m_size = 1;

    RecordingList list;
    manager.FillFileList(&list, root);
    ASSERT_EQ(list.m_rows.size(), 5u);
    // Each file gets an image of its own, numbered in row order.
    EXPECT_EQ(list.m_imageCount, 5);
    EXPECT_TRUE(list.m_redraw);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.m_rows[i].cols[1], cases[i].shown);
        EXPECT_EQ(list.m_rows[i].cols[2], L"2020-01-02  03:04");
        EXPECT_EQ(list.m_rows[i].image, i);
        EXPECT_TRUE(list.m_rows[i].checked);
    }
    EXPECT_FALSE(list.m_rows[4].checked);
    EXPECT_EQ(list.m_rows[4].data->GetName(), L"u");

    // Icon view, or the list showing drive properties: name, data and check box only.
    for (auto [content, mode] : {std::pair{1, 0}, std::pair{0, 1}}) {
        list.m_content = content;
        list.m_viewMode = mode;
        manager.FillFileList(&list, root);
        EXPECT_EQ(list.m_rows[0].cols[1], L"");
        EXPECT_EQ(list.m_rows[0].cols[2], L"");
    }

    // FillFileList replaces the rows: an empty folder leaves the list with no rows and no images,
    // though it held five.
    TestFolderEntry* empty = root->AddFolder(L"E");
    manager.FillFileList(&list, empty);
    EXPECT_TRUE(list.m_rows.empty());
    EXPECT_EQ(list.m_imageCount, 0);
}

TEST(VolumeManagerChecks, FolderCheckMarksItsOwnFilesOnly)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    TestFileEntry* f1 = root->AddFile(L"1");
    TestFileEntry* f2 = root->AddFile(L"2");
    TestFolderEntry* sub = root->AddFolder(L"S");
    TestFileEntry* s1 = sub->AddFile(L"s1");

    // Checking a folder sets its own mark and the marks of its direct files; the subfolder S and
    // its file s1 keep theirs.
    manager.SetEntryCheck(root, CHECK_STATE_CHECKED);
    EXPECT_TRUE(manager.IsEntryChecked(f1));
    EXPECT_TRUE(manager.IsEntryChecked(f2));
    EXPECT_FALSE(manager.IsEntryChecked(s1));
    EXPECT_EQ(manager.GetEntryCheckRaw(sub), CHECK_STATE_UNCHECKED);
    // All files checked but an unchecked subfolder: partly checked.
    EXPECT_EQ(manager.GetEntryCheck(root), CHECK_STATE_PARTIAL);
    // The raw state is the one SetEntryCheck stored, whatever the aggregate says.
    EXPECT_EQ(manager.GetEntryCheckRaw(root), CHECK_STATE_CHECKED);

    manager.SetEntryCheck(root, CHECK_STATE_PARTIAL);
    EXPECT_TRUE(manager.IsEntryChecked(f1));  // partial leaves the files alone
    manager.SetEntryCheck(root, CHECK_STATE_UNCHECKED);
    EXPECT_FALSE(manager.IsEntryChecked(f2));

    // A null entry reads as 0, not as any check state.
    EXPECT_EQ(manager.GetEntryCheck(nullptr), 0);
    EXPECT_EQ(manager.GetEntryName(sub), L"S");
    // A folder's size reads as 0, whatever it holds.
    EXPECT_EQ(manager.GetEntrySize(sub), 0u);
    f1->m_size = 77;
    EXPECT_EQ(manager.GetEntrySize(f1), 77u);
}

TEST(VolumeManagerWalk, TreeWalkHandsOutCheckedFilesWithFolderNames)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    root->AddFile(L"r", CHECK_STATE_CHECKED);
    // A backslash inside a folder name keeps it one part, and the spaces around " B " are dropped
    // from both the path and the parts.
    TestFolderEntry* a = root->AddFolder(L"A\\x", CHECK_STATE_PARTIAL);
    a->AddFolder(L" B ", CHECK_STATE_CHECKED)->AddFile(L"b", CHECK_STATE_CHECKED);

    // Looking at the tree starts no restore walk: m_nRestoreState stays at 0 before and after.
    EXPECT_EQ(manager.m_nRestoreState, 0);
    EXPECT_NE(manager.GetFirstCheckedFileInTree(), nullptr);
    EXPECT_EQ(manager.m_nRestoreState, 0);

    std::wstring path;
    std::vector<std::wstring> parts;
    DisplayEntry* file = manager.GetFirstCheckedFile(path, FALSE, &parts);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetName(), L"r");
    // A file at the root has an empty path.
    EXPECT_EQ(path, L"");
    // A walk that has begun reads 1; running out sets 2 and empties parts.
    EXPECT_EQ(manager.m_nRestoreState, 1);
    file = manager.GetNextCheckedFile(path, FALSE, &parts);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(path, L"A\\x\\B");
    EXPECT_EQ(parts, (std::vector<std::wstring>{L"A\\x", L"B"}));
    EXPECT_EQ(manager.GetNextCheckedFile(path, FALSE, &parts), nullptr);
    EXPECT_EQ(manager.m_nRestoreState, 2);
    EXPECT_TRUE(parts.empty());

    // A new walk starts again at the first file.
    EXPECT_EQ(manager.GetFirstCheckedFile(path, FALSE, &parts)->GetName(), L"r");

    // With no root the first call finds nothing and leaves the state the last walk left.
    manager.m_pRoot.reset();
    EXPECT_EQ(manager.GetFirstCheckedFile(path, FALSE, &parts), nullptr);
    EXPECT_EQ(manager.m_nRestoreState, 2);
    EXPECT_EQ(manager.GetFirstCheckedFileInTree(), nullptr);
}

// The restore job's walk hands out the same files without their paths,
// each call going on where the last one stopped; a look at the tree in
// between (GetFirstCheckedFileInTree restarts the tree's walk) makes it come
// down from the root again, as the walk with paths does.
TEST(VolumeManagerWalk, TheRestoreWalkGoesOnWhereItStopped)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    root->AddFile(L"r1", CHECK_STATE_CHECKED);
    TestFolderEntry* a = root->AddFolder(L"A", CHECK_STATE_PARTIAL);
    a->AddFile(L"a1", CHECK_STATE_CHECKED);
    a->AddFolder(L"B", CHECK_STATE_CHECKED)->AddFile(L"b1", CHECK_STATE_CHECKED);
    // C is unchecked, so its checked file c1 is never handed out; A (partial), B and D (checked)
    // are entered.
    a->AddFolder(L"C")->AddFile(L"c1", CHECK_STATE_CHECKED);
    root->AddFolder(L"D", CHECK_STATE_CHECKED)->AddFile(L"d1", CHECK_STATE_CHECKED);

    std::vector<std::wstring> names;
    for (DisplayEntry* f = manager.NextCheckedFile(true, FALSE); f; f = manager.NextCheckedFile(false, FALSE))
        names.push_back(f->GetName());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"r1", L"a1", L"b1", L"d1"}));
    // Running out leaves the state at 2, as the walk with paths does.
    EXPECT_EQ(manager.m_nRestoreState, 2);

    ASSERT_EQ(manager.NextCheckedFile(true, FALSE)->GetName(), L"r1");
    ASSERT_EQ(manager.NextCheckedFile(false, FALSE)->GetName(), L"a1");
    ASSERT_EQ(manager.NextCheckedFile(false, FALSE)->GetName(), L"b1");
    // Looking at the tree restarts the walk, so the next call hands out a1 again rather than d1.
    EXPECT_EQ(manager.GetFirstCheckedFileInTree()->GetName(), L"r1");
    EXPECT_EQ(manager.NextCheckedFile(false, FALSE)->GetName(), L"a1");
}

TEST(VolumeManagerWalk, EveryCheckedResultKeepsItsOwnFolderPath)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    // X carries no check mark, so a tree walk would never meet x.jpg; the
    // results after it must still get their folders.
    root->AddFolder(L"X")->AddFile(L"x.jpg");
    TestFolderEntry* y = root->AddFolder(L"Y");
    y->AddFile(L"y1.jpg");
    y->AddFile(L"skip.txt");
    y->AddFolder(L"Z")->AddFile(L"z.jpg");
    root->AddFile(L"top.jpg");

    StopWindow window;
    std::wstring query = L"*.jpg";
    manager.Search(&query, window.m_hwnd);
    // Results come in walk order, the root's own files before its subfolders' files: top.jpg, then
    // X's x.jpg, then Y's y1.jpg and Z's z.jpg; skip.txt fails the pattern.
    EXPECT_EQ(Names(manager), (std::vector<std::wstring>{L"top.jpg", L"x.jpg", L"y1.jpg", L"z.jpg"}));
    // Marks every result checked; the last one, z.jpg, is then unchecked by hand so the walk must
    // pass it over.
    manager.SetAllResultsCheck(CHECK_STATE_CHECKED);
    manager.Results().back().entry->m_nCheckState = CHECK_STATE_UNCHECKED;  // z.jpg
    EXPECT_EQ(y->m_nCheckState, CHECK_STATE_UNCHECKED);  // folders untouched

    std::wstring path;
    std::vector<std::wstring> parts;
    std::vector<std::pair<std::wstring, std::wstring>> got;
    // With TRUE the walk goes over the results, not the tree, and each file's path is built from
    // its own parent folders, X included though X is unchecked.
    for (DisplayEntry* f = manager.GetFirstCheckedFile(path, TRUE, &parts); f;
         f = manager.GetNextCheckedFile(path, TRUE, &parts))
        got.emplace_back(f->GetName(), path);
    EXPECT_EQ(got, (std::vector<std::pair<std::wstring, std::wstring>>{
                       {L"top.jpg", L""}, {L"x.jpg", L"X"}, {L"y1.jpg", L"Y"}}));
    EXPECT_EQ(manager.m_nRestoreState, 2);

    manager.SetAllResultsCheck(CHECK_STATE_UNCHECKED);
    // With every result unchecked the walk has nothing to hand out.
    EXPECT_EQ(manager.GetFirstCheckedFile(path, TRUE, &parts), nullptr);
}

TEST(VolumeManagerSearch, MatchesFileNamesOnlyAndStopsBeforeTheNextFolder)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    root->AddFile(L"A.JPG");
    // The folder itself fails to match, but b.jpg inside it still does.
    root->AddFolder(L"pic.jpg")->AddFile(L"b.jpg");  // the folder's own name is no result
    root->AddFolder(L"C")->AddFile(L"c.jpg");
    // d.jpeg fails *.jpg, so the pattern must match the name to its end.
    root->AddFile(L"d.jpeg");

    StopWindow window;
    std::wstring query = L"*.jpg";
    manager.Search(&query, window.m_hwnd);
    EXPECT_EQ(Names(manager), (std::vector<std::wstring>{L"A.JPG", L"b.jpg", L"c.jpg"}));
    // Two polls, one for each of the root's two subfolders.
    EXPECT_EQ(window.m_polls, 2);

    // A stop is seen only before the first subfolder: the root's files are in.
    window.m_polls = 0;
    // With 0 the first poll answers stop.
    window.m_stopAfter = 0;
    manager.Search(&query, window.m_hwnd);
    EXPECT_EQ(Names(manager), (std::vector<std::wstring>{L"A.JPG"}));
    EXPECT_EQ(window.m_polls, 1);

    manager.ClearResults();
    EXPECT_TRUE(manager.IsResultListEmpty());
    // An empty tree: Search leaves no results behind.
    manager.m_pRoot.reset();
    manager.Search(&query, window.m_hwnd);
    EXPECT_EQ(manager.GetResultCount(), 0);
}

TEST(VolumeManagerResults, FillAddsOneRowPerCallUntilDoneOrStopped)
{
    TestVolumeManager manager;
    TestFolderEntry* root = manager.m_pRoot.get();
    root->AddFile(L"1.jpg", CHECK_STATE_CHECKED)->m_size = 3000;
    root->AddFolder(L"S")->AddFile(L"2.jpg");
    StopWindow window;
    std::wstring query = L"*.jpg";
    manager.Search(&query, window.m_hwnd);

    RecordingList list;
    // Three stale rows that BeginResultsFill must remove.
    list.m_rows.resize(3);
    manager.BeginResultsFill(&list);
    EXPECT_TRUE(list.m_rows.empty());
    EXPECT_EQ(list.m_imageCount, 0);
    // BeginResultsFill turns redraw off, and it stays off while AddNextResult returns true.
    EXPECT_FALSE(list.m_redraw);
    EXPECT_TRUE(manager.AddNextResult(window.m_hwnd, &list));
    EXPECT_TRUE(manager.AddNextResult(window.m_hwnd, &list));
    EXPECT_FALSE(list.m_redraw);
    // The call that finds no result left returns false and turns redraw back on; one more call is
    // false too.
    EXPECT_FALSE(manager.AddNextResult(window.m_hwnd, &list));
    EXPECT_TRUE(list.m_redraw);
    EXPECT_FALSE(manager.AddNextResult(window.m_hwnd, &list));
    ASSERT_EQ(list.m_rows.size(), 2u);
    EXPECT_EQ(list.m_rows[0].cols[0], L"1.jpg");
    // 3000 bytes shows as 2 KB, the same rounding down as in the file list.
    EXPECT_EQ(list.m_rows[0].cols[1], L"2 KB");
    // Result rows get no image.
    EXPECT_EQ(list.m_rows[0].image, FileListView::kNoImage);
    EXPECT_TRUE(list.m_rows[0].checked);
    EXPECT_EQ(list.m_rows[1].cols[0], L"2.jpg");

    // A stop ends the fill and turns redrawing back on.
    manager.BeginResultsFill(&list);
    // The next poll, the first of this fill, answers stop.
    window.m_stopAfter = window.m_polls;
    EXPECT_FALSE(manager.AddNextResult(window.m_hwnd, &list));
    EXPECT_TRUE(list.m_redraw);
    EXPECT_TRUE(list.m_rows.empty());

    // A window that is gone adds nothing.
    window.m_stopAfter = -1;
    manager.BeginResultsFill(&list);
    HWND gone = window.m_hwnd;
    // The handle is unregistered before the call, so the manager is handed a window that no longer
    // exists.
    UnregisterWindow(gone);
    EXPECT_FALSE(manager.AddNextResult(gone, &list));
    // Registered again so the destructor has a live handle to unregister.
    window.m_hwnd = RegisterWindow(&window, std::make_shared<EventPump>());
}
