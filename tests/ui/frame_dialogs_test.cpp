// The main window's dialogs on their own: progress, search, search-result
// pane, report, About and the folder browser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/clipbrd.h>
#include <wx/textdlg.h>
#include <wx/uiaction.h>

#include "engine/globals.h"
#include "engine/utilities.h"
#include "platform/settings_store.h"
#include "support/fixtures.h"
#include "ui/about_dialog.h"
#include "ui/folder_browse.h"
#include "ui/model/folder_choice.h"
#include "ui/progress_dialog.h"
#include "ui/report_dialog.h"
#include "ui/search_dialogs.h"
#include "ui/ui_strings.h"
#include "dialog_test_helpers.h"
#include "ui_test_app.h"

namespace {

// Sends the button event straight to the button's handlers, so the dialog's own OK or command code
// runs as for a click. No pointer is used and the window need not be on screen.
void Click(wxButton* button)
{
    // The event carries the button's id so handlers bound by id match it.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

}  // namespace

TEST(ProgressDialog, StatusLineFollowsTheQueueAndOnlyTheFrameEndsIt)
{
    CProgressDialog dialog(nullptr, L"Searching files");
    EXPECT_EQ(dialog.GetTitle(), "Searching files");
    EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
    EXPECT_EQ(dialog.m_wndProgress->GetRange(), 1000);
    EXPECT_EQ(dialog.m_btnStop->GetLabel(), "Stop");

    bool escapeIgnored = false, closeIgnored = false, barMoved = false;
    std::wstring status;
    // Runs once ShowModal has entered its loop, so IsModal can be checked and RequestClose can end
    // the loop.
    dialog.CallAfter([&] {
        g_StatusTextQueue.Push(L"first");
        // A name from the disk, shown as it is ('&' is no mnemonic here).
        g_StatusTextQueue.Push(L"Q&A 100% sure.txt");
        g_StatusTextQueue.Push(L"");
        // The dialog's timer drains the queue and moves the bar. The wait ends only when both have
        // happened, so the label read next reflects a whole tick.
        ASSERT_TRUE(PumpUntil([&] { return g_StatusTextQueue.Count() == 0 && dialog.m_wndProgress->GetValue() > 0; }));
        status = dialog.m_lblStatus->GetLabelText().ToStdWstring();
        barMoved = dialog.m_wndProgress->GetValue() > 0;

        // Escape arrives as a char-hook event, the way a dialog first sees keys. The dialog must
        // stay modal after it.
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        dialog.ProcessWindowEvent(escape);
        escapeIgnored = dialog.IsModal();
        dialog.Close();  // the window manager's close
        closeIgnored = dialog.IsModal();
        // Of the three ways tried, only this one ends the loop, and ShowModal then returns
        // wxID_CANCEL.
        dialog.RequestClose();
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(status, L"Q&A 100% sure.txt") << "the last non-empty text of the tick, as it stands";
    EXPECT_TRUE(barMoved);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(closeIgnored);
}

// The job's end stops the bar and the status line; the dialog stays until
// the main window closes it (a report may be shown above it meanwhile).
TEST(ProgressDialog, AnEndedJobLeavesTheDialogOpenAndIdle)
{
    CProgressDialog dialog(nullptr, L"Recovering files");
    bool tickedWhileRunning = false, idleAfterEnd = false, barStood = false, stillOpen = false;
    dialog.CallAfter([&] {
        // Before OnJobEnded the timers already run, with no start call.
        tickedWhileRunning = dialog.AreTimersRunning();
        dialog.OnJobEnded();
        idleAfterEnd = !dialog.AreTimersRunning();
        const int bar = dialog.m_wndProgress->GetValue();
        // Waiting 60 ms gives any leftover tick time to move the bar, so an unchanged value shows
        // it really stopped.
        PumpUntil([] { return false; }, std::chrono::milliseconds(60));
        barStood = dialog.m_wndProgress->GetValue() == bar;
        stillOpen = dialog.IsModal();
        dialog.RequestClose();
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(tickedWhileRunning);
    EXPECT_TRUE(idleAfterEnd);
    EXPECT_TRUE(barStood);
    EXPECT_TRUE(stillOpen);
}

TEST(ProgressDialog, ResizingStretchesTheBarAndKeepsStopCentred)
{
    CProgressDialog dialog(nullptr, L"Recovering files");
    dialog.SetSize(500, 160);
    dialog.Layout();
    const wxRect bar = dialog.m_wndProgress->GetRect();
    const wxPoint status = dialog.m_lblStatus->GetPosition();
    dialog.SetSize(800, 260);
    dialog.Layout();
    // The dialog grows 300 pixels wider. The bar must take more than 250 of them, which leaves
    // room for margins.
    EXPECT_GT(dialog.m_wndProgress->GetSize().GetWidth(), bar.GetWidth() + 250);
    EXPECT_EQ(dialog.m_wndProgress->GetPosition().y, bar.GetY()) << "the bar stays at the top";
    EXPECT_EQ(dialog.m_lblStatus->GetPosition(), status);
    const wxRect stop = dialog.m_btnStop->GetRect();
    const int centre = dialog.GetClientSize().GetWidth() / 2;
    // Stop's midpoint must sit within one pixel of the client centre, which allows for rounding
    // when widths are odd.
    EXPECT_LE(std::abs(stop.GetX() + stop.GetWidth() / 2 - centre), 1);
    EXPECT_GT(stop.GetY(), dialog.GetClientSize().GetHeight() / 2) << "Stop stays at the bottom";
}

TEST(ProgressDialog, CloseAskedBeforeTheLoopEndsItAtOnce)
{
    // A null title gives an empty caption.
    CProgressDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.GetTitle(), "");
    // The close is asked before any loop runs. ShowModal then returns wxID_CANCEL at once, with no
    // queued step to end it.
    dialog.RequestClose();
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
}

TEST(SearchDialog, EmptyQueryRefusedAnyOtherTakenAsTyped)
{
    TestApp& app = GetTestApp();
    std::vector<std::wstring> messages;
    app.messageBoxCaptions.clear();
    // Captures each message box's text instead of showing it. Returning 1 lets the caller go on as
    // if the box was answered.
    app.messageBoxHook = [&](const std::wstring& text, UINT) {
        messages.push_back(text);
        return 1;
    };
    // The query starts non-empty, which shows the edit is not filled from it.
    std::wstring query = L"previous";
    {
        CSearchCreteriaDlg dialog(nullptr, &query);
        EXPECT_EQ(dialog.GetTitle(), "Search");
        EXPECT_TRUE(dialog.m_editQuery->GetValue().empty()) << "the edit starts empty";
        bool refused = false;
        bool stayedOpen = false;
        dialog.CallAfter([&] {
            // The user's own click on OK with the edit empty.
            wxUIActionSimulator sim;
            // Aims at the middle of OK and waits until the pointer is inside it. A real click then
            // goes through the same path as the user's.
            sim.MouseMove(dialog.m_btnOK->GetScreenRect().GetPosition() + dialog.m_btnOK->GetSize() / 2);
            PumpUntil([&] { return dialog.m_btnOK->GetScreenRect().Contains(wxGetMousePosition()); });
            sim.MouseClick();
            // The refusal shows up as a captured message box.
            refused = PumpUntil([&] { return !messages.empty(); });
            stayedOpen = dialog.IsModal();
            // Three blanks, set without a text event. They count as a non-empty query.
            dialog.m_editQuery->ChangeValue(L"   ");
            Click(dialog.m_btnOK);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(stayedOpen);
    }
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"Empty search query is not valid"}));
    // The program's plain boxes carry its name, the main window's title.
    EXPECT_EQ(app.messageBoxCaptions, (std::vector<std::wstring>{LoadResString(IDR_MAINFRAME)}));
    EXPECT_EQ(query, L"   ") << "blanks only are accepted unchanged";
    {
        CSearchCreteriaDlg dialog(nullptr, &query);
        dialog.CallAfter([&] {
            // The edit is changed before cancelling, which shows cancel does not copy it back.
            dialog.m_editQuery->ChangeValue(L"*.jpg");
            dialog.EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        EXPECT_EQ(query, L"   ") << "cancel keeps the query";
    }
    app.messageBoxHook = nullptr;
}

TEST(SearchResultPane, InfoTextAndLayout)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "host");
    auto* pane = new CSearchResultCurViewDlg();
    ASSERT_TRUE(pane->Create(frame));
    EXPECT_EQ(pane->GetInfoText(), L"No search done yet.\nTo run a search press the \"Find\" button in the toolbal");
    pane->SetInfoText(L"Search query:\n*.doc\n\nItems found: 12");
    EXPECT_EQ(pane->GetInfoText(), L"Search query:\n*.doc\n\nItems found: 12");
    pane->SetInfoText(L"a & b");
    EXPECT_EQ(pane->GetInfoText(), L"a & b");
    // In a 300 by 400 area the label gets x 20, y 100, width 260 and height 280. That leaves
    // margins of 20 on the left, right and bottom, and 100 on top.
    pane->LayoutStatusLabel(300, 400);
    EXPECT_EQ(pane->m_lblStatus->GetRect(), wxRect(20, 100, 260, 280));
    // A 100 by 100 area is too small for those margins, and the label takes the whole area.
    pane->LayoutStatusLabel(100, 100);
    EXPECT_EQ(pane->m_lblStatus->GetSize(), wxSize(100, 100));
    // No main window: showing and the buttons change nothing.
    frame->Show();
    pane->Hide();
    pane->Show();
    // The parent is a plain frame, not the main window, so showing the pane does not set its
    // shown-once flag.
    EXPECT_FALSE(pane->m_bShownOnce);
    frame->Destroy();
}

TEST(ReportDialog, ReadOnlyTextThatScrollsBothWays)
{
    std::wstring report = L"Files processed: 2\r\nSucceeded: 0\r\nNot restored: 2\r\n\r\n";
    // A 300-character line is wider than the box, and with wxTE_DONTWRAP it needs a horizontal
    // scroll bar.
    report += std::wstring(300, L'x') + L" NOT RESTORED: Access is denied.\r\n";
    CUndeleteReport dialog(report, nullptr);
    EXPECT_EQ(dialog.GetTitle(), "Report");
    EXPECT_FALSE(dialog.m_editReport->IsEditable());
    EXPECT_TRUE(dialog.m_editReport->IsMultiLine());
    EXPECT_TRUE(dialog.m_editReport->HasFlag(wxTE_DONTWRAP));
    // Six lines: three text lines, the blank line, the long line, and the empty line after the
    // last CRLF.
    EXPECT_EQ(dialog.m_editReport->GetNumberOfLines(), 6);
    EXPECT_EQ(dialog.m_editReport->GetLineText(0), "Files processed: 2");
    EXPECT_EQ(dialog.m_strReport, report);
}

TEST(AboutDialog, NoTitleBarVersionAndLinks)
{
    // The global is set before construction because the version label is read from it then.
    g_strProductVersion = L"1.2.1.272";
    CAboutDlg dialog;
    EXPECT_FALSE(dialog.HasFlag(wxCAPTION));
    EXPECT_EQ(dialog.m_lblVersion->GetLabel(), "Version 1.2.1.272");
    EXPECT_FALSE(dialog.m_lblCopyright->GetLabel().empty());
    EXPECT_TRUE(dialog.m_linkWeb->GetURL().StartsWith("https://"));
    EXPECT_TRUE(dialog.m_linkMail->GetURL().StartsWith("mailto:"));
    // The tooltip is the URL minus its first 7 characters, which is the length of "mailto:".
    EXPECT_EQ(dialog.m_linkMail->GetToolTipText(), dialog.m_linkMail->GetURL().Mid(7));
}

// Enter, the usual way to close a box, closes the About box with OK: the
// focus is on OK, not on a link (which would open a browser).
TEST(AboutDialog, EnterClosesItWithoutOpeningALink)
{
    CAboutDlg dialog;
    wxString opened;
    // Records any link the dialog would open. It must stay empty after Enter.
    dialog.Bind(wxEVT_HYPERLINK, [&](wxHyperlinkEvent& event) { opened = event.GetURL(); });
    bool focusOnOk = false, isDefault = false, answered = false;
    dialog.CallAfter([&] {
        // Waits until the dialog is on screen and some window holds the focus, so the focus check
        // below is not early.
        ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen() && wxWindow::FindFocus() != nullptr; }));
        focusOnOk = wxWindow::FindFocus() == dialog.m_btnOK;
        isDefault = dialog.GetDefaultItem() == dialog.m_btnOK;
        // Real keys: the pointer over the box (without a window manager the
        // keys go to the window under it), on its picture, then Enter.
        wxUIActionSimulator sim;
        const wxRect rect = dialog.GetScreenRect();
        // 20 pixels below the top edge at the middle of the dialog, over its picture rather than a
        // link or button.
        sim.MouseMove(rect.GetPosition() + wxPoint(rect.width / 2, 20));
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        sim.Char(WXK_RETURN);
        answered = PumpUntil([&] { return !dialog.IsModal(); });
        // If Enter did nothing, cancelling keeps ShowModal from waiting forever. The expectations
        // below then fail.
        if (!answered)
            dialog.EndModal(wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(answered) << "Enter did not close the box";
    EXPECT_TRUE(focusOnOk) << "the box opens with the focus off OK";
    EXPECT_TRUE(isDefault);
    EXPECT_TRUE(opened.empty()) << "Enter opened " << opened.utf8_str();
}

TEST(FolderBrowse, CancelKeepsTheFolderAndOkTakesTheChosenOne)
{
    SettingsStore store;
    // Kept for the whole test. The final check reads the last folder from `store`, so
    // BrowseForFolder's setting must land there.
    const UserStoreForTest user(store);
    const std::string dir = ScratchDir("folder_browse");
    std::filesystem::create_directories(dir + "/target");
    std::string folder = "untouched";
    // Queued before BrowseForFolder starts its modal dialog. It runs inside that loop and first
    // waits until the dialog exists.
    wxTheApp->CallAfter([] {
        ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() != nullptr; }));
        CFolderBrowseDialog* dialog = FindOpenDialog<CFolderBrowseDialog>();
        EXPECT_EQ(dialog->GetTitle(), "Select a folder");
        EXPECT_TRUE(dialog->m_lblText->IsShown());
        dialog->EndModal(wxID_CANCEL);
    });
    // Cancel returns false and leaves `folder` as it was.
    EXPECT_FALSE(BrowseForFolder(nullptr, folder, L"Select a folder", L"Use a different drive"));
    EXPECT_EQ(folder, "untouched");

