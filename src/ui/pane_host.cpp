#include "ui/pane_host.h"

#include <wx/app.h>
#include <wx/window.h>

PaneHost* FindPaneHost()
{
    if (!wxTheApp || !wxThread::IsMain())
        return nullptr;
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top || top->IsBeingDeleted())
        return nullptr;
    return dynamic_cast<PaneHost*>(top);
}
