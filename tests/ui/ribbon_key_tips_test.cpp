// The ribbon's key tips driven by real key presses: Alt or F10 shows them over
// the buttons of the groups that show, typed letters (and a number for a
// repeated tip) run the command as a click does, Escape hides them, and keys
// taken by the tips never reach the window that has the focus.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "ui/ribbon.h"
#include "ui_test_app.h"

namespace {

// The ribbon as the main window builds it.
std::unique_ptr<CExtRibbonNode> BuildRoot()
{
    auto root = std::make_unique<CExtRibbonNode>();
    for (int group = 0; group < static_cast<int>(RibbonGroupDefs().size()); ++group)
        root->InsertNode(CreateRibbonGroup(group));
    return root;
}

class RibbonKeyTipsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "ribbon", wxDefaultPosition, wxSize(900, 400));
        m_ribbon = new CMyRibbonPage();
        ASSERT_TRUE(m_ribbon->Create(m_frame, wxID_ANY));
        m_text = new wxTextCtrl(m_frame, wxID_ANY);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_ribbon, 0, wxEXPAND);
        sizer->Add(m_text, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_root = BuildRoot();
        m_ribbon->m_onCommand = [this](UINT id) { m_commands.push_back(id); };
        m_frame->Show();
        ShowView(VIEW_DELETED_FILES);
        // Keys go to the window under the pointer (no window manager): the text box has the focus.
        m_text->SetFocus();
        wxUIActionSimulator().MouseMove(m_text->GetScreenRect().GetBottomRight() - wxPoint(20, 20));
        Pump(150);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        Pump(20);
    }
    void ShowView(int view)
    {
        const auto shown = RibbonGroupsOfView(view);
        for (int g = 0; g < kRibbonGroupCount; ++g)
            m_root->GetNodeAt(g)->SetHidden(!shown[static_cast<std::size_t>(g)]);
        m_ribbon->SetButtons(m_root.get());
        m_frame->Layout();
        Pump(100);
    }
    static void Pump(int ms)
    {
        PumpUntil([] { return false; }, std::chrono::milliseconds(ms));
    }
    void PressAlt()
    {
        m_sim.KeyDown(WXK_ALT);
        m_sim.KeyUp(WXK_ALT);
        Pump(50);
    }
    void Type(const std::string& keys)
    {
        for (char key : keys) {
            m_sim.Char(key);
            Pump(30);
        }
    }
    std::vector<std::wstring> Labels() const
    {
        std::vector<std::wstring> labels;
        for (const auto& tip : m_ribbon->GetShownKeyTips())
            labels.push_back(tip.label);
        return labels;
    }
    bool Ran(UINT id)
    {
        return PumpUntil([&] { return !m_commands.empty(); }) && m_commands.size() == 1 &&
               m_commands.front() == id;
    }

    wxFrame* m_frame = nullptr;
    CMyRibbonPage* m_ribbon = nullptr;
    wxTextCtrl* m_text = nullptr;
    std::unique_ptr<CExtRibbonNode> m_root;
    std::vector<UINT> m_commands;
    wxUIActionSimulator m_sim;
};

}  // namespace

