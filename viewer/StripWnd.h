#pragma once
// View > Continuous scroll: the book's pages stacked top to bottom at the
// window's width with no gaps, as a webtoon is read, shown in place of the
// canvas. The wheel (downwards moves down), Up and Down, Page Up and Down
// and Space scroll; Home and End go to the start and the end. Every other
// key runs its command as on the canvas.
//
// The view is held by the page at its top edge and how far down that page
// it is, so that pages whose height becomes known (as they are made) move
// nothing above them. A page not made yet takes the shape of the nearest one
// known. Only the pages on screen and a screen ahead and behind are asked
// for and kept. A page that cannot be shown is a placeholder band.

#include <vector>

#include <wx/image.h>
#include <wx/window.h>

class PageViews;
class TileEngine;
class wxGraphicsContext;

class StripWnd : public wxWindow
{
public:
    // A page's copy is at most this many pixels, however tall and thin it is
    // (it is then narrower than the window).
    static constexpr int kMaxPagePixels = 16 << 20;

    StripWnd(wxWindow* parent, PageViews* views, TileEngine* engine);

    // A book of count pages, shown from the top of page.
    void SetBook(int count, int page);
    // Page's top at the window's top (as near as the end of the strip allows).
    void GoToPage(int page);
    // Moves the view down by dy device pixels (up when negative).
    void ScrollBy(int dy);
    void ScrollToStart();
    void ScrollToEnd();

    // The page at the window's centre line; -1 without pages.
    int CentrePage() const;
    // The page at the window's top edge and how far down it the edge is.
    int GetTopPage() const { return anchor; }
    int GetTopOffset() const { return offset; }
    // Where page's top is, relative to the window's top edge, in device
    // pixels (negative above), and its height; only for pages within a few
    // screens of the view.
    int PageTop(int page) const;
    int PageHeight(int page) const;
    // The area the pages are fitted to, in device pixels.
    wxSize PageArea() const;
    // A page's copy or size changed: only its band is painted again while
    // the pages on screen keep their places.
    void TileChanged(int page);
    // What a paint draws now, at the window's size (device pixels).
    wxImage Snapshot();
    // Tells the engine which pages are on screen and beside it.
    void UpdateWanted();

    bool AcceptsFocus() const override { return true; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnWheel(wxMouseEvent& event);
    // Draws the pages that meet update (device pixels).
    void Draw(wxGraphicsContext* gc, const wxSize& device, const wxRect& update);
    // Where the pages on screen are: the top page, how far down it the
    // window's top is, and the heights of the pages down to the bottom.
    struct Layout
    {
        int anchor = 0;
        int offset = 0;
        std::vector<int> heights;
        bool operator==(const Layout& other) const
        {
            return anchor == other.anchor && offset == other.offset && heights == other.heights;
        }
    };
    Layout ScreenLayout() const;
    void RefreshPage(int page);
    int ScreenHeight() const;
    // The nearest page's shape stands for one not made yet.
    double EstimatedAspect(int page) const;
    void Normalise();
    void Clamp();
    void PinEnd();
    void Moved();

    PageViews* views;
    TileEngine* engine;
    int count = 0;
    int anchor = 0;
    int offset = 0;
    // End was asked for: the view stays at the end while pages come in.
    bool atEnd = false;
    int centre = -1;
    // The layout of the last full repaint: while it holds, a page that
    // comes repaints its own band.
    Layout shown;

    wxDECLARE_EVENT_TABLE();
};
