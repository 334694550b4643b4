#pragma once
// View > Magnifier: a square lens over the canvas that follows the pointer
// and shows the page around it at twice its real size, made from the full
// picture (which the frame has a decoder make), so that small lettering can
// be read in fit mode. In every fit, zoom and turn, and over either page of
// a spread, it shows the page under the pointer, turned as the view is. The
// lens is a child window of the canvas, so the canvas paints as it always
// does.

#include <functional>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

class CanvasWnd;

class Magnifier : public wxWindow
{
public:
    static const int kSize = 300;
    static const int kZoom = 2;

    // The full picture of a page on show, turned as the view is: part 0 the
    // page (a spread's earlier one), 1 a spread's later one. An invalid image
    // when there is none.
    using PictureSource = std::function<wxImage(int part)>;

    Magnifier(CanvasWnd* canvas, PictureSource source);
    ~Magnifier() override;

    // The lens's pixels: the picture around centre (in picture pixels), each
    // pixel kZoom x kZoom; what lies outside the picture is the background.
    static wxImage MakeLens(const wxImage& picture, const wxPoint& centre, const wxColour& background);
    // The page under a canvas point (its part, as PictureSource has it) and
    // where in it, as fractions of its width and height; false when the
    // canvas shows no page there.
    bool PagePoint(const wxPoint& canvasPoint, int* part, double* fx, double* fy) const;

    // Puts the lens over a canvas point; hidden when no picture is there.
    void Track(const wxPoint& canvasPoint);
    const wxImage& GetLens() const { return lens; }
    // The keys stay with the canvas.
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCanvasMotion(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    // Forgets the full pictures when the canvas took other pictures; true
    // when it did.
    bool TakePicture();
    // The full picture of a part, made when first needed.
    const wxImage& Picture(int part);
    void Follow(const wxPoint& canvasPoint);

    CanvasWnd* canvas;
    PictureSource source;
    wxImage pictures[2];
    bool taken[2] = {false, false};
    unsigned serial;
    wxPoint pointer;
    wxImage lens;
    wxBitmap bitmap;
};
