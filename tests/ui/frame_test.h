// The fixture of the tests that open a main window of their own class: the
// settings file in a scratch folder, and after the test the window destroyed
// and what the window and its jobs left in the process's globals undone.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <wx/app.h>

#include "engine/globals.h"
#include "engine/volume_manager.h"
#include "platform/disk_table.h"
#include "support/fixtures.h"
#include "ui/model/settings_location.h"
#include "ui/drive_tree.h"
#include "ui_test_app.h"

// `Frame` is a CMainFrame that sets `*destroyed` when it is deleted.
template <class Frame>
class FrameTest : public testing::Test {
protected:
    // `settings` names the scratch folder that holds the settings file.
    explicit FrameTest(std::string settings) : m_settingsName(std::move(settings)) {}

    void SetUp() override
    {
        m_savedIni = g_szIniPath;
        m_settingsDir = ScratchDir(m_settingsName);
        g_szIniPath = m_settingsDir + "/cfg.ini";
    }
    void TearDown() override
    {
        if (m_frame && !*m_destroyed) {
            m_frame->Destroy();
            PumpUntil([&] { return *m_destroyed; });
        }
        ReleaseVolumeManager();
        DiskTable::Instance().Clear();
        g_DriveDescriptors.clear();
        g_strSearchQuery.clear();
        g_szIniPath = m_savedIni;
    }

    // Creates `frame` and shows it as the application's window, its drive
    // list read; it is the test's, destroyed after it.
    Frame& ShowFrame(Frame* frame)
    {
        m_frame = frame;
        m_destroyed = frame->destroyed;
        EXPECT_TRUE(frame->Create());
        wxTheApp->SetTopWindow(frame);
        frame->Show();
        EXPECT_TRUE(PumpUntil([frame] { return !frame->m_wndDiskTree->IsListing(); }));
        return *frame;
    }

    Frame* m_frame = nullptr;
    std::shared_ptr<bool> m_destroyed;
    std::string m_settingsDir;

private:
    std::string m_settingsName;
    std::string m_savedIni;
};
