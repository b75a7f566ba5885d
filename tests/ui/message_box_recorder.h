// Records every message box instead of showing it, answering OK: a test that
// opens a window whose drive list may say that reading disks needs root (the
// drive tree shows its own box) does not wait for a user.
#pragma once

#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

class MessageBoxRecorder : public wxModalDialogHook {
public:
    struct Box {
        std::wstring text, caption;
        long style = 0;
    };
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        if (!box)
            return wxID_NONE;
        boxes.push_back(Box{box->GetMessage().ToStdWstring(), box->GetCaption().ToStdWstring(),
                            box->GetMessageDialogStyle()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};
