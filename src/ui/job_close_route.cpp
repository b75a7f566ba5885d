#include "ui/job_close_route.h"

#include <dlfcn.h>

#include <wx/toplevel.h>

namespace {

// The few GTK and GObject calls this needs, looked up in the running process
// (the toolkit has loaded them): the build needs no GTK headers, and with
// another toolkit backend nothing is found and wx's handling stays as it is.
struct Gtk {
    using GroupNew = void* (*)();
    using GroupAdd = void (*)(void* group, void* window);
    using Unref = void (*)(void* object);
    using TypeOf = unsigned long (*)();
    using Lookup = unsigned (*)(const char* name, unsigned long type);
    using Matched = unsigned (*)(void* instance, int mask, unsigned signal, unsigned detail, void* closure, void* func,
                                 void* data);
    using Connect = unsigned long (*)(void* instance, const char* signal, void (*handler)(), void* data,
                                      void (*destroy)(void*, void*), int flags);
    using Disconnect = void (*)(void* instance, unsigned long handler);

    GroupNew groupNew = Find<GroupNew>("gtk_window_group_new");
    GroupAdd groupAdd = Find<GroupAdd>("gtk_window_group_add_window");
    Unref unref = Find<Unref>("g_object_unref");
    TypeOf widgetType = Find<TypeOf>("gtk_widget_get_type");
    Lookup lookup = Find<Lookup>("g_signal_lookup");
    Matched block = Find<Matched>("g_signal_handlers_block_matched");
    Matched unblock = Find<Matched>("g_signal_handlers_unblock_matched");
    Connect connect = Find<Connect>("g_signal_connect_data");
    Disconnect disconnect = Find<Disconnect>("g_signal_handler_disconnect");

    bool Ok() const
    {
        return groupNew && groupAdd && unref && widgetType && lookup && block && unblock && connect && disconnect;
    }

    template <class F>
    static F Find(const char* name)
    {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
};

const Gtk& GtkCalls()
{
    static const Gtk calls;
    return calls;
}

// GSignalMatchType: by signal id and by user data.
constexpr int kMatchIdAndData = (1 << 0) | (1 << 4);

// The "delete-event" handler: gboolean (GtkWidget*, GdkEvent*, gpointer).
int OnDeleteEvent(void*, void*, void* data)
{
    static_cast<const JobCloseRoute*>(data)->Deliver();
    return 1;  // handled: the toolkit destroys nothing itself
}

}  // namespace

JobCloseRoute::JobCloseRoute(wxTopLevelWindow& frame, wxTopLevelWindow& dialog, std::function<void()> onClose)
    : m_onClose(std::move(onClose))
{
    const Gtk& gtk = GtkCalls();
    void* frameWidget = frame.GetHandle();
    void* dialogWidget = dialog.GetHandle();
    if (!gtk.Ok() || !frameWidget || !dialogWidget)
        return;
    // The dialog's modal grab then holds inside its own group only.
    if (void* group = gtk.groupNew()) {
        gtk.groupAdd(group, dialogWidget);
        gtk.unref(group);  // the dialog keeps it
    }
    m_signal = gtk.lookup("delete-event", gtk.widgetType());
    if (!m_signal)
        return;
    // wx connects its own handler with the window object as its data.
    m_frameWidget = frameWidget;
    m_wxHandlerData = static_cast<wxTopLevelWindowGTK*>(&frame);
    m_blocked = gtk.block(m_frameWidget, kMatchIdAndData, m_signal, 0, nullptr, nullptr, m_wxHandlerData) > 0;
    m_handler = gtk.connect(m_frameWidget, "delete-event", reinterpret_cast<void (*)()>(&OnDeleteEvent), this,
                            nullptr, 0);
}

JobCloseRoute::~JobCloseRoute()
{
    if (!m_frameWidget)
        return;
    const Gtk& gtk = GtkCalls();
    if (m_handler)
        gtk.disconnect(m_frameWidget, m_handler);
    if (m_blocked)
        gtk.unblock(m_frameWidget, kMatchIdAndData, m_signal, 0, nullptr, nullptr, m_wxHandlerData);
}

void JobCloseRoute::Deliver() const
{
    if (m_onClose)
        m_onClose();
}
