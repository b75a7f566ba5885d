// The navigation pane: a stack of pages, each holding child windows (panes).
// One page is selected and its panes fill the page area; the other visible
// pages are offered as full-width rows or as buttons on the bottom bar.
//
// This class holds the pages, the selection protocol and the layout, free of
// any toolkit: the window that hosts it supplies the client rectangle and acts
// on the pane windows through the virtual hooks below (the wx window in
// ui/page_navigator_wnd.h, a recording fake in the tests).
//
// Two numberings: an index counts the pages from 0; a raw position is the place
// in the item array, where position 0 holds the configure-buttons item.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "ui/model/ui_rect.h"

class NavMenu;
class NavPainter;
class NavStateArchive;
class SettingsStore;

// A pane's child window as the hosting toolkit knows it.
using PaneWindow = void*;

// An image kept by a page; the hosting toolkit puts its own image type in it.
class NavIcon {
public:
    NavIcon() = default;
    template <class Image>
    explicit NavIcon(const Image& image) : m_image(std::make_shared<const Image>(image))
    {
    }
    bool IsEmpty() const { return !m_image; }
    template <class Image>
    const Image* As() const
    {
        return static_cast<const Image*>(m_image.get());
    }

private:
    std::shared_ptr<const void> m_image;
};

// The text up to its first carriage return or line feed: what a caption, a
// menu entry or a row shows of a page text.
std::wstring FirstTextLine(const std::wstring& text);

class CCustomPageNavigator {
public:
    // Item bits.
    static constexpr BYTE kItemVisible = 0x01;
    static constexpr BYTE kItemLaidOut = 0x02;
    static constexpr BYTE kItemExpanded = 0x04;
    static constexpr BYTE kItemHot = 0x08;
    static constexpr BYTE kItemPressed = 0x20;
    static constexpr BYTE kItemConfig = 0x40;
    // State bits.
    static constexpr BYTE kStateCreated = 0x01;
    static constexpr BYTE kStateInitialized = 0x02;
    static constexpr BYTE kStateInLayout = 0x04;
    static constexpr BYTE kStateHot = 0x08;
    static constexpr BYTE kStateSplitterDrag = 0x10;
    static constexpr BYTE kStateOverSplitter = 0x20;
    static constexpr BYTE kStateInCancelMode = 0x40;
    // Splitter bits.
    static constexpr BYTE kSplitterShown = 0x01;
    static constexpr BYTE kSplitterDraggable = 0x02;

    class PAGE_ITEM_INFO;

    class ITEM_PANE_INFO {
    public:
        static constexpr BYTE kExpanded = 0x01;
        static constexpr BYTE kCollapsible = 0x02;
        static constexpr BYTE kHot = 0x01;
        static constexpr BYTE kPressed = 0x02;

        ITEM_PANE_INFO(CCustomPageNavigator* owner, PaneWindow window, std::wstring caption, int height);
        virtual ~ITEM_PANE_INFO() = default;

        // 0 collapses, 1 expands, 2 toggles; FALSE for another action or a gone window.
        bool Expand(int nAction, bool bRedraw);
        PaneWindow GetSafeHwnd() const;
        bool IsExpanded() const { return (m_nFlags & kExpanded) != 0; }
        bool IsCollapsible() const { return (m_nFlags & kCollapsible) != 0; }
        const std::wstring& GetCaption() const { return m_strCaption; }
        UiRect GetPaneRect() const { return m_rcPane; }
        UiRect GetCaptionRect() const { return m_rcCaption; }
        void SetPaneRect(const UiRect& rc) { m_rcPane = rc; }
        void EmptyPaneRect() { m_rcPane.SetEmpty(); }
        void SetCaptionRect(int left, int top, int right, int bottom) { m_rcCaption = UiRect{left, top, right, bottom}; }
        void EmptyCaptionRect() { m_rcCaption.SetEmpty(); }
        // One byte, the expanded bit; false when a loading archive has ended.
        virtual bool Serialize(NavStateArchive& ar);

        PaneWindow m_hWnd;
        std::wstring m_strCaption;
        BYTE m_nFlags = kExpanded | kCollapsible;
        UiRect m_rcPane;
        UiRect m_rcCaption;
        int m_nHeight;
        BYTE m_nState = 0;
        CCustomPageNavigator* m_pOwner;
    };

    class PAGE_ITEM_INFO {
    public:
        PAGE_ITEM_INFO(CCustomPageNavigator* owner, std::wstring text);
        virtual ~PAGE_ITEM_INFO();
        PAGE_ITEM_INFO(const PAGE_ITEM_INFO&) = delete;
        PAGE_ITEM_INFO& operator=(const PAGE_ITEM_INFO&) = delete;

