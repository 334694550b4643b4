#include "CanvasWnd.h"

#include <wx/dcclient.h>

#include <algorithm>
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
      pictureSize(0, 0),
      rightToLeft(false),
      hasSecond(false),
      secondSize(0, 0)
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
        SetGeometry();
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
    SetGeometry();
    return true;
}

wxSize CanvasWnd::ShownSize() const
{
    if (fit2Window == 0)
        return hasSecond ? wxSize(pictureSize.x + secondSize.x, std::max(pictureSize.y, secondSize.y)) : pictureSize;
    const wxSize first = fitImage.IsOk() ? fitImage.GetSize() : wxSize(0, 0);
    if (!hasSecond || !secondFitImage.IsOk())
        return first;
    return wxSize(first.x + secondFitImage.GetWidth(), std::max(first.y, secondFitImage.GetHeight()));
}

// Real size scrolls by 30 window pixels; the fitted copy never exceeds the
// client area, so nothing scrolls.
void CanvasWnd::SetGeometry()
{
    const wxSize shown = ShownSize();
    const int step = fit2Window == 0 ? 30 : 1;
    SetScrollbars(step, step, ScrollUnits(shown.x, step), ScrollUnits(shown.y, step), 0, 0, true);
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
    TakeSecond(nullptr);
    Take(picture);
    ++pictureSerial;
    Refresh(true);
    Update();
    return fit2Window == 0 || picture.fitted;
}

void CanvasWnd::ShowPicture(const PagePicture& picture)
{
    pictureBytes.clear();
    TakeSecond(nullptr);
    Take(picture);
    ++pictureSerial;
    Refresh(true);
    Update();
}

void CanvasWnd::ShowSpread(const PagePicture& first, const PagePicture* second, const wxSize& area)
{
    pictureBytes.clear();
    TakeSecond(second);
    Take(first);
    // Each page was made for its part: the spread for the whole area.
    if (fit2Window != 0 && first.fitted)
        fitArea = area;
    ++pictureSerial;
    Refresh(true);
    Update();
}

void CanvasWnd::SetRightToLeft(bool on)
{
    rightToLeft = on;
    Refresh(true);
}

void CanvasWnd::TakeSecond(const PagePicture* given)
{
    hasSecond = given != nullptr;
    PagePicture picture = given ? *given : PagePicture();
    picture.MakeBitmaps();
    secondSize = picture.size;
    secondImage = picture.image;
    secondBitmap = picture.bitmap;
    secondFitImage = picture.fitImage;
    secondFitBitmap = picture.fitBitmap;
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
        SetGeometry();
    } else if (picture.fitted) {
        fitImage = picture.fitImage;
        fitBitmap = picture.fitBitmap;
        fitArea = picture.fitArea;
        SetGeometry();
    } else {
        DIAG_ASSERT();
    }
}

bool CanvasWnd::GetFitOrigin(wxPoint* at) const
{
    const wxSize shown = fitImage.IsOk() ? ShownSize() : wxSize(0, 0);
    const int w = shown.x;
    const int h = shown.y;
    const wxSize area = ToDevice(lastSize);
    const int W = area.x;
    const int H = area.y;
    if (H == 0 || h == 0)
        return false;
    // Two pages may leave room on every side.
    if (hasSecond)
        *at = wxPoint((W - w) / 2, (H - h) / 2);
    else if (static_cast<double>(W) / H > static_cast<double>(w) / h)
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
    wxRect rects[2];
    if (!GetPageRects(&rects[0], &rects[1]))
        return;
    const wxGraphicsBitmap* bitmaps[2] = {drawFit ? &fitBitmap : &bitmap, drawFit ? &secondFitBitmap : &secondBitmap};
    for (int i = 0; i < 2; ++i) {
        if (bitmaps[i]->IsNull() || rects[i].IsEmpty())
            continue;
        gc->DrawBitmap(*bitmaps[i], ToLogical(rects[i].x), ToLogical(rects[i].y), ToLogical(rects[i].width),
                       ToLogical(rects[i].height));
    }
}

bool CanvasWnd::GetPageRects(wxRect* earlier, wxRect* later) const
{
    const bool drawFit = !fitBitmap.IsNull() && (fit2Window != 0 || bitmap.IsNull());
    wxPoint at(0, 0);
    // In real size the fitted copy stands in until the full picture comes.
    if (drawFit && !GetFitOrigin(&at))
        return false;
    if (!drawFit && bitmap.IsNull())
        return false;
    const auto sizeOf = [](const wxImage& picture) { return picture.IsOk() ? picture.GetSize() : wxSize(0, 0); };
    const wxSize sizes[2] = {sizeOf(drawFit ? fitImage : image),
                             !hasSecond ? wxSize(0, 0) : sizeOf(drawFit ? secondFitImage : secondImage)};
    // Side by side, the later page on the left right to left.
    const int left = hasSecond && rightToLeft ? 1 : 0;
    wxRect rects[2];
    rects[left] = wxRect(at, sizes[left]);
    rects[1 - left] = wxRect(wxPoint(at.x + sizes[left].x, at.y), sizes[1 - left]);
    *earlier = rects[0];
    *later = rects[1];
    return true;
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
