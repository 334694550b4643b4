#include "CanvasWnd.h"

#include <wx/dcclient.h>

#include "BondAssert.h"
#include "MainFrame.h"
#include "PageCache.h"

namespace
{
// Menu accelerators that never reach the menu while the canvas has the focus
// on GTK: the scrolled window takes Home and End for itself, and the input
// method takes plain digits. The canvas runs their commands itself.
struct MenuKey
{
    int key;
    int command;
};
const MenuKey kMenuKeys[] = {
    {WXK_HOME, ID_FIRST_PAGE},
    {WXK_END, ID_LAST_PAGE},
    {'0', ID_FIT_SIZE},
    {'1', ID_REAL_SIZE},
};
} // namespace

wxBEGIN_EVENT_TABLE(CanvasWnd, wxScrolledWindow)
    EVT_PAINT(CanvasWnd::OnPaint)
    EVT_KEY_DOWN(CanvasWnd::OnKeyDown)
    EVT_SIZE(CanvasWnd::OnSize)
    EVT_MOUSEWHEEL(CanvasWnd::OnMouseWheel)
wxEND_EVENT_TABLE()

CanvasWnd::CanvasWnd(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxScrolledWindow(parent, id, position, size, wxSUNKEN_BORDER, wxPanelNameStr),
      mainFrame(nullptr),
      fit2Window(1),
      lastSize(0, 0),
      fitArea(0, 0),
      pictureSerial(0)
{
}

void CanvasWnd::SetParent(MainFrame* frame)
{
    mainFrame = frame;
}

// An invalid bitmap counts as 0 x 0 rather than tripping the toolkit's checks.
wxSize CanvasWnd::PictureSize() const
{
    return bitmap.IsOk() ? bitmap.GetSize() : wxSize(0, 0);
}

bool CanvasWnd::ProcessImage()
{
    const wxSize picture = PictureSize();
    if (fit2Window == 0) {
        SetScrollbars(30, 30, (picture.x + 29) / 30, (picture.y + 29) / 30, 0, 0, true);
        return true;
    }
    // The area inside the border: scroll bars left over from real size are
    // about to go, and the fitted copy must fill the area they leave.
    const wxSize client = FitArea();
    if (picture.x <= 0 || picture.y <= 0 || !FitPicture(image, client, fitImage, fitBitmap)) {
        DIAG_ASSERT();
        fitArea = wxSize(0, 0);
        return false;
    }
    fitArea = client;
    // The fitted copy never exceeds the client area, so nothing scrolls.
    SetScrollbars(1, 1, fitImage.GetWidth(), fitImage.GetHeight(), 0, 0, true);
    return true;
}

void CanvasWnd::SetFit2Window(int fit)
{
    fit2Window = fit;
    ProcessImage();
    Refresh(true);
}

bool CanvasWnd::LoadImage(unsigned char* bytes, int size)
{
    // image must keep matching bitmap so that a later size change or mode
    // switch rebuilds the fitted copy from the picture on show: a picture
    // that does not decode changes neither.
    if (!DecodePicture(bytes, size, image, bitmap))
        return false;
    ++pictureSerial;
    const bool result = ProcessImage();
    Refresh(true);
    Update();
    return result;
}

bool CanvasWnd::ShowPrepared(const PreparedPicture& picture)
{
    image = picture.image;
    bitmap = picture.bitmap;
    ++pictureSerial;
    bool result;
    if (fit2Window != 0 && picture.fitted && picture.fitArea == FitArea()) {
        // What ProcessImage would make for this area.
        fitImage = picture.fitImage;
        fitBitmap = picture.fitBitmap;
        fitArea = picture.fitArea;
        SetScrollbars(1, 1, fitImage.GetWidth(), fitImage.GetHeight(), 0, 0, true);
        result = true;
    } else {
        result = ProcessImage();
    }
    Refresh(true);
    Update();
    return result;
}

bool CanvasWnd::GetShownPicture(PreparedPicture& out) const
{
    if (!bitmap.IsOk())
        return false;
    out.image = image;
    out.bitmap = bitmap;
    out.fitted = fit2Window != 0 && fitArea != wxSize(0, 0) && fitBitmap.IsOk();
    if (out.fitted) {
        out.fitArea = fitArea;
        out.fitImage = fitImage;
        out.fitBitmap = fitBitmap;
    }
    return true;
}

bool CanvasWnd::GetFitOrigin(wxPoint* at) const
{
    const int w = fitImage.IsOk() ? fitImage.GetWidth() : 0;
    const int h = fitImage.IsOk() ? fitImage.GetHeight() : 0;
    const int W = lastSize.x;
    const int H = lastSize.y;
    if (H == 0 || h == 0)
        return false;
    if (static_cast<double>(W) / H > static_cast<double>(w) / h)
        *at = wxPoint((W - w) / 2, 0);
    else
        *at = wxPoint(0, (H - h) / 2);
    return true;
}

void CanvasWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (!bitmap.IsOk())
        return;
    if (fit2Window != 0 && fitBitmap.IsOk()) {
        wxPoint at;
        if (GetFitOrigin(&at))
            dc.DrawBitmap(fitBitmap, at, false);
        return;
    }
    dc.DrawBitmap(bitmap, 0, 0, false);
}

void CanvasWnd::OnSize(wxSizeEvent& event)
{
    // Pages prepared ahead were fitted to the old size.
    if (mainFrame && event.GetSize() != lastSize)
        mainFrame->DropPreparedPages();
    lastSize = event.GetSize();
    if (bitmap.IsOk()) {
        ProcessImage();
        Refresh(true);
    }
}

void CanvasWnd::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    // In real size the arrows scroll the picture instead of paging.
    if ((key == WXK_UP || key == WXK_DOWN) && fit2Window == 0) {
        event.Skip();
        return;
    }
    if (!mainFrame) {
        event.Skip();
        return;
    }
    if (event.GetModifiers() == wxMOD_NONE) {
        for (const MenuKey& menuKey : kMenuKeys) {
            if (menuKey.key == key) {
                wxCommandEvent command(wxEVT_MENU, menuKey.command);
                command.SetEventObject(this);
                mainFrame->GetEventHandler()->ProcessEvent(command);
                return;
            }
        }
    }
    mainFrame->OnKeyDown(event);
}

void CanvasWnd::OnMouseWheel(wxMouseEvent& event)
{
    if (mainFrame)
        mainFrame->OnMouseWheel(event);
}
