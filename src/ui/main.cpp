#include <wx/wx.h>

// Placeholder application until the main window exists.
class FennowayApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Fennoway");
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(FennowayApp);
