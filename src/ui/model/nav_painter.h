// The theme's drawing operations for one paint pass of the navigation pane,
// bound to the device it draws on. The control decides what is drawn where and
// in which state; how it looks is the theme's.
#pragma once

#include <string>

#include "ui/model/page_navigator.h"
#include "ui/model/ui_rect.h"

class NavPainter {
public:
    virtual ~NavPainter() = default;

    virtual void Background(const UiRect& area) = 0;
    virtual void Frame(const UiRect& rc) = 0;
    virtual void CaptionText(const UiRect& band, const std::wstring& text) = 0;
    // A row (bFullWidth) or a bottom-bar button; the whole bar is drawn as an
    // item without text and icon. `text` and `icon` may be null.
    virtual void Item(const UiRect& rc, const std::wstring* text, const NavIcon* icon, bool bFullWidth,
                      bool bSelected, bool bPressed, bool bHot) = 0;
    virtual void ConfigGlyph(const UiRect& rc, bool bPressed, bool bHot) = 0;
    virtual void PaneCaption(const UiRect& band, const std::wstring& text, bool bHot, bool bPressed,
                             bool bCollapsible, bool bExpanded, bool bNotFirst) = 0;
    virtual void Splitter(const UiRect& band, bool bGrip) = 0;
};