        ITEM_PANE_INFO* AddPane(PaneWindow hWnd, int nIndex, const wchar_t* caption, int nHeight, bool bRedraw);
        ITEM_PANE_INFO* GetPane(int nIndex) const;
        int GetPaneCount() const { return static_cast<int>(m_arrPanes.size()); }
        ITEM_PANE_INFO* GetPaneFromPoint(int x, int y) const;
        void RemoveAllPanes();
        void HidePanes();
        void MovePanes();
        void ShowPanes();
        bool IsVisible() const { return (m_nFlags & kItemVisible) != 0; }
        bool SetVisible(bool bVisible, bool bAlsoDefault);
        const NavIcon* GetIcon(bool bLarge) const;
        void ClearPanesHot();
        void ClearPanesPressed();
        void RecalcPaneLayout(const UiRect& rcPage);
        // The visibility byte, then each pane's; loading sets the visibility
        // (and with bSetDefault the default one). False when the data ended early.
        virtual bool SerializeState(NavStateArchive& ar, bool bSetDefault);
        virtual void PaintPaneCaptions(NavPainter& painter);

        std::wstring m_strText;
        std::wstring m_strTooltip;
        NavIcon m_iconLarge;
        NavIcon m_iconSmall;
        LPARAM m_lParam = 0;
        bool m_bVisibleByDefault = true;
        int m_nDefaultPosition = 0;
        BYTE m_nFlags = kItemVisible;
        CCustomPageNavigator* m_pOwner;
        UiRect m_rcItem;
        UiRect m_rcPage;
        std::vector<ITEM_PANE_INFO*> m_arrPanes;  // owned
    };

    // Travels by address as wParam of the selection notification.
    struct SELECTION_NOTIFICATION {
        bool m_bAfter;
        LPARAM m_lParamCookie;
        int m_nOldIndex;
        int m_nNewIndex;
    };

    // A bottom-bar button's tooltip area: the tool id is its raw position + 1.
    struct ToolTipTool {
        int id;
        UiRect rect;
    };

    // What lies under a point (HitTest).
    static constexpr int kHitNone = 0;
    static constexpr int kHitPage = 1;
    static constexpr int kHitCaption = 2;
    static constexpr int kHitBottomBar = 3;
    static constexpr int kHitRows = 4;
    static constexpr int kHitSplitter = 5;

    // The configure-buttons menu's commands and the string ids of their texts.
    static constexpr UINT kCmdShowFewerButtons = 30375;
    static constexpr UINT kCmdShowMoreButtons = 30376;
    static constexpr UINT kCmdAddRemoveButtons = 30377;
    static constexpr UINT kCmdPagesSettings = 30407;

    // Longest tooltip text, as the tooltip's text buffer of 80 characters holds.
    static constexpr std::size_t kMaxToolTipLength = 79;

    enum class Cursor { Default, SizeNS, Hand };

    // How an item shows at paint time.
    struct ItemDisplay {
        bool selected = false;
        bool pressed = false;
        bool hot = false;
    };

    // Sent before (a -1 answer keeps the old page) and after a selection change.
    static const UINT g_nMsgSelectionNotification;

    CCustomPageNavigator();
    virtual ~CCustomPageNavigator();
    CCustomPageNavigator(const CCustomPageNavigator&) = delete;
    CCustomPageNavigator& operator=(const CCustomPageNavigator&) = delete;

