#pragma once
// View > Magnifier: a square lens over the canvas that follows the pointer
// and shows the page around it at twice its real size, made from the full
// picture (which the frame has a decoder make), so that small lettering can
// be read in fit mode. The lens is a child window of the canvas, so the
// canvas paints as it always does.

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

    // The full picture of the page on show; an invalid image when there is
    // none.
    using PictureSource = std::function<wxImage()>;

    Magnifier(CanvasWnd* canvas, PictureSource source);
    ~Magnifier() override;

    // The lens's pixels: the picture around centre (in picture pixels), each
    // pixel kZoom x kZoom; what lies outside the picture is the background.
    static wxImage MakeLens(const wxImage& picture, const wxPoint& centre, const wxColour& background);
    // The picture pixel under a canvas point, or false when the canvas shows
    // no picture there.
    bool PicturePoint(const wxPoint& canvasPoint, wxPoint* at) const;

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
    // Takes the full picture again when the canvas took another picture;
    // true when it did.
    bool TakePicture();
    void Follow(const wxPoint& canvasPoint);

    CanvasWnd* canvas;
    PictureSource source;
    wxImage picture;
    unsigned serial;
    wxPoint pointer;
    wxImage lens;
    wxBitmap bitmap;
};
