// What a window manager sends when the user clicks a window's close button:
// the X11 WM_DELETE_WINDOW message, delivered through the X server so that
// the toolkit takes it the way it takes a real close.
#pragma once

class wxTopLevelWindow;

// False when the window has no X11 window (another display backend).
bool SendWindowManagerClose(wxTopLevelWindow& window);
