// Input as the display server queues it for the program while the window's
// thread is busy: real clicks (XTest), already waiting in the program's own
// connection when the call returns, not yet handled.
#pragma once

#include <wx/gdicmn.h>

// `count` left clicks at a point of the screen; false where XTest or the
// X11 display cannot be had.
bool QueueRealClicks(const wxPoint& screen, int count);
