#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <future>
#include <thread>

#include "engine/globals.h"
#include "engine/manager/test_volume_manager.h"
#include "engine/recovery_thread.h"
#include "engine/restore_report.h"
#include "platform/text.h"
#include "support/fixtures.h"
#include "platform/event_pump.h"

namespace {

using namespace std::chrono_literals;

// The main window's side of the job protocol, pumped by the test thread.
class FakeMainWindow : public MessageTarget {
public:
    explicit FakeMainWindow(CRecoveryThread& worker)
        : m_worker(worker), m_pump(std::make_shared<EventPump>()), m_hwnd(RegisterWindow(this, m_pump))
    {
    }
    ~FakeMainWindow() override { UnregisterWindow(m_hwnd); }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override
    {
        switch (msg) {
        case WM_CALL_SET_ERROR:
            m_errors.push_back(static_cast<DWORD>(wParam));
            m_worker.m_dwLastError = static_cast<DWORD>(wParam);
            return 0;
        case WM_CALL_CHECK_STOP:
            ++m_polls;
            return m_worker.m_bStopRequested;
        case WM_CALL_ADD_NEXT_RESULT: {
            CVolumeManager* manager = g_pVolumeManager.load();
            return manager ? manager->AddNextResult(m_hwnd, &m_list) : 0;
        }
        case WM_CALL_STOP_PROGRESS_THREAD:
            m_ended.push_back(static_cast<int>(wParam));
            return TRUE;
        default:
            return 0;
        }
    }

    // Posts a job and pumps until its end message arrives.
    void Run(UINT job, LPARAM lParam = 0)
    {
        std::size_t before = m_ended.size();
        ASSERT_TRUE(m_worker.PostThreadMessage(job, m_hwnd, lParam));
        ASSERT_TRUE(m_pump->RunUntil([&] { return m_ended.size() > before; }, 20s));
    }

    CRecoveryThread& m_worker;
    std::shared_ptr<EventPump> m_pump;
    HWND m_hwnd;
    std::vector<DWORD> m_errors;
    std::vector<int> m_ended;
    int m_polls = 0;
    RecordingList m_list;
};

class RecoveryThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetShutdownForTests();
        m_worker.SetPauseFunction([](std::chrono::milliseconds) {});
        m_worker.Start();
        g_StatusTextQueue.Clear();
    }
    void TearDown() override
    {
        m_worker.PostQuit();
        m_worker.Join();
        ReleaseVolumeManager();
        ResetShutdownForTests();
    }

    // A scanned volume: root files r1 r2, folder A with B holding b1 b2.
    TestVolumeManager* InstallManager()
    {
        auto* manager = new TestVolumeManager();
        TestFolderEntry* root = manager->m_pRoot.get();
        root->AddFile(L"r1.jpg");
        root->AddFile(L"r2.txt");
        TestFolderEntry* b = root->AddFolder(L"A")->AddFolder(L"B");
        b->AddFile(L"b1.jpg");
        b->AddFile(L"b2.jpg");
        g_pVolumeManager = manager;
        g_nFileSystemType = FS_FAT16;
        return manager;
    }

    // A volume whose search polls a thousand times, once per folder level.
    void InstallDeepManager()
    {
        TestFolderEntry* folder = InstallManager()->m_pRoot.get();
        for (int i = 0; i < 1000; ++i)
            folder = folder->AddFolder(L"d");
    }

    static void CheckAll(TestVolumeManager* manager)
    {
        std::vector<TestFolderEntry*> pending{manager->m_pRoot.get()};
        while (!pending.empty()) {
            TestFolderEntry* folder = pending.back();
            pending.pop_back();
            folder->m_nCheckState = CHECK_STATE_CHECKED;
            folder->m_FileList.SetCheckAll(CHECK_STATE_CHECKED);
            for (TestFolderEntry* sub : folder->m_FolderList)
                pending.push_back(sub);
        }
    }

    static std::vector<std::wstring> DrainStatus()
    {
        std::vector<std::wstring> out;
        std::wstring text;
        while (g_StatusTextQueue.Pop(text))
            out.push_back(text);
        return out;
    }

    CRecoveryThread m_worker;
};