    wxTheApp->CallAfter([dir] {
        ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() != nullptr; }));
        CFolderBrowseDialog* dialog = FindOpenDialog<CFolderBrowseDialog>();
        // This call passes an empty label text, and the label is then hidden.
        EXPECT_FALSE(dialog->m_lblText->IsShown()) << "an empty label is hidden";
        dialog->SetPath(dir + "/target");
        Click(static_cast<wxButton*>(dialog->FindWindow(wxID_OK)));
    });
    EXPECT_TRUE(BrowseForFolder(nullptr, folder, L"", L""));
    EXPECT_EQ(folder, dir + "/target");
    EXPECT_EQ(LoadLastFolder(store, FolderBrowseKey(wxGetApp().GetSettingsLocation())), dir + "/target")
        << "the next dialog starts there";
}

namespace {

// Runs `steps` on the folder dialog once it is up, then lets BrowseForFolder
// return what the dialog gave.
bool BrowseWith(SettingsStore& store, std::string& folder, std::function<void(CFolderBrowseDialog&)> steps)
{
    const UserStoreForTest user(store);
    // `steps` is copied into the lambda, which runs later inside BrowseForFolder's modal loop.
    wxTheApp->CallAfter([steps] {
        ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() != nullptr; }));
        CFolderBrowseDialog* dialog = FindOpenDialog<CFolderBrowseDialog>();
        // Lets the dialog finish laying out and showing before simulated input reaches it.
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        steps(*dialog);
        // A step that did not end the dialog: give up on it.
        if (FindOpenDialog<CFolderBrowseDialog>() == dialog)
            dialog->EndModal(wxID_CANCEL);
    });
    return BrowseForFolder(nullptr, folder, L"Select a folder to store the file(s)",
                           L"Use a different drive to ensure you do not damage\nthe files that are being recovered ");
}