TEST_F(RibbonKeyTipsTest, AltShowsTheTipsOfTheCommandsThatShowOverTheirButtons)
{
    PressAlt();
    ASSERT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
    // Disks, Undelete, Restore paths, Details, Icons, Find, About: as listed, repeats included.
    EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"Q", L"Q", L"R", L"Q", L"Q", L"FD", L"FD"}));
    const wxRect ribbon = m_ribbon->GetScreenRect();
    std::vector<wxRect> rects;
    for (const auto& tip : m_ribbon->GetShownKeyTips()) {
        EXPECT_TRUE(ribbon.Contains(tip.screenRect)) << tip.label << " lies over the ribbon";
        for (const wxRect& other : rects)
            EXPECT_FALSE(other.Intersects(tip.screenRect)) << tip.label << " covers another tip";
        rects.push_back(tip.screenRect);
    }
    // Escape hides them; the keys went to no one else.
    m_sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !m_ribbon->AreKeyTipsShown(); }));
    EXPECT_TRUE(m_ribbon->GetShownKeyTips().empty());
    EXPECT_TRUE(m_commands.empty());
    // Alt again, and Alt once more hides them.
    PressAlt();
    EXPECT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
    PressAlt();
    EXPECT_TRUE(PumpUntil([&] { return !m_ribbon->AreKeyTipsShown(); }));
    // A click anywhere, or the window resized, ends them too.
    PressAlt();
    ASSERT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
    m_sim.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return !m_ribbon->AreKeyTipsShown(); }));
    PressAlt();
    ASSERT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
    // Word that the window moved or was sized where it already is (as comes
    // late after a dialog has closed) leaves them over their buttons.
    wxMoveEvent stay(m_frame->GetPosition(), m_frame->GetId());
    stay.SetEventObject(m_frame);
    m_frame->ProcessWindowEvent(stay);
    wxSizeEvent same(m_frame->GetSize(), m_frame->GetId());
    same.SetEventObject(m_frame);
    m_frame->ProcessWindowEvent(same);
    EXPECT_TRUE(m_ribbon->AreKeyTipsShown()) << "the window did not move";
    m_frame->SetSize(wxSize(800, 380));
    EXPECT_TRUE(PumpUntil([&] { return !m_ribbon->AreKeyTipsShown(); }));
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(RibbonKeyTipsTest, TypedTipsRunTheCommandAsAClickDoes)
{
    struct Case {
        const char* what;
        int view;
        bool f10;  // F10 in place of Alt
        std::string keys;
        UINT command;
    } cases[] = {
        {"the check box's own letter", VIEW_DELETED_FILES, false, "R", ID_CMD_RESTORE_PATHS},
        {"the first repeated Q: Disks", VIEW_DELETED_FILES, false, "Q1", ID_CMD_DISKS},
        {"Undelete", VIEW_DELETED_FILES, true, "Q2", ID_CMD_UNDELETE},
        {"Details", VIEW_DELETED_FILES, false, "Q3", ID_CMD_DETAILS},
        {"Icons", VIEW_DELETED_FILES, false, "Q4", ID_CMD_ICONS},
        {"two letters, repeated: Find", VIEW_DELETED_FILES, false, "FD1", ID_CMD_FIND},
        {"About", VIEW_SEARCH_RESULT, false, "FD2", ID_CMD_ABOUT},
        {"Scan", VIEW_DISK_DRIVES, true, "Q1", ID_CMD_SCAN},
        {"Refresh", VIEW_DISK_DRIVES, false, "Q2", ID_CMD_REFRESH},
        {"two letters, alone in the view: About", VIEW_DISK_DRIVES, false, "FD", ID_CMD_ABOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowView(c.view);
        m_commands.clear();
        m_text->Clear();
        if (c.f10) {
            m_sim.Char(WXK_F10);
            Pump(50);
        } else {
            PressAlt();
        }
        ASSERT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
        Type(c.keys.substr(0, c.keys.size() - 1));
        EXPECT_TRUE(m_commands.empty()) << "nothing runs before the last key";
        Type(c.keys.substr(c.keys.size() - 1));
        EXPECT_TRUE(Ran(c.command));
        EXPECT_FALSE(m_ribbon->AreKeyTipsShown()) << "running a command hides the tips";
        EXPECT_TRUE(m_text->GetValue().empty()) << "the keys were the tips', not the text box's";
    }
}

TEST_F(RibbonKeyTipsTest, ARepeatedTipShowsNumbersAndOtherKeysGoOnAsUsual)
{
    PressAlt();
    ASSERT_TRUE(PumpUntil([&] { return m_ribbon->AreKeyTipsShown(); }));
    Type("X");  // no tip: nothing happens
    EXPECT_EQ(Labels().size(), 7u);
    Type("Q");
    // The numbered tips come once the key has been handled.
    PumpUntil([&] { return Labels().size() == 4; });
    EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"Q1", L"Q2", L"Q3", L"Q4"}));
    EXPECT_TRUE(m_commands.empty());
    // A key that is no tip's letter hides the tips and reaches the focused window.
    m_sim.Char(WXK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !m_ribbon->AreKeyTipsShown(); }));
    Type("AB");
    EXPECT_TRUE(PumpUntil([&] { return m_text->GetValue().Upper() == "AB"; }))
        << "letters without the tips are typed as usual: " << m_text->GetValue();
    EXPECT_TRUE(m_commands.empty());
    // Alt held with another key is that key's shortcut, not the tips.
    m_sim.Char('Q', wxMOD_ALT);
    Pump(100);
    EXPECT_FALSE(m_ribbon->AreKeyTipsShown());
}
