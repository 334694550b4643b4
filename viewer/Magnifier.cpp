#include "Magnifier.h"

#include <cstring>

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "CanvasWnd.h"

Magnifier::Magnifier(CanvasWnd* owner, PictureSource pictureSource)
    : wxWindow(owner, wxID_ANY, wxDefaultPosition, wxSize(kSize, kSize), wxBORDER_SIMPLE),
      canvas(owner),
      source(std::move(pictureSource)),
      serial(owner->GetPictureSerial() - 1)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Hide();
    Bind(wxEVT_PAINT, &Magnifier::OnPaint, this);
    // The lens lies under the pointer, so it gets the motion the canvas would.
    Bind(wxEVT_MOTION, &Magnifier::OnMotion, this);
    canvas->Bind(wxEVT_MOTION, &Magnifier::OnCanvasMotion, this);
    canvas->Bind(wxEVT_IDLE, &Magnifier::OnIdle, this);
}

Magnifier::~Magnifier()
{
    canvas->Unbind(wxEVT_MOTION, &Magnifier::OnCanvasMotion, this);
    canvas->Unbind(wxEVT_IDLE, &Magnifier::OnIdle, this);
}

wxImage Magnifier::MakeLens(const wxImage& source, const wxPoint& centre, const wxColour& background)
{
    wxImage out(kSize, kSize, false);
    unsigned char* to = out.GetData();
    const unsigned char fill[3] = {background.Red(), background.Green(), background.Blue()};
    const int width = source.IsOk() ? source.GetWidth() : 0;
    const int height = source.IsOk() ? source.GetHeight() : 0;
    const unsigned char* from = source.IsOk() ? source.GetData() : nullptr;
    const int left = centre.x - kSize / kZoom / 2;
    const int top = centre.y - kSize / kZoom / 2;
    for (int y = 0; y < kSize; ++y) {
        const int sy = top + y / kZoom;
        for (int x = 0; x < kSize; ++x, to += 3) {
            const int sx = left + x / kZoom;
            const unsigned char* pixel =
                sx >= 0 && sy >= 0 && sx < width && sy < height ? from + (size_t(sy) * width + sx) * 3 : fill;
            std::memcpy(to, pixel, 3);
        }
    }
    return out;
}

bool Magnifier::PagePoint(const wxPoint& canvasPoint, int* part, double* fx, double* fy) const
{
    wxRect rects[2];
    if (!canvas->GetPageRects(&rects[0], &rects[1]))
        return false;
    // The canvas draws in device pixels (more than the window's on a scaled
    // desktop) over its scrolled area; the pointer comes in window pixels.
    const double scale = canvas->GetContentScaleFactor();
    const wxPoint logical = canvas->CalcUnscrolledPosition(canvasPoint);
    const double x = logical.x * scale;
    const double y = logical.y * scale;
    for (int i = 0; i < 2; ++i) {
        const wxRect& rect = rects[i];
        if (rect.IsEmpty() || x < rect.x || y < rect.y || x >= rect.x + rect.width || y >= rect.y + rect.height)
            continue;
        *part = i;
        *fx = (x - rect.x) / rect.width;
        *fy = (y - rect.y) / rect.height;
        return true;
    }
    return false;
}

bool Magnifier::TakePicture()
{
    if (serial == canvas->GetPictureSerial())
        return false;
    serial = canvas->GetPictureSerial();
    for (int i = 0; i < 2; ++i) {
        pictures[i] = wxImage();
        taken[i] = false;
    }
    return true;
}

const wxImage& Magnifier::Picture(int part)
{
    if (!taken[part]) {
        taken[part] = true;
        pictures[part] = source(part);
    }
    return pictures[part];
}

void Magnifier::Track(const wxPoint& canvasPoint)
{
    TakePicture();
    Follow(canvasPoint);
}

void Magnifier::Follow(const wxPoint& canvasPoint)
{
    pointer = canvasPoint;
    int part = 0;
    double fx = 0;
    double fy = 0;
    if (!PagePoint(canvasPoint, &part, &fx, &fy) || !Picture(part).IsOk()) {
        Hide();
        return;
    }
    const wxImage& picture = Picture(part);
    const wxPoint at(int(fx * picture.GetWidth()), int(fy * picture.GetHeight()));
    lens = MakeLens(picture, at, wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE));
    bitmap = wxBitmap(lens);
    Move(canvasPoint.x - kSize / 2, canvasPoint.y - kSize / 2);
    Show();
    wxWindow::Refresh(false);
}

void Magnifier::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, false);
}

void Magnifier::OnMotion(wxMouseEvent& event)
{
    Track(GetPosition() + event.GetPosition());
}

void Magnifier::OnCanvasMotion(wxMouseEvent& event)
{
    event.Skip();
    Track(event.GetPosition());
}

// A page turned by a key: the lens shows the new page where it stands.
void Magnifier::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (TakePicture())
        Follow(pointer);
}
