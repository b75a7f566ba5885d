#include "ui/pane_host.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/window.h>

#include "engine/volume_manager.h"

void PaneHost::ScanSelectedDrive()
{
    StartScan();
    // The window may be closing, or gone, after the modal scan.
    if (FindPaneHost() != this || IsClosing())
        return;
    if (SendWindowMessage(GetFrameHwnd(), WM_CALL_CHECK_STOP, 0, 0) != 0)
        ReleaseVolumeManager();  // stopped, or refused by the drive check: the partial scan goes
    else if (HasScanError())
        ShowScanError();
    else
        ShowDeletedFilesView(TRUE, FALSE);
}

PaneHost* FindPaneHost()
{
    if (!wxTheApp || !wxThread::IsMain())
        return nullptr;
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top || top->IsBeingDeleted())
        return nullptr;
    return dynamic_cast<PaneHost*>(top);
}

PaneHost* HostOfShownPane(wxShowEvent& event)
{
    event.Skip();
    return event.IsShown() ? FindPaneHost() : nullptr;
}
