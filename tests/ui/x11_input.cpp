#include "x11_input.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace {

// XTest and GDK's X11 display are loaded in the process with the toolkit: looked up there.
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
using DefaultDisplay = void* (*)();
using XDisplayOf = Display* (*)(void*);

template <class F>
F Lookup(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool QueueRealClicks(const wxPoint& screen, int count)
{
    auto motion = Lookup<FakeMotion>("XTestFakeMotionEvent");
    auto button = Lookup<FakeButton>("XTestFakeButtonEvent");
    auto defaultDisplay = Lookup<DefaultDisplay>("gdk_display_get_default");
    auto xdisplayOf = Lookup<XDisplayOf>("gdk_x11_display_get_xdisplay");
    if (!motion || !button || !defaultDisplay || !xdisplayOf)
        return false;
    void* gdkDisplay = defaultDisplay();
    Display* ours = gdkDisplay ? xdisplayOf(gdkDisplay) : nullptr;
    if (!ours)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    motion(display, -1, screen.x, screen.y, CurrentTime);
    for (int i = 0; i < count; ++i) {
        button(display, 1, True, CurrentTime);
        button(display, 1, False, CurrentTime);
    }
    // The server has made the events once it answers; the program's
    // connection has read them once it has its own answer.
    XSync(display, False);
    XCloseDisplay(display);
    XSync(ours, False);
    return true;
}