    // Pages.
    PAGE_ITEM_INFO* InsertItemEx(int nIndex, const wchar_t* text, const NavIcon* pIconLarge, const NavIcon* pIconSmall,
                                 LPARAM lParam, bool bRedraw);
    bool RemoveItem(int nRawPosition);
    void RemoveAllItems(bool bIncludeConfigItem);
    PAGE_ITEM_INFO* GetItem(int nIndex) const { return GetItemAt(nIndex + 1); }
    PAGE_ITEM_INFO* GetItemAt(int nRawPosition) const;
    bool SetItemAt(int nIndex, PAGE_ITEM_INFO* pItem);
    int GetItemIndex(const PAGE_ITEM_INFO* pItem) const;
    int CountItems() const;
    int CountVisibleItems() const;
    int CountLaidOutItems() const;
    int CountExpandedItems() const;
    int FindItemByText(const wchar_t* text, int nStartAfter) const;
    void SelectItem(int nIndex);
    virtual void SetSelection(PAGE_ITEM_INFO* pItem);
    PAGE_ITEM_INFO* GetSelectedItem() const { return m_pSelectedItem; }
    int GetSelectedIndex() const;
    virtual int GetSelectedItemIndex() const;
    bool SetItemVisible(int nIndex, bool bVisible, bool bAlsoDefault, bool bRedraw);
    void SetExpandedItemCount(int nCount);
    int GetExpandedItemCount() const { return m_nExpandedItemCount; }
    bool ShowSplitter(bool bShow, bool bRedraw);
    bool EnableSplitterDrag(bool bEnable, bool bRedraw);
    bool ShowConfigButton(bool bShow, bool bRedraw);
    bool IsSplitterShown() const { return (m_nSplitterFlags & kSplitterShown) != 0; }
    bool IsSplitterDragEnabled() const { return (m_nSplitterFlags & kSplitterDraggable) != 0; }
    PAGE_ITEM_INFO* GetConfigItem() const;
    virtual HWND GetNotifyTarget() const;
    PAGE_ITEM_INFO* GetPressedItem() const;
    ITEM_PANE_INFO* GetPressedPane() const;
    void ClearExpandedFlags();
    void ClearLaidOutFlags();
    void ClearHotFlags();
    void ClearPressedFlags();
    void ClearPaneHotFlags();
    void ClearPanePressedFlags();

    // Metrics, in pixels.
    virtual int GetCaptionHeight() const;
    virtual int GetPaneCaptionHeight() const;
    virtual int GetSplitterHeight() const;
    virtual int GetItemHeight() const { return 32; }
    virtual int GetBottomBarHeight() const { return 32; }
    virtual UiSize GetBottomButtonSize() const { return UiSize{22, 30}; }

    // Layout.
    int GetMaxExpandedItemCount() const;
    virtual void RecalcLayout();
    void UpdateLayout(bool bRedraw);

    // Runs once per window, when its window exists.
    virtual bool Initialize();

    // Mouse. Points are in client coordinates.
    virtual int HitTest(int x, int y) const;
    virtual PAGE_ITEM_INFO* GetItemFromPoint(int x, int y) const;
    virtual bool HandleMouseMove(int x, int y);
    // The mouse left the window: nothing stays hot, as after a move outside
    // every area. Not during a splitter drag or while a popup menu is open.
    bool HandleMouseLeave();
    // nButton: 1 left, 2 right. False: the toolkit's default handling sees the event too.
    virtual bool HandleMouseClick(int x, int y, bool bDown, int nButton);
    Cursor GetCursorAt(int x, int y) const;
    // Ends a splitter drag, hot tracking and every press.
    void CancelMode();
    // The window lost the mouse capture.
    void OnCaptureChanged();
    // Page commands of the configure menu: 1 to n select the page at that raw
    // position, n + 1 to 2n toggle its visibility. False for any other id.
    bool OnPageCommand(int id);
    // Whether a configure command is enabled; nothing for ids this control does not update.
    std::optional<bool> GetCommandEnabled(UINT id) const;
    // Runs Show More / Show Fewer; false for other (or disabled) commands.
    bool ExecuteCommand(UINT id);
    // The text of the bottom-bar tool `toolId` (raw position + 1), cut to
    // kMaxToolTipLength; false for an id that names no item.
    bool GetToolText(int toolId, std::wstring& text) const;
    // The configure menu's three commands, and the preparation that replaces
    // "Add or Remove Buttons" by the sub-menu of pages and lists the pages
    // that show neither as a row nor as a button.
    NavMenu BuildConfigMenu() const;
    void PrepareConfigMenu(NavMenu& menu) const;
    void OnMenuClosed();
    // The repaint timer that follows a closed menu; false while a menu is open.
    bool OnRepaintTimer();

    // Saved state under "Software\first\second\ProfUIS\third" of `root`.
    virtual bool SaveState(const wchar_t* first, const wchar_t* second, const wchar_t* third, SettingsStore& root);
    virtual bool LoadState(const wchar_t* first, const wchar_t* second, const wchar_t* third, bool bUpdateDefaults,
                           SettingsStore& root);
    // Default order (and with bRenumber, positions 0 to n-1) and default visibility.
    virtual void ResetItems(bool bRenumber);
    bool MoveItem(int nFrom, int nTo, bool bSetPosition, bool bRedraw);

