#include "ui/job_modality.h"

#include <vector>

#include <wx/modalhook.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace {

// More waiting events than a user makes while a job ends: the rest is left as it is.
constexpr int kMaxWaitingEvents = 100000;

bool IsInput(const GdkEvent* event)
{
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: return true;
    default: return false;
    }
}

// Takes the main window's input that waits for the window's thread out of the
// display's queue; every other event (a repaint, a close) keeps its place.
void DropWaitingInput(GtkWidget* frameWindow)
{
    GdkWindow* frame = gtk_widget_get_window(frameWindow);
    GdkDisplay* display = gtk_widget_get_display(frameWindow);
    if (!frame || !display)
        return;
    // After a round trip, whatever the display server has sent is in the queue.
    gdk_display_sync(display);
    std::vector<GdkEvent*> others;
    for (int taken = 0; taken < kMaxWaitingEvents; ++taken) {
        GdkEvent* event = gdk_display_get_event(display);
        if (!event)
            break;
        if (IsInput(event) && event->any.window && gdk_window_get_toplevel(event->any.window) == frame)
            gdk_event_free(event);
        else
            others.push_back(event);
    }
    for (GdkEvent* event : others) {
        gdk_display_put_event(display, event);
        gdk_event_free(event);
    }
}

// Everything the main window's grab sends here ends here.
gboolean SwallowEvent(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// "delete-event" of the main window.
gboolean OnFrameDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<const JobModality*>(data)->DeliverClose();
    return TRUE;  // handled: GTK destroys nothing itself
}

}  // namespace

InputHold::InputHold(wxTopLevelWindow& frame)
{
    auto* frameWindow = static_cast<GtkWidget*>(frame.GetHandle());
    if (!frameWindow || !GTK_IS_WINDOW(frameWindow) || !gtk_widget_get_realized(frameWindow))
        return;  // never shown: no input reaches it
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(frameWindow));
    if (!content || !GTK_IS_BOX(content))
        return;
    // GTK hands the window's input to the widget of its group's grab, which
    // swallows it. The widget is never shown: it takes no room and draws nothing.
    GtkWidget* sink = gtk_event_box_new();
    gtk_widget_set_no_show_all(sink, TRUE);
    gtk_box_pack_end(GTK_BOX(content), sink, FALSE, FALSE, 0);
    gtk_widget_realize(sink);
    g_signal_connect(sink, "event", G_CALLBACK(&SwallowEvent), nullptr);
    gtk_grab_add(sink);
    m_sink = sink;
    m_frameWidget = frameWindow;
}

InputHold::~InputHold()
{
    if (!m_sink)
        return;
    DropWaitingInput(static_cast<GtkWidget*>(m_frameWidget));
    auto* sink = static_cast<GtkWidget*>(m_sink);
    gtk_grab_remove(sink);
    gtk_widget_destroy(sink);
}

namespace {

class CountingHook : public wxModalDialogHook {
public:
    int open = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++open;
        return wxID_NONE;  // shown as usual
    }
    void Exit(wxDialog*) override { --open; }
};

}  // namespace

ModalDialogCount::ModalDialogCount() : m_hook(std::make_unique<CountingHook>()) { m_hook->Register(); }

ModalDialogCount::~ModalDialogCount() { m_hook->Unregister(); }

int ModalDialogCount::Open() const { return static_cast<const CountingHook&>(*m_hook).open; }

JobModality::JobModality(wxTopLevelWindow& frame, wxTopLevelWindow& dialog, std::function<void()> onClose)
    : m_onClose(std::move(onClose))
{
    auto* frameWidget = static_cast<GtkWidget*>(frame.GetHandle());
    auto* dialogWidget = static_cast<GtkWidget*>(dialog.GetHandle());
    if (!frameWidget || !dialogWidget || !GTK_IS_WINDOW(dialogWidget))
        return;
    // The dialog's modal grab then holds inside its own group only. Not the
    // main window's: GTK would move the main window's dialogs into it too.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(dialogWidget));
    g_object_unref(group);  // the dialog keeps it
    m_inputHold = std::make_unique<InputHold>(frame);
    RouteClose(frame, frameWidget);
}

JobModality::~JobModality()
{
    if (m_closeHandler)
        g_signal_handler_disconnect(m_frameWidget, m_closeHandler);
    if (m_wxHandlerBlocked)
        g_signal_handlers_unblock_matched(m_frameWidget, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                          m_deleteSignal, 0, nullptr, nullptr, m_wxHandlerData);
}

void JobModality::RouteClose(wxTopLevelWindow& frame, void* frameWidget)
{
    m_deleteSignal = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    if (!m_deleteSignal)
        return;
    // wx connects its own handler with the window object as its data; it
    // would ignore a close while a modal dialog runs.
    m_frameWidget = frameWidget;
    m_wxHandlerData = static_cast<wxTopLevelWindowGTK*>(&frame);
    m_wxHandlerBlocked = g_signal_handlers_block_matched(frameWidget,
                                                         GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                                         m_deleteSignal, 0, nullptr, nullptr, m_wxHandlerData) > 0;
    m_closeHandler = g_signal_connect(frameWidget, "delete-event", G_CALLBACK(&OnFrameDelete), this);
}

void JobModality::DeliverClose() const
{
    if (m_onClose)
        m_onClose();
}
