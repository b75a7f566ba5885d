#include "ui/job_modality.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace {

// Everything the main window's grab sends here ends here.
gboolean SwallowEvent(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

// "delete-event" of the main window.
gboolean OnFrameDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<const JobModality*>(data)->DeliverClose();
    return TRUE;  // handled: GTK destroys nothing itself
}

}  // namespace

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
    KeepInputOut(frameWidget);
    RouteClose(frame, frameWidget);
}

JobModality::~JobModality()
{
    if (m_inputSink) {
        auto* sink = static_cast<GtkWidget*>(m_inputSink);
        gtk_grab_remove(sink);
        gtk_widget_destroy(sink);
    }
    if (m_closeHandler)
        g_signal_handler_disconnect(m_frameWidget, m_closeHandler);
    if (m_wxHandlerBlocked)
        g_signal_handlers_unblock_matched(m_frameWidget, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                          m_deleteSignal, 0, nullptr, nullptr, m_wxHandlerData);
}

void JobModality::KeepInputOut(void* frameWidget)
{
    // A grab held by a widget of the main window keeps that window's clicks,
    // wheel and keys from every other widget of it (GTK hands them to the
    // grab's widget, which swallows them) and, unlike a grab held by another
    // window, lets the window manager's close through. The widget is never
    // shown: it takes no room and draws nothing.
    GtkWidget* frameWindow = static_cast<GtkWidget*>(frameWidget);
    if (!GTK_IS_WINDOW(frameWindow) || !gtk_widget_get_realized(frameWindow))
        return;  // never shown: no input reaches it
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(frameWindow));
    if (!content || !GTK_IS_BOX(content))
        return;
    GtkWidget* sink = gtk_event_box_new();
    gtk_widget_set_no_show_all(sink, TRUE);
    gtk_box_pack_end(GTK_BOX(content), sink, FALSE, FALSE, 0);
    gtk_widget_realize(sink);
    g_signal_connect(sink, "event", G_CALLBACK(&SwallowEvent), nullptr);
    gtk_grab_add(sink);
    m_inputSink = sink;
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