void SetFileSystemName(const wchar_t* name)
{
    std::memset(&g_CurrentDrive, 0, sizeof g_CurrentDrive);
    std::wcsncpy(g_CurrentDrive.szFileSystemName, name, 260);
}

}  // namespace

TEST_F(RecoveryThreadTest, ScanOfAnUnsupportedFileSystemReportsWrongDisk)
{
    FakeMainWindow window(m_worker);
    for (const wchar_t* name : {L"fat32", L"exFAT", L"", L"FAT12", L"ntfs"}) {
        InstallManager();  // the scan releases the previous manager first
        SetFileSystemName(name);
        window.m_errors.clear();
        window.Run(WM_CALL_SCAN_DRIVE);
        EXPECT_EQ(window.m_errors, std::vector<DWORD>{ERROR_WRONG_DISK});
        EXPECT_EQ(window.m_ended.back(), JOB_SCAN_DRIVE);
        EXPECT_EQ(g_pVolumeManager.load(), nullptr);
        EXPECT_EQ(g_nFileSystemType.load(), FS_NONE);
        EXPECT_EQ(m_worker.m_dwLastError.load(), ERROR_WRONG_DISK);
        EXPECT_FALSE(m_worker.m_bBusy);
    }
}

TEST_F(RecoveryThreadTest, JobForAWindowThatIsGoneDoesNothing)
{
    auto window = std::make_unique<FakeMainWindow>(m_worker);
    HWND gone = window->m_hwnd;
    window.reset();
    TestVolumeManager* manager = InstallManager();
    m_worker.m_dwLastError = 99;
    m_worker.m_bStopRequested = true;
    g_StatusTextQueue.Push(L"kept");
    SetFileSystemName(L"exFAT");
    ASSERT_TRUE(m_worker.PostThreadMessage(WM_CALL_SCAN_DRIVE, gone, 0));
    // Wait until the worker has handled it: then nothing is left to stop.
    while (m_worker.RequestStop())
        std::this_thread::yield();
    EXPECT_EQ(m_worker.m_dwLastError.load(), 99u);
    EXPECT_TRUE(m_worker.m_bStopRequested);
    EXPECT_EQ(DrainStatus(), std::vector<std::wstring>{L"kept"});
    EXPECT_EQ(g_pVolumeManager.load(), manager);  // a scan would have released it

    // A later job for a live window runs as usual.
    FakeMainWindow live(m_worker);
    live.Run(WM_CALL_FILL_RESULT_LIST);
    EXPECT_EQ(live.m_ended, std::vector<int>{JOB_FILL_RESULT_LIST});
    EXPECT_TRUE(live.m_errors.empty());
    EXPECT_EQ(g_pVolumeManager.load(), manager);
}