// The keyboard as the user types: the field takes the focus, its text is
// replaced, Enter accepts.
void TypeIntoPathField(CFolderBrowseDialog& dialog, const std::string& text)
{
    dialog.m_txtPath->SetFocus();
    // Selecting all makes the typed text replace the field's contents rather than join them.
    dialog.m_txtPath->SelectAll();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    // Waits until the field holds exactly `text`, so Enter is not pressed over half-typed input.
    PumpUntil([&] { return dialog.m_txtPath->GetValue() == wxString::FromUTF8(text); });
}

void PressEnter()
{
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    // Waits until the dialog has closed, so BrowseForFolder has returned its answer.
    PumpUntil([] { return FindOpenDialog<CFolderBrowseDialog>() == nullptr; });
}

}  // namespace

// The path field takes a typed path and a pasted one (with the line end a
// copy often brings); a folder that does not exist yet comes back as typed,
// not made; New Folder makes a folder in the shown one and selects it.
TEST(FolderBrowse, TakesTypedAndPastedPathsAndMakesNewFolders)
{
    const std::string dir = ScratchDir("folder_browse_typed");
    std::filesystem::create_directories(dir + "/existing");
    SettingsStore store;
    std::string folder;

    EXPECT_TRUE(BrowseWith(store, folder, [&](CFolderBrowseDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Select a folder to store the file(s)");
        TypeIntoPathField(dialog, dir + "/existing");
        PressEnter();
    }));
    EXPECT_EQ(folder, dir + "/existing") << "typed";

    folder.clear();
    EXPECT_TRUE(BrowseWith(store, folder, [&](CFolderBrowseDialog& dialog) {
        if (wxTheClipboard->Open()) {
            // The trailing newline stands for the line end a copy often brings. The returned
            // folder must come back without it.
            wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(dir + "/not yet/deeper\n")));
            wxTheClipboard->Close();
        }
        dialog.m_txtPath->SetFocus();
        dialog.m_txtPath->SelectAll();
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        wxUIActionSimulator sim;
        // A real Ctrl+V goes through the field's own paste.
        sim.Char('v', wxMOD_CONTROL);
        PumpUntil([&] { return dialog.m_txtPath->GetValue().Contains("deeper"); });
        Click(static_cast<wxButton*>(dialog.FindWindow(wxID_OK)));
    }));
    EXPECT_EQ(folder, dir + "/not yet/deeper") << "pasted, returned as typed";
    EXPECT_FALSE(std::filesystem::exists(dir + "/not yet")) << "the restore makes it, not the dialog";

    // Relative to the shown folder, "." and ".." resolved.
    folder.clear();
    EXPECT_TRUE(BrowseWith(store, folder, [&](CFolderBrowseDialog& dialog) {
        dialog.SetPath(dir + "/existing");
        // Resolved from the shown folder dir/existing: ".." goes to dir, then existing, "." stays,
        // then sub, giving dir/existing/sub.
        TypeIntoPathField(dialog, "../existing/./sub");
        PressEnter();
    }));
    EXPECT_EQ(folder, dir + "/existing/sub");

    folder.clear();
    bool selected = false;
    EXPECT_TRUE(BrowseWith(store, folder, [&](CFolderBrowseDialog& dialog) {
        dialog.SetPath(dir + "/existing");
        // Queued answer for the name prompt that New Folder opens. It fills in "Made here" and
        // accepts.
        wxTheApp->CallAfter([] {
            ASSERT_TRUE(PumpUntil([] { return FindOpenDialog<wxTextEntryDialog>() != nullptr; }));
            wxTextEntryDialog* ask = FindOpenDialog<wxTextEntryDialog>();
            ask->SetValue("Made here");
            ask->EndModal(wxID_OK);
        });
        // Returns only after the prompt's modal loop has been ended by the queued step above.
        Click(dialog.m_btnNewFolder);
        selected = dialog.GetPath() == dir + "/existing/Made here" &&
                   dialog.m_txtPath->GetValue() == wxString::FromUTF8(dir + "/existing/Made here");
        Click(static_cast<wxButton*>(dialog.FindWindow(wxID_OK)));
    }));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/existing/Made here"));
    EXPECT_TRUE(selected) << "the new folder is selected and shown in the field";
    EXPECT_EQ(folder, dir + "/existing/Made here");
}

