/*
 * Walks a window tree and turns GTK overlay scrolling off wherever wxGTK's outer widget is a
 * GtkScrolledWindow. It can also report one window's current setting. Both functions rely on
 * ScrolledWidgetOf's type check, so a window without such a widget is skipped, or answered with
 * nothing.
 */
#include "ui/scroll_style.h"

#include <vector>

#include <gtk/gtk.h>
#include <wx/window.h>

namespace {

// wxGTK puts a window that scrolls into a GtkScrolledWindow of its own: the
// window's outer widget.
GtkScrolledWindow* ScrolledWidgetOf(const wxWindow* window)
{
    GtkWidget* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
    return widget && GTK_IS_SCROLLED_WINDOW(widget) ? GTK_SCROLLED_WINDOW(widget) : nullptr;
}

}  // namespace

void UseClassicScrollBars(wxWindow* top)
{
    // An explicit stack takes the place of recursion; the visiting order does not matter because
    // each window is set on its own.
    std::vector<wxWindow*> pending{top};
    while (!pending.empty()) {
        wxWindow* window = pending.back();
        pending.pop_back();
        if (!window)
            continue;
        if (GtkScrolledWindow* scrolled = ScrolledWidgetOf(window))
            gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
        for (wxWindow* child : window->GetChildren())
            pending.push_back(child);
    }
}

std::optional<bool> HasOverlayScrollBars(const wxWindow* window)
{
    GtkScrolledWindow* scrolled = ScrolledWidgetOf(window);
    if (!scrolled)
        return std::nullopt;
    return gtk_scrolled_window_get_overlay_scrolling(scrolled) != FALSE;
}
