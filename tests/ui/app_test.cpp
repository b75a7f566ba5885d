#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include "engine/globals.h"
#include "engine/logger.h"
#include "engine/volume_manager.h"
#include "platform/text.h"
#include "ui/off_thread_call.h"
#include "support/fixtures.h"
#include "ui/model/settings_location.h"
#include "message_box_recorder.h"
#include "ui_test_app.h"
#include "window_test_frame.h"

extern char** environ;

namespace {

std::string FirstBytes(const std::string& path, std::size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void CloseLog()
{
    delete g_pLogger;
    g_pLogger = nullptr;
}

}  // namespace

TEST(AppStartUp, SettingsBesideTheProgram)
{
    const std::string program = GetProgramPath();
    EXPECT_EQ(g_szIniPath, program.substr(0, program.rfind('/')) + "/cfg.ini");
    EXPECT_FALSE(g_bInstalled);
    EXPECT_EQ(wxGetApp().GetAppName(), "Fennoway");
}

TEST(AppStartUp, EngineGlobalsClearedAtStartAndReleasedAtTheEnd)
{
    auto logger = std::make_unique<CLogger>(LOG_INF, L"", 0);
    g_pLogger = logger.get();
    g_nFileSystemType = FS_NTFS;
    ClearEngineGlobals();
    EXPECT_EQ(g_pLogger, nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_NONE);
    EXPECT_EQ(g_pVolumeManager.load(), nullptr);

    // At the end: the scan's manager (with its disk) and the log go.
    std::wcsncpy(g_CurrentDrive.szFileSystemName, L"FAT32", 260);
    CreateVolumeManager();
    ASSERT_NE(g_pVolumeManager.load(), nullptr);
    g_pLogger = logger.release();
    ReleaseEngineObjects();
    EXPECT_EQ(g_pVolumeManager.load(), nullptr);
    EXPECT_EQ(g_nFileSystemType.load(), FS_NONE);
    EXPECT_EQ(g_pLogger, nullptr);
}

// At the program's end a thread may still wait on a disk (a drive listing, a
// job's check) and write to the log when the disk answers: the log's file is
// closed, and the logger stays for that thread.
TEST(AppStartUp, TheLoggerOutlivesAThreadStillWaitingOnADisk)
{
    const std::string log = ScratchDir("app_end_log") + "/end.log";
    ASSERT_EQ(OpenProgramLog(log), 0u);
    std::mutex lock;
    std::condition_variable answered;
    bool answer = false;
    auto waiting = std::make_unique<OffThreadCall>(
        [&] {
            std::unique_lock<std::mutex> hold(lock);
            answered.wait(hold, [&] { return answer; });
            FW_LOG(LOG_ERR, L"the disk answered %d", 1);
        },
        [] {});
    waiting.reset();  // the window that asked is gone
    ReleaseEngineObjectsAtEnd();
    EXPECT_NE(g_pLogger, nullptr) << "the logger went while a thread could still write to it";
    if (g_pLogger) {
        EXPECT_EQ(g_pLogger->Path(), "") << "its file is closed";
    }
    const std::vector<std::uint8_t> written = ReadFileBytes(log);
    {
        std::lock_guard<std::mutex> hold(lock);
        answer = true;
    }
    answered.notify_all();
    EXPECT_TRUE(PumpUntil([] { return OffThreadCall::RunningThreads() == 0; }));
    EXPECT_EQ(ReadFileBytes(log), written) << "a line written after the end";

    ReleaseEngineObjectsAtEnd();  // no thread runs: all goes
    EXPECT_EQ(g_pLogger, nullptr);
}

TEST(AppStartUp, FrameIsShownBeforeTheLogIsOpened)
{
    // The window lists this machine's drives: as another user than root it
    // says in a box that reading disks needs root, once the events run. The
    // box is answered here, and none is left queued: the window is gone
    // (and its queued calls with it) before the test ends.
    MessageBoxRecorder boxes;
    boxes.Register();
    std::string dir = ScratchDir("app_startup");
    const std::string log = dir + "/run.log";
    TestApp& app = GetTestApp();
    app.SetCommandLineForTests({L"fennoway", L"--no-such-option", L"-p", std::wstring(log.begin(), log.end()), L"-l"});
    ASSERT_EQ(app.InitInstance(), TRUE);

    EXPECT_TRUE(app.atFrame.reached);
    EXPECT_FALSE(app.atFrame.loggerOpen) << "the log opens after the main window";
    EXPECT_EQ(app.atFrame.productVersion, L"1.2.1.272") << "versions are derived before the main window";
    EXPECT_EQ(app.atFrame.registryKey, L"Quorbel");
    EXPECT_EQ(g_strVersionNoBuild, L"1.2.1");
    EXPECT_EQ(g_strVersionDigits, L"121");
    EXPECT_EQ(app.GetVendorName(), "Quorbel");
    EXPECT_EQ(app.GetProfileName(), L"Fennoway");
    EXPECT_EQ(BuildSettingsRegistryPath(app.GetRegistryKey(), app.GetProfileName(), g_strVersionNoBuild),
              L"Software\\Quorbel\\Fennoway\\1.2.1");

    auto* frame = dynamic_cast<wxFrame*>(app.GetTopWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Fennoway");
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(frame->GetIcon().IsOk());

    ASSERT_NE(g_pLogger, nullptr);
    FW_LOG(LOG_INF, L"started %d", 1);
    EXPECT_EQ(FirstBytes(log, 2), "\xFF\xFE");
    CloseLog();
    const wxWeakRef<wxFrame> alive(frame);
    frame->Destroy();
    EXPECT_TRUE(PumpUntil([&] { return !alive && app.GetTopWindow() == nullptr; }));
}

namespace {

// The main window whose drive listing notes whether the program's log was
// open when the listing began (1) or not (0).
class LogWatchingFrame : public WindowTestFrame {
public:
    LogWatchingFrame() : WindowTestFrame({}) {}
    std::shared_ptr<std::atomic<int>> logOpenAtListing = std::make_shared<std::atomic<int>>(-1);

protected:
    void PrepareDriveTree(CDiskDevTree& tree) override
    {
        WindowTestFrame::PrepareDriveTree(tree);
        tree.SetDriveSource([seen = logOpenAtListing] {
            *seen = g_pLogger != nullptr ? 1 : 0;
            return CDiskDevTree::DriveListing{};
        });
    }
};

}  // namespace

// The drive listing's thread writes to the log (a device that cannot be
// opened, as for a user other than root): it begins once the log, opened
// after the main window, is there, never while the log is being opened.
TEST(AppStartUp, TheDriveListingBeginsAfterTheLogIsOpened)
{
    const std::string dir = ScratchDir("app_listing_log");
    const std::string savedIni = g_szIniPath;
    g_szIniPath = dir + "/cfg.ini";
    TestApp& app = GetTestApp();
    LogWatchingFrame* frame = nullptr;
    app.mainFrameForTests = [&frame]() -> wxFrame* {
        frame = new LogWatchingFrame;
        EXPECT_TRUE(frame->Create());
        return frame;
    };
    app.SetCommandLineForTests({L"fennoway", L"-p", WideFromUtf8(dir + "/run.log"), L"-l"});
    const BOOL started = app.InitInstance();
    app.mainFrameForTests = nullptr;
    ASSERT_EQ(started, TRUE);
    ASSERT_NE(frame, nullptr);
    const std::shared_ptr<bool> destroyed = frame->destroyed;
    EXPECT_TRUE(PumpUntil([&] { return !frame->m_wndDiskTree->IsListing(); }));
    EXPECT_EQ(frame->logOpenAtListing->load(), 1) << "the listing began before the log was open";
    CloseLog();
    frame->Destroy();
    EXPECT_TRUE(PumpUntil([&] { return *destroyed && app.GetTopWindow() == nullptr; }));
    g_szIniPath = savedIni;
}

TEST(AppStartUp, LogOnlyWithAPathThatOpens)
{
    std::string dir = ScratchDir("app_logging");
    const std::wstring wdir(dir.begin(), dir.end());
    struct Case {
        std::vector<std::wstring> args;
        bool logged;
    } cases[] = {
        {{L"fennoway", L"-l"}, false},                                        // no path
        {{L"fennoway", L"-p", L"/no/such/folder/x.log", L"-l"}, false},       // cannot be created
        {{L"fennoway", L"-p", wdir + L"/never-written.log"}, false},          // no l
        {{L"fennoway", L"-p", wdir + L"/a.log", L"log"}, true},
    };
    for (const Case& c : cases) {
        GetTestApp().SetCommandLineForTests(c.args);
        GetTestApp().InitLogging();
        EXPECT_EQ(g_pLogger != nullptr, c.logged) << c.args.size();
        CloseLog();
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/never-written.log"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.log"));
}

// The program itself: unknown options do not stop it and an absolute log path
// is used as given; its start says nothing of image handlers added twice.
TEST(AppStartUp, ProgramRunsWithUnknownOptionsAndAnAbsoluteLogPath)
{
    const std::string program = GetProgramPath();
    const std::string exe = program.substr(0, program.rfind('/')) + "/../src/ui/fennoway";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    std::string dir = ScratchDir("app_process");
    const std::string log = dir + "/program.log";
    std::vector<std::string> args = {exe, "--no-such-option", "-x", "-p", log, "-l"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errors = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    bool started = false;
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 200 && !started && !exited; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = std::filesystem::exists(log);
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    EXPECT_TRUE(started) << "the log file was not created at " << log;
    EXPECT_FALSE(exited) << "the program ended early, status " << status;
    if (!exited) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
    }
    const std::vector<std::uint8_t> said = ReadFileBytes(errors);
    EXPECT_EQ(std::string(said.begin(), said.end()).find("duplicate image handler"), std::string::npos)
        << std::string(said.begin(), said.end());
}

TEST(AppMessageBox, StylesAndAnswers)
{
    struct Case {
        UINT type;
        long style;
    } cases[] = {
        {MB_OK, wxOK | wxICON_NONE},
        {MB_OK | MB_ICONERROR, wxOK | wxICON_ERROR},
        {MB_YESNO | MB_ICONQUESTION, wxYES_NO | wxICON_QUESTION},
        {MB_YESNO | MB_DEFBUTTON2, wxYES_NO | wxICON_NONE | wxNO_DEFAULT},
        {MB_OKCANCEL | MB_ICONWARNING, wxOK | wxCANCEL | wxICON_WARNING},
        {MB_YESNOCANCEL | MB_ICONINFORMATION, wxYES_NO | wxCANCEL | wxICON_INFORMATION},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WxMessageBoxStyle(c.type), c.style) << c.type;
    EXPECT_EQ(MessageBoxAnswer(MB_YESNO, wxID_YES), IDYES);
    EXPECT_EQ(MessageBoxAnswer(MB_YESNO, wxID_NO), IDNO);
    EXPECT_EQ(MessageBoxAnswer(MB_OKCANCEL, wxID_CANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxAnswer(MB_OK, wxID_OK), IDOK);
    EXPECT_EQ(MessageBoxAnswer(MB_RETRYCANCEL, wxID_OK), IDRETRY);
}