    // Painting through the theme's operations.
    ItemDisplay GetItemDisplay(const PAGE_ITEM_INFO* item) const;
    virtual void PaintAll(NavPainter& painter, const UiRect& client);
    virtual void PaintBackground(NavPainter& painter, const UiRect& rc);
    virtual void PaintBorder(NavPainter& painter, const UiRect& rc);
    virtual void PaintCaptionText(NavPainter& painter, const UiRect& rc, const std::wstring& text);
    virtual void PaintPaneCaption(NavPainter& painter, const UiRect& band, const std::wstring& text, bool bHot,
                                  bool bPressed, bool bCollapsible, bool bExpanded, bool bNotFirst);
    virtual void PaintSplitter(NavPainter& painter, const UiRect& rc, bool bGrip);
    virtual void PaintBottomBar(NavPainter& painter, const UiRect& bar);
    virtual void PaintExpandedItems(NavPainter& painter, const UiRect& rows);

    BYTE GetStateFlags() const { return m_nStateFlags; }
    const UiRect& GetClientRectOfLayout() const { return m_rcClient; }
    const UiRect& GetCaptionRect() const { return m_rcCaption; }
    const UiRect& GetBottomBarRect() const { return m_rcBottomBar; }
    const UiRect& GetExpandedItemsRect() const { return m_rcExpandedItems; }
    const UiRect& GetSplitterRect() const { return m_rcSplitter; }
    const UiRect& GetPageAreaRect() const { return m_rcPageArea; }

    LPARAM m_lParamCookie = 0;
    HWND m_hWndNotify = 0;

protected:
    // What the hosting window supplies. Without a window nothing is laid out.
    virtual bool HasWindow() const = 0;
    virtual UiRect GetNavigatorClientRect() const = 0;
    // The handle of the window's parent as a message target, 0 when it has none.
    virtual HWND GetParentHwnd() const = 0;
    virtual void RedrawAll() = 0;
    // Whether the pane's window still exists.
    virtual bool IsPaneWindow(PaneWindow window) const = 0;
    // Makes the control's window the parent of the pane's window when it is not yet.
    virtual void AdoptPaneWindow(PaneWindow window) = 0;
    virtual void ShowPaneWindow(PaneWindow window, bool bShow) = 0;
    virtual void MovePaneWindow(PaneWindow window, const UiRect& rc) = 0;
    // Whether any window of the program holds the keyboard focus.
    virtual bool HasFocusedWindow() const = 0;
    virtual void FocusPaneWindow(PaneWindow window) = 0;
    // The tools of the bottom-bar buttons after a layout pass, replacing the earlier ones.
    virtual void SetToolTipTools(const std::vector<ToolTipTool>& tools) { (void)tools; }
    // Mouse capture, repaint and focus.
    virtual bool HasMouseCapture() const { return false; }
    virtual void SetMouseCapture() {}
    virtual void ReleaseMouseCapture() {}
    virtual void InvalidateAll(bool bErase) { (void)bErase; }
    // The cursor shape may have changed: the window asks GetCursorAt again.
    virtual void UpdateCursor() {}
    // Whether a popup menu of any navigation pane is being shown.
    virtual bool IsPopupMenuOpen() const { return false; }
    virtual bool HasTabStop() const { return false; }
    virtual void TakeFocus() {}
    // Gives the keyboard focus to the top-level window when the program's
    // active window is not already one of this control's ancestors.
    virtual void FocusTopLevelParent() {}
    // Shows the configure menu at (x, y) in client coordinates until it closes.
    virtual void TrackConfigMenu(NavMenu& menu, int x, int y)
    {
        (void)menu;
        (void)x;
        (void)y;
    }
    virtual void StartRepaintTimer() {}
    virtual void StopRepaintTimer() {}

    BYTE m_nStateFlags = 0;
    int m_nMinPageHeight = 200;
    int m_nExpandedItemCount = 0;
    BYTE m_nSplitterFlags = kSplitterShown | kSplitterDraggable;
    PAGE_ITEM_INFO* m_pSelectedItem = nullptr;
    std::vector<PAGE_ITEM_INFO*> m_arrItems;  // owned; position 0: the configure-buttons item

private:
    // Pages keep their raw positions only when the configure-buttons item stands
    // at position 0, so it is made before the first page, whenever that comes.
    void EnsureConfigItem();
    const PAGE_ITEM_INFO* FindPageOfPane(const ITEM_PANE_INFO* pane) const;
    static bool IsPage(const PAGE_ITEM_INFO* item) { return (item->m_nFlags & kItemConfig) == 0; }
    // Takes the capture unless the window holds it or a splitter drag runs.
    void TakeCapture();
    void DropCapture();
    void ClearAllMouseFlags();
    void OpenConfigMenu();

    UiRect m_rcClient;
    UiRect m_rcInner;
    UiRect m_rcCaption;
    UiRect m_rcBottomBar;
    UiRect m_rcExpandedItems;
    UiRect m_rcSplitter;
    UiRect m_rcPageArea;
    std::wstring m_strCommandProfile;
};
