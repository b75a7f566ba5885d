// The navigation pane's theme: its metrics and the drawing of each of its
// parts on a wx device context, in the blue look of the program's windows.
// Panes draw through a NavPainter bound to one device context (NavDcPainter).
#pragma once

#include <string>

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/window.h>

#include "ui/model/nav_painter.h"

class CNavTheme {
public:
    virtual ~CNavTheme() = default;

    virtual int GetCaptionHeight(const wxWindow& window) const;
    virtual int GetPaneCaptionHeight(const wxWindow& window) const;
    virtual int GetSplitterHeight() const { return 7; }

    virtual void PaintBackground(wxDC& dc, const UiRect& area, wxWindow& window) const;
    virtual void PaintFrame(wxDC& dc, const UiRect& rc) const;
    virtual void PaintCaptionText(wxDC& dc, const UiRect& band, const std::wstring& text, wxWindow& window) const;
    virtual void PaintItem(wxDC& dc, const UiRect& rc, const std::wstring* text, const NavIcon* icon,
                           bool bFullWidth, bool bSelected, bool bPressed, bool bHot, wxWindow& window) const;
    virtual void PaintConfigGlyph(wxDC& dc, const UiRect& rc, bool bPressed, bool bHot) const;
    virtual void PaintPaneCaption(wxDC& dc, const UiRect& band, const std::wstring& text, bool bHot, bool bPressed,
                                  bool bCollapsible, bool bExpanded, bool bNotFirst, wxWindow& window) const;
    virtual void PaintSplitter(wxDC& dc, const UiRect& band, bool bGrip) const;
    // Called after each paint pass; this theme needs nothing there.
    virtual void PaintFinished(wxWindow& window) const { (void)window; }

    // Colours of the parts, top and bottom of their gradients.
    struct Gradient {
        wxColour top;
        wxColour bottom;
    };
    static wxColour BackgroundColour();
    static Gradient ItemGradient(bool bSelected, bool bPressed, bool bHot);
};

class NavDcPainter : public NavPainter {
public:
    NavDcPainter(const CNavTheme& theme, wxDC& dc, wxWindow& window) : m_theme(theme), m_dc(dc), m_window(window) {}

    void Background(const UiRect& area) override;
    void Frame(const UiRect& rc) override;
    void CaptionText(const UiRect& band, const std::wstring& text) override;
    void Item(const UiRect& rc, const std::wstring* text, const NavIcon* icon, bool bFullWidth, bool bSelected,
              bool bPressed, bool bHot) override;
    void ConfigGlyph(const UiRect& rc, bool bPressed, bool bHot) override;
    void PaneCaption(const UiRect& band, const std::wstring& text, bool bHot, bool bPressed, bool bCollapsible,
                     bool bExpanded, bool bNotFirst) override;
    void Splitter(const UiRect& band, bool bGrip) override;

private:
    const CNavTheme& m_theme;
    wxDC& m_dc;
    wxWindow& m_window;
};