TEST_F(RecoveryThreadTest, RestoreRecreatesFolderPathsAndReportsFailures)
{
    TestVolumeManager* manager = InstallManager();
    CheckAll(manager);
    manager->m_failures[L"r2.txt"] = ERROR_READ_FAULT;
    manager->m_failures[L"b2.jpg"] = ERROR_DISK_FULL;
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget("/out", TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);

    EXPECT_EQ(window.m_ended, std::vector<int>{JOB_RESTORE_FILES});
    ASSERT_EQ(manager->m_restored.size(), 4u);
    EXPECT_EQ(manager->m_restored[0].name, L"r1.jpg");
    EXPECT_EQ(manager->m_restored[0].target.folder, "/out");
    EXPECT_EQ(manager->m_restored[0].target.source, nullptr);
    EXPECT_EQ(manager->m_restored[2].name, L"b1.jpg");
    ASSERT_NE(manager->m_restored[2].target.source, nullptr);
    EXPECT_EQ(FolderNamesBelowRoot(manager->m_restored[2].target.source), (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(m_worker.m_nProcessed, 4);
    EXPECT_EQ(m_worker.m_nSucceeded, 2);
    EXPECT_EQ(m_worker.m_nNotRestored, 2);
    EXPECT_EQ(m_worker.GetReport(), L"r2.txt NOT RESTORED: " + Win32ErrorText(ERROR_READ_FAULT) +
                                        L"b2.jpg NOT RESTORED: " + Win32ErrorText(ERROR_DISK_FULL));
    // Only files below the root push their folder, once per file.
    EXPECT_EQ(DrainStatus(), (std::vector<std::wstring>{L"A\\B", L"A\\B"}));

    // Without paths every file goes straight into the chosen folder, silently.
    manager->m_restored.clear();
    m_worker.SetRestoreTarget("/flat", FALSE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    ASSERT_EQ(manager->m_restored.size(), 4u);
    EXPECT_EQ(manager->m_restored[2].target.source, nullptr);
    EXPECT_TRUE(DrainStatus().empty());
}

TEST_F(RecoveryThreadTest, JobThatRunsOutOfMemoryEndsWithTheMemoryCode)
{
    TestVolumeManager* manager = InstallManager();
    CheckAll(manager);
    manager->m_outOfMemory = L"b1.jpg";
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget("/out", TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(window.m_ended, std::vector<int>{JOB_RESTORE_FILES});
    EXPECT_EQ(window.m_errors, std::vector<DWORD>{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_FALSE(m_worker.m_bBusy);

    // The device lock was given back and the worker takes the next job.
    { std::lock_guard<std::mutex> guard(g_csDeviceAccess); }
    manager->m_outOfMemory.clear();
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(window.m_ended.size(), 2u);
}

TEST_F(RecoveryThreadTest, RestoreWithNothingCheckedOnlyEnds)
{
    TestVolumeManager* manager = InstallManager();
    FakeMainWindow window(m_worker);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(window.m_ended, std::vector<int>{JOB_RESTORE_FILES});
    EXPECT_TRUE(window.m_errors.empty());
    EXPECT_TRUE(manager->m_restored.empty());
    EXPECT_EQ(m_worker.m_nProcessed, 0);
    EXPECT_EQ(m_worker.GetReport(), L"");
}

TEST_F(RecoveryThreadTest, StopDuringRestoreLetsTheCurrentFileFinishAndTheNextRestoreStartsOver)
{
    struct StoppingManager : TestVolumeManager {
        CRecoveryThread* worker = nullptr;
        DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
        {
            if (worker)
                worker->RequestStop();  // as if Stop was pressed while this file is written
            return TestVolumeManager::RestoreFile(file, target);
        }
    };
    auto* manager = new StoppingManager();
    manager->worker = &m_worker;
    manager->m_pRoot->AddFile(L"1", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFile(L"2", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFolder(L"sub", CHECK_STATE_CHECKED)->AddFile(L"3", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFile(L"unchecked");
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_NTFS;
    FakeMainWindow window(m_worker);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.m_nProcessed, 1);
    EXPECT_TRUE(m_worker.m_bStopRequested);
    // The job records that it was stopped and how many checked files it left.
    EXPECT_TRUE(m_worker.m_bRestoreStopped);
    EXPECT_EQ(m_worker.m_nNotTried, 2);
    EXPECT_EQ(RestoreReportOf(m_worker), L"Files processed: 1\r\nSucceeded: 1\r\nNot restored: 0\r\n\r\n"
                                         L"The restore was stopped; checked files not tried: 2");
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    ASSERT_EQ(manager->m_restored.size(), 2u);
    EXPECT_EQ(manager->m_restored[1].name, L"1");

    // A job that runs to its end keeps the usual report.
    manager->worker = nullptr;
    m_worker.m_nProcessed = m_worker.m_nSucceeded = m_worker.m_nNotRestored = 0;
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.m_nProcessed, 3);
    EXPECT_FALSE(m_worker.m_bRestoreStopped);
    EXPECT_EQ(m_worker.m_nNotTried, 0);
    EXPECT_EQ(RestoreReportOf(m_worker), L"Files processed: 3\r\nSucceeded: 3\r\nNot restored: 0\r\n\r\n"
                                         L"All files have been restored");
}

namespace {

// A volume manager that writes each file for real, through the restore
// output, with the target the worker hands it: the file's content is its
// name; a file named in m_halfRead writes half of it and then fails with a
// read error. m_afterFile runs after each file.
struct WritingManager : TestVolumeManager {
    DWORD RestoreFile(DisplayEntry* file, const RestoreTarget& target) override
    {
        m_restored.push_back({file->GetName(), target});
        if (m_unreadable.count(file->GetName()))
            return ERROR_INVALID_DATA;  // fails in the reader, before any output
        const std::string content = Utf8FromWide(file->GetName());
        const bool half = m_halfRead.count(file->GetName()) > 0;
        DWORD code = WriteRestoredFile(m_disk, target, file->GetName(), [&](RestoreOutputFile& out) {
            std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                half ? content.size() / 2 : content.size());
            DWORD written = out.Write(bytes);
            return written != 0 ? written : half ? ERROR_READ_FAULT : DWORD(0);
        });
        if (m_afterFile)
            m_afterFile(m_restored.size());
        return code;
    }
    CDiskObject m_disk;
    std::set<std::wstring> m_halfRead;
    std::set<std::wstring> m_unreadable;
    std::function<void(std::size_t)> m_afterFile;
};

}  // namespace

TEST_F(RecoveryThreadTest, RestoreCreatesAChosenFolderThatDoesNotExist)
{
    auto* manager = new WritingManager();
    manager->m_pRoot->AddFile(L"r1.txt", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFolder(L"A", CHECK_STATE_CHECKED)->AddFile(L"a1.txt", CHECK_STATE_CHECKED);
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_missing_chosen");
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir + "/new/deeper", TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.GetReport(), L"");
    EXPECT_EQ(m_worker.m_nSucceeded, 2);
    EXPECT_EQ(ReadFileText(dir + "/new/deeper/r1.txt"), "r1.txt");
    EXPECT_EQ(ReadFileText(dir + "/new/deeper/A/a1.txt"), "a1.txt");
}

TEST_F(RecoveryThreadTest, AChosenFolderSwappedForASymlinkMidJobRedirectsNothing)
{
    auto* manager = new WritingManager();
    for (const wchar_t* name : {L"1", L"2", L"3"})
        manager->m_pRoot->AddFile(name, CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFolder(L"A", CHECK_STATE_CHECKED)->AddFile(L"4", CHECK_STATE_CHECKED);
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_swapped");
    const std::string outside = ScratchDir("restore_job_swapped_outside");
    std::filesystem::create_directory(dir + "/chosen");
    manager->m_afterFile = [&](std::size_t done) {
        if (done == 1) {
            std::filesystem::rename(dir + "/chosen", dir + "/moved");
            std::filesystem::create_directory_symlink(outside, dir + "/chosen");
        }
    };
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir + "/chosen", TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.m_nSucceeded, 4);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    for (const char* path : {"/moved/1", "/moved/2", "/moved/3", "/moved/A/4"})
        EXPECT_TRUE(std::filesystem::exists(dir + path)) << path;
}

TEST_F(RecoveryThreadTest, AFolderLevelInTheWayOfAFileTakesTheNextNumber)
{
    auto* manager = new WritingManager();
    TestFolderEntry* root = manager->m_pRoot.get();
    root->AddFile(L"a/b", CHECK_STATE_CHECKED);  // made by this job, in the way of the folder a\b
    root->AddFile(L".", CHECK_STATE_CHECKED);    // in the way of the folder "."
    root->AddFolder(L"a\\b", CHECK_STATE_CHECKED)->AddFile(L"1.txt", CHECK_STATE_CHECKED);
    root->AddFolder(L".", CHECK_STATE_CHECKED)->AddFile(L"2.txt", CHECK_STATE_CHECKED);
    TestFolderEntry* docs = root->AddFolder(L"docs", CHECK_STATE_CHECKED);  // a file of that name is there already
    docs->AddFile(L"3.txt", CHECK_STATE_CHECKED);
    docs->AddFolder(L"deeper", CHECK_STATE_CHECKED)->AddFile(L"4.txt", CHECK_STATE_CHECKED);
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_taken_level");
    std::ofstream(dir + "/docs") << "mine";
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir, TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.GetReport(), L"");
    EXPECT_EQ(m_worker.m_nSucceeded, 6);
    EXPECT_EQ(ReadFileText(dir + "/a_b"), "a/b");
    EXPECT_EQ(ReadFileText(dir + "/a_b(1)/1.txt"), "1.txt");
    EXPECT_EQ(ReadFileText(dir + "/_"), ".");
    EXPECT_EQ(ReadFileText(dir + "/_(1)/2.txt"), "2.txt");
    EXPECT_EQ(ReadFileText(dir + "/docs"), "mine");
    EXPECT_EQ(ReadFileText(dir + "/docs(1)/3.txt"), "3.txt");
    EXPECT_EQ(ReadFileText(dir + "/docs(1)/deeper/4.txt"), "4.txt");
}

TEST_F(RecoveryThreadTest, AFileThatFailsPartWayIsKeptAndReportedAsWritten)
{
    auto* manager = new WritingManager();
    manager->m_pRoot->AddFile(L"long name.txt", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFile(L"ok.txt", CHECK_STATE_CHECKED);
    manager->m_halfRead = {L"long name.txt"};
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_partial");
    std::ofstream(dir + "/long name.txt") << "there before";
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir, FALSE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.m_nNotRestored, 1);
    EXPECT_EQ(m_worker.m_nSucceeded, 1);
    EXPECT_EQ(ReadFileText(dir + "/long name(1).txt"), "long n");
    EXPECT_EQ(m_worker.GetReport(), L"long name(1).txt NOT RESTORED: " + Win32ErrorText(ERROR_READ_FAULT));
}

// A file that fails in the reader after a kept one is reported under its own
// name, not under the name the kept file was written as.
TEST_F(RecoveryThreadTest, AFailureAfterAKeptFileIsReportedUnderItsOwnName)
{
    auto* manager = new WritingManager();
    manager->m_pRoot->AddFile(L"half.txt", CHECK_STATE_CHECKED);
    manager->m_pRoot->AddFile(L"gone.txt", CHECK_STATE_CHECKED);
    manager->m_halfRead = {L"half.txt"};
    manager->m_unreadable = {L"gone.txt"};
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_kept_then_failed");
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir, FALSE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.m_nNotRestored, 2);
    EXPECT_EQ(m_worker.GetReport(), L"half.txt NOT RESTORED: " + Win32ErrorText(ERROR_READ_FAULT) +
                                        L"gone.txt NOT RESTORED: " + Win32ErrorText(ERROR_INVALID_DATA));
}

namespace {

// The content of `name` in the folder open as `dirFd` (empty when missing).
std::string ReadAt(int dirFd, const std::string& name)
{
    std::string text;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(fd);
    return text;
}

}  // namespace

// A comb of folders deeper than a path may be long: in each "level" the file
// f<N>, then the folder "side" with s<N>, then the next "level". A restore
// with paths hands each file its own folder and a status text of bounded
// length, and goes from folder to folder by steps linear in the depth (up one
// level out of "side", down one into the next "level"); nothing is built from
// the root per file.
TEST_F(RecoveryThreadTest, ADeepTreeIsRestoredWithWorkLinearInItsDepth)
{
    constexpr int kDepth = 1500;  // "level/" x 1500: twice PATH_MAX
    auto* manager = new WritingManager();
    TestFolderEntry* level = manager->m_pRoot.get();
    for (int n = 1; n <= kDepth; ++n) {
        level = level->AddFolder(L"level", CHECK_STATE_CHECKED);
        level->AddFile((L"f" + std::to_wstring(n)).c_str(), CHECK_STATE_CHECKED);
        level->AddFolder(L"side", CHECK_STATE_CHECKED)->AddFile((L"s" + std::to_wstring(n)).c_str(), CHECK_STATE_CHECKED);
    }
    std::uint64_t levelsWalked = 0;
    manager->m_afterFile = [&](std::size_t) { levelsWalked = manager->m_restored.back().target.session->LevelsWalked(); };
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_FAT32;
    const std::string dir = ScratchDir("restore_job_deep");
    FakeMainWindow window(m_worker);
    m_worker.SetRestoreTarget(dir, TRUE);
    window.Run(WM_CALL_RESTORE_FILES, FALSE);
    EXPECT_EQ(m_worker.GetReport(), L"");
    EXPECT_EQ(m_worker.m_nSucceeded, 2 * kDepth);

    // Every file where it belongs, read down the folders by descriptor.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int n = 1; n <= kDepth && fd >= 0; ++n) {
        int next = ::openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0) << n;
        ASSERT_EQ(ReadAt(fd, "f" + std::to_string(n)), "f" + std::to_string(n));
        ASSERT_EQ(ReadAt(fd, "side/s" + std::to_string(n)), "s" + std::to_string(n));
    }
    if (fd >= 0)
        ::close(fd);

    // The work: what the worker handed over per file, and the session's steps.
    std::size_t handed = 0;
    for (const auto& restored : manager->m_restored)
        handed += restored.target.subfolders.size();
    std::size_t longest = 0;
    for (const std::wstring& text : DrainStatus()) {
        longest = std::max(longest, text.size());
        handed += text.size();
    }
    EXPECT_LE(longest, kStatusPathLimit + 4);
    EXPECT_LE(handed, 2 * kDepth * (kStatusPathLimit + 4));
    EXPECT_LE(levelsWalked, std::uint64_t(4 * kDepth));
    (void)std::system(("rm -rf '" + dir + "'").c_str());  // deeper than std::filesystem goes
}

TEST_F(RecoveryThreadTest, SearchThenFillListsTheResults)
{
    InstallManager();
    FakeMainWindow window(m_worker);
    g_strSearchQuery = L"*.JPG";
    window.Run(WM_CALL_SEARCH_FILES);
    EXPECT_EQ(g_pVolumeManager.load()->GetResultCount(), 3);
    EXPECT_EQ(window.m_polls, 2);  // before A and before B

    g_pVolumeManager.load()->BeginResultsFill(&window.m_list);
    window.Run(WM_CALL_FILL_RESULT_LIST);
    ASSERT_EQ(window.m_list.m_rows.size(), 3u);
    EXPECT_EQ(window.m_list.m_rows[2].cols[0], L"b2.jpg");
    EXPECT_TRUE(window.m_list.m_redraw);
    EXPECT_EQ(window.m_ended, (std::vector<int>{JOB_SEARCH_FILES, JOB_FILL_RESULT_LIST}));

    // Without a manager both jobs only end.
    ReleaseVolumeManager();
    window.Run(WM_CALL_SEARCH_FILES);
    window.Run(WM_CALL_FILL_RESULT_LIST);
    EXPECT_EQ(window.m_ended.size(), 4u);
}

TEST_F(RecoveryThreadTest, StopPressedBeforeTheJobStartsStopsThatJobOnly)
{
    InstallManager();
    FakeMainWindow window(m_worker);
    EXPECT_FALSE(m_worker.RequestStop());  // nothing posted: nothing to stop

    // Hold the worker in the first pause of the job, press Stop there. The
    // pause outlives this body (the worker pauses once more after the last job).
    struct Gate {
        std::promise<void> inPause, release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> pauses{0};
    };
    auto gate = std::make_shared<Gate>();
    m_worker.SetPauseFunction([gate](std::chrono::milliseconds) {
        if (gate->pauses.fetch_add(1) == 0) {
            gate->inPause.set_value();
            gate->released.wait();
        }
    });
    g_strSearchQuery = L"*";
    ASSERT_TRUE(m_worker.PostThreadMessage(WM_CALL_SEARCH_FILES, window.m_hwnd, 0));
    gate->inPause.get_future().wait();
    EXPECT_TRUE(m_worker.RequestStop());
    gate->release.set_value();
    ASSERT_TRUE(window.m_pump->RunUntil([&] { return window.m_ended.size() == 1; }, 20s));
    EXPECT_TRUE(m_worker.m_bStopRequested);
    EXPECT_EQ(window.m_polls, 1);
    EXPECT_EQ(g_pVolumeManager.load()->GetResultCount(), 2);  // the root's files only

    // The stop belonged to that job: the next search runs to its end.
    window.m_polls = 0;
    window.Run(WM_CALL_SEARCH_FILES);
    EXPECT_FALSE(m_worker.m_bStopRequested);
    EXPECT_EQ(g_pVolumeManager.load()->GetResultCount(), 4);
    EXPECT_EQ(window.m_polls, 2);
    EXPECT_FALSE(m_worker.RequestStop());  // all jobs ended
}

TEST_F(RecoveryThreadTest, ClosingWhileAJobWaitsForTheWindowDoesNotDeadlock)
{
    // The window's thread is stuck (closing) while the worker waits for an
    // answer to its poll: shutting down must release the worker.
    InstallDeepManager();
    struct Stuck : MessageTarget {
        std::promise<void> arrived;
        std::shared_future<void> go;
        std::atomic<bool> first{true};
        LRESULT OnMessage(UINT, WPARAM, LPARAM) override
        {
            if (first.exchange(false)) {
                arrived.set_value();
                go.wait();
            }
            return 0;
        }
    } target;
    std::promise<void> go;
    target.go = go.get_future().share();
    auto pump = std::make_shared<EventPump>();
    HWND hwnd = RegisterWindow(&target, pump);
    std::atomic<bool> pumping{true};
    std::thread gui([&] {
        while (pumping)
            pump->RunUntil([&] { return !pumping.load(); }, 10ms);
    });
    g_strSearchQuery = L"*";
    ASSERT_TRUE(m_worker.PostThreadMessage(WM_CALL_SEARCH_FILES, hwnd, 0));
    target.arrived.get_future().wait();
    BeginShutdown();
    m_worker.PostQuit();
    m_worker.Join();  // would hang if the worker still waited for the window
    EXPECT_FALSE(m_worker.m_bBusy);
    go.set_value();
    pumping = false;
    gui.join();
    UnregisterWindow(hwnd);
}

TEST_F(RecoveryThreadTest, WindowGoneDuringAJobReleasesTheWorker)
{
    InstallDeepManager();
    struct Never : MessageTarget {
        LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    } target;
    auto pump = std::make_shared<EventPump>();  // never pumped
    HWND hwnd = RegisterWindow(&target, pump);
    std::promise<void> started;
    std::atomic<bool> once{true};
    m_worker.SetPauseFunction([&](std::chrono::milliseconds) {
        if (once.exchange(false))
            started.set_value();
    });
    g_strSearchQuery = L"*";
    ASSERT_TRUE(m_worker.PostThreadMessage(WM_CALL_SEARCH_FILES, hwnd, 0));
    started.get_future().wait();
    UnregisterWindow(hwnd);
    m_worker.PostQuit();
    m_worker.Join();
    EXPECT_FALSE(m_worker.m_bBusy);
}

TEST(VolumeManagerRelease, WaitsForAThumbnailReadInProgress)
{
    auto* manager = new TestVolumeManager();
    TestFileEntry* file = manager->m_pRoot->AddFile(L"p.jpg");
    g_pVolumeManager = manager;
    g_nFileSystemType = FS_NTFS;
    std::atomic<bool> run{true};
    std::atomic<int> reads{0};
    // The thumbnail thread's pattern: take the device lock, then use whatever manager is current.
    std::thread thumbs([&] {
        while (run) {
            std::lock_guard<std::mutex> guard(g_csDeviceAccess);
            if (CVolumeManager* current = g_pVolumeManager.load()) {
                std::vector<BYTE> data;
                current->GetFileData(file, data);
                current->GetEntrySize(file);
                ++reads;
            }
        }
    });
    while (reads.load() < 100)
        std::this_thread::yield();
    ReleaseVolumeManager();
    EXPECT_EQ(g_pVolumeManager.load(), nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_NONE);
    run = false;
    thumbs.join();
    ReleaseVolumeManager();  // without a manager it only resets the kind
    EXPECT_EQ(g_nFileSystemType.load(), FS_NONE);
}
