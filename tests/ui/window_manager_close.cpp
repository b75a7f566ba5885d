/*
 * Closes a window the way its manager would. It finds the window's X11 id through GTK and GDK
 * functions looked up at run time, then sends WM_PROTOCOLS with WM_DELETE_WINDOW over a new X
 * connection.
 */
#include "window_manager_close.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

#include <wx/toplevel.h>

namespace {

// The two toolkit calls that lead from the window to its X11 window; looked up
// in the running process, where the toolkit is loaded.
unsigned long XWindowOf(wxTopLevelWindow& window)
{
    using WidgetWindow = void* (*)(void*);
    using XidOf = unsigned long (*)(void*);
    // RTLD_DEFAULT searches what the process has already loaded, so without GTK these are null and
    // the function returns 0.
    auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto xidOf = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!widgetWindow || !xidOf || !window.GetHandle())
        return 0;
    void* gdkWindow = widgetWindow(window.GetHandle());
    return gdkWindow ? xidOf(gdkWindow) : 0;
}

}  // namespace

bool SendWindowManagerClose(wxTopLevelWindow& window)
{
    const unsigned long xid = XWindowOf(window);
    if (!xid)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, xid, False, NoEventMask, &event);
    // Flushes the event to the server before the connection closes, so it is not lost in the
    // client's buffer.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}
