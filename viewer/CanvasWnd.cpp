#include "CanvasWnd.h"

#include <wx/dcclient.h>

#include <cmath>

#include "BondAssert.h"

wxBEGIN_EVENT_TABLE(CanvasWnd, wxScrolledWindow)
    EVT_PAINT(CanvasWnd::OnPaint)
    EVT_KEY_DOWN(CanvasWnd::OnKeyDown)
    EVT_SIZE(CanvasWnd::OnSize)
    EVT_MOUSEWHEEL(CanvasWnd::OnMouseWheel)
wxEND_EVENT_TABLE()

CanvasWnd::CanvasWnd(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxScrolledWindow(parent, id, position, size, wxSUNKEN_BORDER, wxPanelNameStr),
      host(nullptr),
      fit2Window(1),
      smoothShrink(false),
      lastSize(0, 0),
      fitArea(0, 0),
      pictureSerial(0),
      painted(false),
      pictureSize(0, 0)
{
}

wxSize CanvasWnd::ToDevice(const wxSize& logical) const
{
    const double scale = GetContentScaleFactor();
    return wxSize(int(std::lround(logical.x * scale)), int(std::lround(logical.y * scale)));
}

// Scroll units of `step` window pixels that cover `device` pixels.
int CanvasWnd::ScrollUnits(int device, int step) const
{
    return int(std::ceil(ToLogical(device) / step));
}

PageKey CanvasWnd::Key() const
{
    PageKey key;
    key.fit = fit2Window;
    key.area = fit2Window != 0 ? FitArea() : wxSize(0, 0);
    key.smooth = fit2Window != 0 && smoothShrink;
    return key;
}

bool CanvasWnd::ProcessImage()
{
    if (fit2Window == 0) {
        if (bitmap.IsNull())
            MakeAgain();
        SetScrollbars(30, 30, ScrollUnits(pictureSize.x, 30), ScrollUnits(pictureSize.y, 30), 0, 0, true);
        return true;
    }
    // The area inside the border: scroll bars left over from real size are
    // about to go, and the fitted copy must fill the area they leave.
    const wxSize client = FitArea();
    if (pictureSize.x <= 0 || pictureSize.y <= 0 || client.x <= 0 || client.y <= 0) {
        DIAG_ASSERT();
        fitArea = wxSize(0, 0);
        return false;
    }
    if (fitArea != client || fitBitmap.IsNull())
        MakeAgain();
    if (fitArea != client || fitBitmap.IsNull())
        return false;
    // The fitted copy never exceeds the client area, so nothing scrolls.
    SetScrollbars(1, 1, ScrollUnits(fitImage.GetWidth(), 1), ScrollUnits(fitImage.GetHeight(), 1), 0, 0, true);
    return true;
}

// Makes the picture on show for the present mode and area: from its entry
// when it was loaded here, else through the frame.
void CanvasWnd::MakeAgain()
{
    if (pictureBytes.empty()) {
        if (host)
            host->PictureNeeded();
        return;
    }
    if (!host) {
        DIAG_ASSERT();
        return;
    }
    const PageKey key = Key();
    SDecodeAnswer answer;
    PagePicture picture;
    if (!host->Decoders().DecodeNow(DecodeOrderFor(pictureBytes.data(), pictureBytes.size(), key),
                                                         answer) ||
        !MakePagePicture(answer, key, picture)) {
        DIAG_ASSERT();
        return;
    }
    Take(picture);
}

void CanvasWnd::SetFit2Window(int fit)
{
    fit2Window = fit;
    ProcessImage();
    // The frame makes its pages for the mode now on, also when the picture on
    // show had what this mode needs: a picture still coming for the mode
    // before must not be shown.
    if (host && pictureBytes.empty())
        host->PictureNeeded();
    Refresh(true);
}

void CanvasWnd::SetSmoothShrink(bool on)
{
    if (smoothShrink == on)
        return;
    smoothShrink = on;
    // The copy on show stays until the new one comes.
    if (fit2Window != 0 && (fitImage.IsOk() || !pictureBytes.empty()))
        MakeAgain();
    Refresh(true);
}

bool CanvasWnd::LoadImage(unsigned char* bytes, int size, wxString* why)
{
    if (!host || size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    // The picture on show stays as it was unless the new one comes whole.
    const PageKey key = Key();
    SDecodeAnswer answer;
    PagePicture picture;
    const bool decoded = host->Decoders().DecodeNow(DecodeOrderFor(bytes, size_t(size), key), answer);
    if (why)
        *why = answer.message;
    if (!decoded || !MakePagePicture(answer, key, picture))
        return false;
    pictureBytes.assign(bytes, bytes + size);
    Take(picture);
    ++pictureSerial;
    Refresh(true);
    Update();
    return fit2Window == 0 || picture.fitted;
}

void CanvasWnd::ShowPicture(const PagePicture& picture)
{
    pictureBytes.clear();
    Take(picture);
    ++pictureSerial;
    Refresh(true);
    Update();
}

void CanvasWnd::Take(const PagePicture& given)
{
    // Pictures made ahead come with their bitmaps; the others get them here.
    PagePicture picture = given;
    picture.MakeBitmaps();
    pictureSize = picture.size;
    image = picture.image;
    bitmap = picture.bitmap;
    if (fit2Window == 0) {
        fitImage = wxImage();
        fitBitmap = wxGraphicsBitmap();
        fitArea = wxSize(0, 0);
        SetScrollbars(30, 30, ScrollUnits(pictureSize.x, 30), ScrollUnits(pictureSize.y, 30), 0, 0, true);
    } else if (picture.fitted) {
        fitImage = picture.fitImage;
        fitBitmap = picture.fitBitmap;
        fitArea = picture.fitArea;
        SetScrollbars(1, 1, ScrollUnits(fitImage.GetWidth(), 1), ScrollUnits(fitImage.GetHeight(), 1), 0, 0, true);
    } else {
        DIAG_ASSERT();
    }
}

bool CanvasWnd::GetFitOrigin(wxPoint* at) const
{
    const int w = fitImage.IsOk() ? fitImage.GetWidth() : 0;
    const int h = fitImage.IsOk() ? fitImage.GetHeight() : 0;
    const wxSize area = ToDevice(lastSize);
    const int W = area.x;
    const int H = area.y;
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
    if (!painted) {
        painted = true;
        if (host)
            CallAfter([this] { host->PictureNeeded(); });
    }
    // The bitmaps are in the drawing surface's own form: painting copies them.
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) {
        DIAG_ASSERT();
        return;
    }
    const bool drawFit = !fitBitmap.IsNull() && (fit2Window != 0 || bitmap.IsNull());
    if (drawFit) {
        // In real size the fitted copy stands in until the full picture comes.
        wxPoint at;
        if (GetFitOrigin(&at))
            gc->DrawBitmap(fitBitmap, ToLogical(at.x), ToLogical(at.y), ToLogical(fitImage.GetWidth()),
                           ToLogical(fitImage.GetHeight()));
        return;
    }
    if (!bitmap.IsNull())
        gc->DrawBitmap(bitmap, 0, 0, ToLogical(image.GetWidth()), ToLogical(image.GetHeight()));
}

void CanvasWnd::OnSize(wxSizeEvent& event)
{
    lastSize = event.GetSize();
    if (pictureSize.x > 0 && pictureSize.y > 0) {
        ProcessImage();
        Refresh(true);
    } else if (host) {
        // The first page waits for the window's first real size.
        host->PictureNeeded();
    }
}

// The key table says what each key does here: at real size the arrows
// scroll, and the canvas runs menu keys itself, because on GTK some never
// reach their accelerators while it has the focus.
void CanvasWnd::OnKeyDown(wxKeyEvent& event)
{
    if (!host) {
        event.Skip();
        return;
    }
    host->RunKey(event, true);
}

void CanvasWnd::OnMouseWheel(wxMouseEvent& event)
{
    if (host)
        host->OnMouseWheel(event);
}
