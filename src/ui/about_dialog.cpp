#include "ui/about_dialog.h"

#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "engine/globals.h"
#include "engine/utilities.h"
#include "ui/app.h"
#include "ui/model/version_info.h"
#include "ui/ui_strings.h"

namespace {

// The product's banner: its mark on a blue band with the name beside it.
wxBitmap AboutPicture(wxWindow* window)
{
    // The banner's size follows the window's DPI. The mark and the title are each centred on its
    // height.
    const wxSize size = window->FromDIP(wxSize(500, 196));
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(0x1F, 0x5F, 0xA8)));
    dc.Clear();
    const wxBitmap mark(ProductIcon());
    // The icon ProductIcon draws at 32×32 is scaled to 96×96. At a banner height of 196, the
    // mark's top sits at (196 - 96) / 2 = 50.
    const wxImage large = mark.ConvertToImage().Scale(96, 96, wxIMAGE_QUALITY_NORMAL);
    dc.DrawBitmap(wxBitmap(large), 40, (size.GetHeight() - 96) / 2);
    wxFont font = window->GetFont();
    // The title uses the window's own font at three times its point size, in bold.
    font.SetPointSize(font.GetPointSize() * 3);
    font.MakeBold();
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    const wxString name = LoadResString(AFX_IDS_APP_TITLE);
    const wxSize text = dc.GetTextExtent(name);
    dc.DrawText(name, 160, (size.GetHeight() - text.GetHeight()) / 2);
    // The bitmap is taken out of the DC before it is returned, so the drawing is complete in it
    // and the DC no longer holds it.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, LoadResString(IDS_RIBBON_ABOUT), wxDefaultPosition, wxDefaultSize,
               wxBORDER_RAISED)
{
    // Every control is created with the dialog as its parent, which destroys them with it.
    auto* picture = new wxStaticBitmap(this, wxID_ANY, AboutPicture(this));
    // The tooltip shows the host, not the whole URL. wxHL_CONTEXTMENU adds the control's menu for
    // copying the link.
    m_linkWeb = new wxHyperlinkCtrl(this, 6012, LoadResString(IDS_ABOUT_WEB_LINK), LoadResString(IDS_ABOUT_WEB_URL),
                                    wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_RIGHT | wxHL_CONTEXTMENU);
    m_linkWeb->SetToolTip(LoadResString(IDS_ABOUT_WEB_HOST));
    m_linkMail = new wxHyperlinkCtrl(this, 6015, LoadResString(IDS_ABOUT_MAIL_LINK),
                                     LoadResString(IDS_ABOUT_MAIL_URL), wxDefaultPosition, wxDefaultSize,
                                     wxHL_ALIGN_RIGHT | wxHL_CONTEXTMENU);
    m_linkMail->SetToolTip(LoadResString(IDS_ABOUT_MAIL_ADDRESS));
    // g_strProductVersion is filled by CApp::InitInstance from the product's version.
    m_lblVersion = new wxStaticText(this, 6013, LoadResString(IDS_ABOUT_VERSION) + g_strProductVersion,
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
    m_lblCopyright = new wxStaticText(this, 6014, GetLegalCopyright(), wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_RIGHT);
    m_btnOK = new wxButton(this, wxID_OK, LoadResString(IDS_BUTTON_OK));
    m_btnOK->SetDefault();

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(picture, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->Add(m_linkWeb, 0, wxALIGN_RIGHT | wxRIGHT | wxTOP, 21);
    sizer->Add(m_linkMail, 0, wxALIGN_RIGHT | wxRIGHT, 21);
    sizer->Add(m_lblVersion, 0, wxALIGN_RIGHT | wxRIGHT | wxTOP, 21);
    sizer->Add(m_lblCopyright, 0, wxALIGN_RIGHT | wxRIGHT | wxTOP, 21);
    sizer->Add(m_btnOK, 0, wxALIGN_RIGHT | wxALL, 21);
    // The dialog takes the size its contents need.
    SetSizerAndFit(sizer);
    // Escape closes the box with wxID_OK, the one button it has.
    SetEscapeId(wxID_OK);
    // OK takes the keys first: Enter closes the box, as in any other (the
    // first link would take them otherwise, and Enter would open a browser).
    m_btnOK->SetFocus();
    CentreOnParent();
}
