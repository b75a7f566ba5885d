// The scroll bars of our scrolled windows. GTK's overlay scroll bars fade in
// and out whenever a window's contents or scroll position change, and every
// frame of that fade repaints the whole window under them: for the generic
// tree and list, which paint every visible row each time, that is a second
// of busy work after each click on a large folder. Our windows use the
// classic bars that sit beside the contents and are drawn once.
#pragma once

#include <optional>

class wxWindow;

// Turns the overlay bars off for `top` and every window below it.
void UseClassicScrollBars(wxWindow* top);

// Whether the window's own scrolled window draws overlay bars; nothing when
// the window has no scroll bars of its own.
std::optional<bool> HasOverlayScrollBars(const wxWindow* window);
