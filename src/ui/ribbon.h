// The ribbon: a tree of nodes (groups and their buttons, one check box) that
// the main window builds once, and the ribbon page that shows the groups not
// marked hidden. Every click reaches the main window as a command id.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>

#include "platform/win_types.h"
#include "ui/model/key_tips.h"
#include "ui/model/main_frame_model.h"

class wxPopupWindow;

class CExtRibbonNode {
public:
    static constexpr DWORD kHidden = 0x400;
    static constexpr DWORD kCheckBox = 0x02000000;

    explicit CExtRibbonNode(UINT id = 0, std::wstring label = L"");

    // Appends `node`; returns its index.
    int InsertNode(std::unique_ptr<CExtRibbonNode> node);
    int GetNodeCount() const { return static_cast<int>(m_children.size()); }
    CExtRibbonNode* GetNodeAt(int index) const;
    bool IsHidden() const { return (m_dwFlags & kHidden) != 0; }
    void SetHidden(bool hidden);
    // Every command id below this node (for the command profile).
    void CollectCommands(std::vector<UINT>& ids) const;

    UINT m_nCmdID;
    std::wstring m_strLabel;
    std::wstring m_strKeyTip;
    wxBitmap m_icon;
    std::wstring m_strTipCaption;
    std::wstring m_strTipText;
    DWORD m_dwFlags = 0;
    bool m_bToolGroup = false;
    RibbonPresentation m_presentation = RibbonPresentation::NoRules;
    std::vector<std::unique_ptr<CExtRibbonNode>> m_children;
};

// The 32x32 picture of a command: the desktop theme's, or a drawn tile.
wxBitmap RibbonIcon(UINT id);
// Group `index` of RibbonGroupDefs() with its buttons, as the main window shows it.
std::unique_ptr<CExtRibbonNode> CreateRibbonGroup(int index);

class CMyRibbonPage : public wxRibbonBar {
public:
    CMyRibbonPage();
    ~CMyRibbonPage() override;
    bool Create(wxWindow* parent, wxWindowID id);

    // Shows the root's groups that are not hidden (the root stays the caller's).
    void SetButtons(const CExtRibbonNode* root);
    // Builds the page anew from the root given last.
    void Rebuild();
    // How often the panels were built anew (each costs a layout of the frame).
    int RebuildCount() const { return m_nRebuilds; }
    void SetCheck(UINT id, bool checked);
    bool GetCheck(UINT id) const;

    // Receives every click's command id, after the click's own handling.
    std::function<void(UINT)> m_onCommand;

    // The command ids of the groups shown, in order.
    std::vector<UINT> GetShownGroupIds() const;
    // Delivers a click on a button or the check box as the user's would.
    bool ClickForTests(UINT id) { return PressItem(id); }

    // Key tips: Alt (pressed and released alone) or F10 shows the tip of
    // every command that shows, over its button; typing a tip's letters runs
    // the command as a click does; Escape, a click or another key hides them.
    void ShowKeyTips();
    void HideKeyTips();
    bool AreKeyTipsShown() const { return m_keyTips.IsActive(); }
    // The tips on screen: command id, text and the tip window's screen rectangle.
    struct ShownKeyTip {
        UINT id;
        std::wstring label;
        wxRect screenRect;
    };
    std::vector<ShownKeyTip> GetShownKeyTips() const;

private:
    int m_nRebuilds = 0;
    class KeyTipFilter;
    friend class KeyTipFilter;

    bool PressItem(UINT id);
    void OnButtonClicked(wxRibbonButtonBarEvent& event);
    void OnCheckBox(wxCommandEvent& event);
    // The keys and clicks of this page's window, seen before any window of it
    // handles them; true when the key tips took the event.
    bool OnKeyTipKey(wxKeyEvent& event);
    void OnKeyTipKeyUp(wxKeyEvent& event);
    // Puts a tip window over each button whose tip still matches.
    void PlaceKeyTips();
    void DestroyKeyTipWindows();
    // Where a command's button or check box lies on screen; empty when it does not show.
    wxRect ItemScreenRect(UINT id) const;

    std::unique_ptr<KeyTipFilter> m_filter;
    KeyTipState m_keyTips;
    std::vector<std::pair<UINT, wxPopupWindow*>> m_tipWindows;
    wxRect m_tipsPlacedAt;  // the page on screen when the tips were placed
    bool m_bAltPending = false;  // Alt went down with no other key since

    const CExtRibbonNode* m_pRoot = nullptr;
    wxRibbonPage* m_pPage = nullptr;
    std::vector<UINT> m_shownGroups;
    std::vector<std::pair<UINT, wxRibbonButtonBar*>> m_buttons;
    std::vector<wxCheckBox*> m_checkBoxes;
    std::vector<std::pair<UINT, bool>> m_checks;
};
