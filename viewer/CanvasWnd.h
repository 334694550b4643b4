#pragma once
// The scrolled view that fills the main window. It holds the picture of the
// current entry as its mode needs it (the copy scaled to fit the window, or
// the full picture at real size), paints it, and passes keys and the wheel on
// to the main window for paging.
//
// Pictures are decoded and scaled by the decoder processes, never here, and
// come made for the present mode and area: in fit mode only the fitted copy,
// at real size the full picture. When the mode or the area changes, a picture
// loaded here (LoadImage, which waits for the decoders) is made again from
// its entry, which the canvas keeps; for one that came from the frame's
// turns (ShowPicture), the canvas asks the frame.

#include <vector>

#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

#include "CanvasHost.h"
#include "PagePicture.h"
#include "TiledPage.h"

class CanvasWnd : public wxScrolledWindow
{
public:
    CanvasWnd(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size);

    // Names the window that gets the forwarded keys and wheel events; the
    // window hierarchy is not touched.
    void SetHost(CanvasHost* host) { this->host = host; }

    // Rebuilds the fitted copy (fit mode) or the scroll geometry (real size).
    bool ProcessImage();
    // 1: fit to window, 0: real size.
    void SetFit2Window(int fit);
    // Fits the page's width (VIEW_FIT_WIDTH) or height (VIEW_FIT_HEIGHT) to
    // the window; the page scrolls along the other side.
    void SetViewFit(EViewFit fit);
    // Scales the view by 1.25 per step (negative: down) from the scale it
    // has now, within 5 % to 1600 %, keeping the point under pointer (window
    // pixels; null: the window's centre) where it is. False when the scale
    // stays as it was.
    bool ZoomBy(int steps, const wxPoint* pointer);
    // Every page turned clockwise by quarter turns.
    void SetTurns(int turns);
    int GetTurns() const { return turns; }
    // How the copy is sized (fit mode); VIEW_SCALE while zoomed.
    EViewFit GetViewFit() const { return viewFit; }
    // The view as it is painted now, whatever the mode: its size, where it
    // starts in the scrolled area and the scroll position, in device pixels.
    bool GetView(wxSize* view, wxPoint* origin, wxPoint* scroll) const;
    // Shown pixels per picture pixel; 0 without a picture.
    double GetScale() const;
    // The arrow keys turn pages (fit to window), rather than scroll.
    bool ArrowsPage() const { return fit2Window != 0 && viewFit == VIEW_FIT_WINDOW; }
    // Fit width or height: scrolls by most of a window towards the end
    // (direction > 0) or the start; false when the page is already there.
    bool ScrollPage(int direction);
    // Where the next page turned to is shown first in a scrolling view: its
    // end (bottom or right) or its start.
    void SetNewPageAtEnd(bool atEnd) { newPageAtEnd = atEnd; }
    // Fitted copies that shrink use the smooth filter; the copy on show is
    // made again.
    void SetSmoothShrink(bool on);
    // Pages with an embedded colour profile are converted to sRGB; the
    // picture on show is made again.
    void SetColourManaged(bool on);
    // Decodes an extracted entry and shows it; false when it did not decode,
    // in which case the picture on show stays as it was. why: the decoder's
    // message about it, if any. named: the kind the entry's name gives.
    bool LoadImage(unsigned char* bytes, int size, wxString* why = nullptr,
                   EPictureKind named = EPictureKind::None);
    // Shows a picture made by the decoders for the present mode and area;
    // in fit mode a picture without a fitted copy leaves the copy on show.
    // samePage: the page on show, made again (a scrolling view keeps its place).
    void ShowPicture(const PagePicture& picture, bool samePage = false);
    // Two pages side by side, first the earlier one (second: null for a
    // spread that shows one page), each made for its part of the view of
    // key (the window's key they were made for), shown as one picture;
    // right to left puts the later page on the left.
    void ShowSpread(const PagePicture& first, const PagePicture* second, const PageKey& key);
    void SetRightToLeft(bool on);
    bool GetRightToLeft() const { return rightToLeft; }
    bool HasSecond() const { return hasSecond; }
    // Where the earlier and the later page of a spread are drawn (the later
    // one empty without one), in device pixels; false when nothing is drawn.
    bool GetPageRects(wxRect* earlier, wxRect* later) const;
    // What the present mode and area need of a picture.
    PageKey Key() const;
    // Painted once: on screen, in the area the window manager gave it.
    bool IsPainted() const { return painted; }
    // Counts the pictures taken on, so a caller can tell whether one was.
    unsigned GetPictureSerial() const { return pictureSerial; }
    // The area the fitted copy is made for, in device pixels (twice the
    // window's size on a desktop scaled by 2): inside the border, ignoring
    // scroll bars left over from real size.
    wxSize FitArea() const { return ToDevice(GetSize() - GetWindowBorderSize()); }
    // Window sizes to device pixels and back: one picture pixel is one
    // device pixel, at real size as in fit mode.
    wxSize ToDevice(const wxSize& logical) const;
    double ToLogical(int device) const { return device / GetContentScaleFactor(); }