// The dialog starts at the folder chosen last, also in a later run: the
// choice is kept in the settings store's file.
TEST(FolderBrowse, StartsAtTheLastFolderChosenInAnEarlierRun)
{
    const std::string dir = ScratchDir("folder_browse_memory");
    std::filesystem::create_directories(dir + "/chosen");
    // The store lives in a file. The second store opens the same file, as a later run would.
    const std::string storeFile = dir + "/registry";
    std::string folder;
    {
        SettingsStore firstRun(storeFile);
        EXPECT_TRUE(BrowseWith(firstRun, folder, [&](CFolderBrowseDialog& dialog) {
            dialog.SetPath(dir + "/chosen");
            Click(static_cast<wxButton*>(dialog.FindWindow(wxID_OK)));
        }));
    }
    SettingsStore nextRun(storeFile);
    std::string shownAtStart, fieldAtStart;
    // The dialog is cancelled, so false comes back. Only what it showed at the start is checked.
    EXPECT_FALSE(BrowseWith(nextRun, folder, [&](CFolderBrowseDialog& dialog) {
        shownAtStart = dialog.GetPath();
        fieldAtStart = std::string(dialog.m_txtPath->GetValue().utf8_str());
        dialog.EndModal(wxID_CANCEL);
    }));
    EXPECT_EQ(shownAtStart, dir + "/chosen");
    EXPECT_EQ(fieldAtStart, dir + "/chosen");
}
