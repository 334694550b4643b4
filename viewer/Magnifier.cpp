/*
 * Keeps a square lens centred on the pointer and filled with enlarged pixels of the page beneath
 * it. Motion on the canvas or on the lens, and a change of pictures seen in idle time, lead to
 * Follow, which finds the page part, asks source for its picture once per canvas serial, and
 * builds the image that OnPaint copies out. TakePicture has to run before Follow, or a part asked
 * for under the old pictures would not be asked for again. While pixels are still coming,
 * PicturesCame repeats the work at the remembered pointer.
 */
#include "Magnifier.h"

#include <cstring>

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "CanvasWnd.h"
#include "LensPictures.h"

// The serial starts one off the canvas's, so the first TakePicture sees a change; at 0 the
// unsigned value wraps and still differs.
Magnifier::Magnifier(CanvasWnd* owner, LensPictures* lensPictures, PictureSource pictureSource)
    : wxWindow(owner, wxID_ANY, wxDefaultPosition, wxSize(kSize, kSize), wxBORDER_SIMPLE),
      canvas(owner),
      pictures(lensPictures),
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
    // These two sit in the canvas's handler table, not in the lens's own.
    canvas->Unbind(wxEVT_MOTION, &Magnifier::OnCanvasMotion, this);
    canvas->Unbind(wxEVT_IDLE, &Magnifier::OnIdle, this);
}

wxImage Magnifier::MakeLens(const wxImage& source, const wxPoint& centre, const wxColour& background)
{
    wxImage out(kSize, kSize, false);
    out.SetRGB(wxRect(0, 0, kSize, kSize), background.Red(), background.Green(), background.Blue());
    if (source.IsOk())
        DrawPiece(out, source, wxPoint(0, 0), centre);
    return out;
}

// Looks up a piece pixel for each lens pixel; those outside the piece keep what the lens had, so
// several pieces can fill one lens. With centre.x 100 and at.x 40, left is 100 - 75 - 40 = -15:
// columns 0 to 29 are passed over and column 30 takes the piece's column 0.
void Magnifier::DrawPiece(wxImage& lens, const wxImage& piece, const wxPoint& at, const wxPoint& centre)
{
    const int width = piece.GetWidth();
    const int height = piece.GetHeight();
    const unsigned char* from = piece.GetData();
    unsigned char* to = lens.GetData();
    // The piece's pixel under the lens's top left.
    const int left = centre.x - kSize / kZoom / 2 - at.x;
    const int top = centre.y - kSize / kZoom / 2 - at.y;
    for (int y = 0; y < kSize; ++y) {
        const int sy = top + y / kZoom;
        if (sy < 0 || sy >= height)
            continue;
        for (int x = 0; x < kSize; ++x) {
            const int sx = left + x / kZoom;
            if (sx >= 0 && sx < width)
                std::memcpy(to + (size_t(y) * kSize + x) * 3, from + (size_t(sy) * width + sx) * 3, 3);
        }
    }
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
        // An empty rect is a part not on show; passing it over also keeps its width out of the
        // divisions below.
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
    asked[0] = asked[1] = false;
    return true;
}

void Magnifier::Track(const wxPoint& canvasPoint)
{
    TakePicture();
    Follow(canvasPoint);
}

void Magnifier::PicturesCame()
{
    Follow(pointer);
}

void Magnifier::Follow(const wxPoint& canvasPoint)
{
    pointer = canvasPoint;
    waiting = false;
    int part = 0;
    double fx = 0;
    double fy = 0;
    if (!PagePoint(canvasPoint, &part, &fx, &fy)) {
        Hide();
        return;
    }
    // Marked before the call, so a source that leads straight back here does not ask twice.
    if (!asked[part]) {
        asked[part] = true;
        source(part);
    }
    const LensPictures::State state = pictures->StateOf(part);
    if (state == LensPictures::State::None || state == LensPictures::State::Failed) {
        Hide();
        return;
    }
    const wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE);
    lens = MakeLens(wxImage(), wxPoint(), background);
    if (state == LensPictures::State::Coming) {
        waiting = true;
    } else {
        const wxSize size = pictures->SizeOf(part);
        // For fx 0.5 and a width of 2000, at.x is 1000 and the area runs 150 pixels from 925.
        const wxPoint at(int(fx * size.x), int(fy * size.y));
        const wxRect area(at.x - kSize / kZoom / 2, at.y - kSize / kZoom / 2, kSize / kZoom, kSize / kZoom);
        waiting = !pictures->Draw(part, area, [this, at](const wxImage& piece, const wxPoint& where) {
            DrawPiece(lens, piece, where, at);
        });
    }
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
    // The event counts from the lens's corner; adding the lens's position gives a canvas point.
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
