#pragma once
// View > Magnifier: a square lens over the canvas that follows the pointer
// and shows the page around it at twice its real size, made from the full
// picture (which the decoders make, LensPictures), so that small lettering
// can be read in fit mode. In every fit, zoom and turn, and over either page
// of a spread, it shows the page under the pointer, turned as the view is.
// Until the picture comes the lens stands there empty, and is filled as it
// comes. The lens is a child window of the canvas, so the canvas paints as
// it always does.

#include <functional>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

class CanvasWnd;
class LensPictures;

class Magnifier : public wxWindow
{
public:
    static const int kSize = 300;
    static const int kZoom = 2;

    // Gives pictures the full picture of a page on show, turned as the view
    // is (LensPictures::Use or Order): part 0 the page (a spread's earlier
    // one), 1 a spread's later one.
    using PictureSource = std::function<void(int part)>;

    Magnifier(CanvasWnd* canvas, LensPictures* pictures, PictureSource source);
    ~Magnifier() override;

    // The lens's pixels: the picture around centre (in picture pixels), each
    // pixel kZoom x kZoom; what lies outside the picture is the background.
    static wxImage MakeLens(const wxImage& picture, const wxPoint& centre, const wxColour& background);
    // Draws a piece of the picture, its top left at `at` (picture pixels),
    // into a lens made around centre.
    static void DrawPiece(wxImage& lens, const wxImage& piece, const wxPoint& at, const wxPoint& centre);
    // The page under a canvas point (its part, as PictureSource has it) and
    // where in it, as fractions of its width and height; false when the
    // canvas shows no page there.
    bool PagePoint(const wxPoint& canvasPoint, int* part, double* fx, double* fy) const;

    // Puts the lens over a canvas point; hidden when no picture is there.
    void Track(const wxPoint& canvasPoint);
    const wxImage& GetLens() const { return lens; }
    // The lens waits for pixels of the picture.
    bool IsWaiting() const { return waiting; }
    // Pictures came: the lens is made again where it stands.
    void PicturesCame();
    // The keys stay with the canvas.
    bool AcceptsFocus() const override { return false; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnCanvasMotion(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    // The pictures are asked for again when the canvas took other pictures
    // (the same ones stay); true when it did.
    bool TakePicture();
    void Follow(const wxPoint& canvasPoint);

    CanvasWnd* canvas;
    LensPictures* pictures;
    PictureSource source;
    // The part's picture was asked of source since the canvas took pictures.
    bool asked[2] = {false, false};
    bool waiting = false;
    unsigned serial;
    wxPoint pointer;
    wxImage lens;
    wxBitmap bitmap;
};