    // The page drawn from tiles: at real size when it is too large to hold,
    // in a view larger than the copy made for it. In a spread, each page's
    // own: the earlier page's, then the later one's.
    const TiledPage& GetTiles() const { return tiles[0]; }
    const TiledPage& GetSecondTiles() const { return tiles[1]; }
    // The decoders go before the canvas: the tiles stop using them.
    void LetGoOfDecoders();
    // The window's pixels as a paint draws them now.
    wxImage Snapshot();

    void OnPaint(wxPaintEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    // Where the fitted copy is drawn in fit mode, in device pixels; false when nothing is drawn
    // because the last size event or the fitted copy has no height. For a
    // spread: where the two pages begin, the left one first.
    bool GetFitOrigin(wxPoint* at) const;

    int GetFit2Window() const { return fit2Window; }
    // The full picture's size; 0 x 0 before the first picture.
    wxSize GetPictureSize() const { return pictureSize; }
    // The full picture and its bitmap: real size only.
    const wxImage& GetImage() const { return image; }
    const wxGraphicsBitmap& GetBitmap() const { return bitmap; }
    const wxImage& GetFitImage() const { return fitImage; }
    const wxGraphicsBitmap& GetFitBitmap() const { return fitBitmap; }
    // A spread's later page, as the first page's above.
    wxSize GetSecondSize() const { return secondSize; }
    const wxImage& GetSecondImage() const { return secondImage; }
    const wxGraphicsBitmap& GetSecondBitmap() const { return secondBitmap; }
    const wxImage& GetSecondFitImage() const { return secondFitImage; }
    const wxGraphicsBitmap& GetSecondFitBitmap() const { return secondFitBitmap; }
    wxSize GetLastSize() const { return lastSize; }

private:
    int ScrollUnits(int device, int step) const;
    void Take(const PagePicture& given, bool samePage);
    void TakeSecond(const PagePicture* given);
    // What is drawn in the present mode: the picture, or both pages side by side.
    wxSize ShownSize() const;
    // The fitted copies are drawn, rather than the full pictures.
    bool DrawsFit() const;
    // Where the pictures on show go at their own sizes, from (0, 0).
    void DrawnParts(wxRect parts[2]) const;
    void SetGeometry();
    void MakeAgain();
    void Remake();
    // Fit width, height or a scale: the page is larger than the window
    // along a side and scrolls in window pixels.
    bool Scrolls() const { return fit2Window != 0 && viewFit != VIEW_FIT_WINDOW; }
    // The picture's size (a spread's, as one picture) as the view turns it:
    // the picture on show may still be turned the way it was.
    wxSize TurnedPictureSize() const;
    // A scrolling view's size and where it starts, in device pixels.
    bool ViewSize(wxSize* view) const;
    wxPoint ViewOrigin(const wxSize& view) const;
    // Sets a scrolling view's scroll geometry, scrolled to at (device pixels).
    void PlaceView(const wxPoint& at);
    bool ScrollKey(const wxKeyEvent& event);
    // The scroll position in device pixels.
    wxPoint ScrollPosition() const;
    void Draw(wxGraphicsContext* gc);
    // page: 0 the earlier page of a spread (or the page alone), 1 the later.
    void ShowTiles(int page, const PagePicture& picture);
    double ScaleOf(const wxSize& view) const;
    // At real size, the page is drawn from tiles: it has no picture here,
    // only its size.
    bool RealSizeTiles(int page) const { return fit2Window == 0 && tiles[page].IsShowing(); }
    void PaintTiles(wxGraphicsContext* gc, int page, const wxRect& part);
    void OnTileAnswer(wxThreadEvent& event);

    wxGraphicsBitmap bitmap;
    wxImage image;
    wxGraphicsBitmap fitBitmap;
    wxImage fitImage;
    CanvasHost* host;
    int fit2Window;
    EViewFit viewFit;
    double zoom;
    int turns;
    bool newPageAtEnd;
    bool smoothShrink;
    bool colourManaged;
    wxSize lastSize;
    // What the fitted copy was made for; area (0, 0) when it is not current.
    PageKey fitKey;
    // The turns of the picture on show.
    int shownTurns;
    unsigned pictureSerial;
    bool painted;
    wxSize pictureSize;
    // The entry of a picture loaded here, to make it again for another mode
    // or area; empty for one shown from the frame's turns.
    std::vector<unsigned char> pictureBytes;
    EPictureKind pictureNamed = EPictureKind::None;
    bool rightToLeft;
    // A spread's later page.
    bool hasSecond;
    wxSize secondSize;
    wxImage secondImage;
    wxGraphicsBitmap secondBitmap;
    wxImage secondFitImage;
    wxGraphicsBitmap secondFitBitmap;
    // Each page of a spread draws its own tiles, the earlier page's first.
    TiledPage tiles[2];
    // The entries of the pages on show when they may be drawn from tiles.
    std::shared_ptr<const PageEntry> tiledEntries[2];

    wxDECLARE_EVENT_TABLE();
};
