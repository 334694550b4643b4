#pragma once
// View > Page gallery: the book's pages as a grid of thumbnails filling the
// window, shown in place of the canvas. One page is selected (the current
// one when the gallery opens); the arrows, Page Up and Down, Home and End
// and the wheel move the selection, Enter or a click opens its page, Escape
// closes. Every other key runs its command as on the canvas.
//
// The thumbnails are the tile engine's: the pages on screen are asked for
// first, then a screen's worth on either side, and each is painted as it
// comes. A page that cannot be shown gets a placeholder tile.

#include <unordered_map>

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/region.h>
#include <wx/window.h>

class PageViews;
class TileEngine;
class wxGraphicsContext;

class GalleryWnd : public wxWindow
{
public:
    // The thumbnail's box and the room around it, in window pixels.
    static constexpr int kThumbWidth = 160;
    static constexpr int kThumbHeight = 200;
    static constexpr int kCaption = 20;
    static constexpr int kGap = 12;

    GalleryWnd(wxWindow* parent, PageViews* views, TileEngine* engine);

    // A book of count pages, page selected (-1: none).
    void SetBook(int count, int selected);
    // Selects page (clamped to the book) and scrolls it into view.
    void Select(int page);
    int GetSelected() const { return selected; }
    int GetColumns() const;
    // The pages on screen, first to last; last < first when none.
    int GetFirstShown() const;
    int GetLastShown() const;
    // Where page's thumbnail box is, in window pixels.
    wxRect ThumbRect(int page) const;
    // The page at a window point; -1 for none.
    int PageAt(const wxPoint& point) const;
    // The area the thumbnails are fitted to, in device pixels.
    wxSize ThumbArea() const;
    // A page's tile changed: it is painted again when on screen.
    void TileChanged(int page);
    // What a paint draws now, at the window's size.
    wxImage Snapshot();
    // Tells the engine which pages are on screen.
    void UpdateWanted();

    bool AcceptsFocus() const override { return true; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    // Draws what lies in update, in window pixels: the tiles that came
    // since the last paint, wherever they are, and nothing between them.
    void Draw(wxGraphicsContext* gc, const wxRegion& update);
    void DrawTile(wxGraphicsContext* gc, int page, const wxRect& box);
    // Page's caption's width and height, measured once.
    wxRealPoint CaptionExtent(wxGraphicsContext* gc, int page, const wxString& caption);
    int CellWidth() const { return kThumbWidth + kGap; }
    int CellHeight() const { return kThumbHeight + kCaption + kGap; }
    int RowsOnScreen() const;
    int ContentHeight() const;
    void ScrollTo(int y);
    void MoveBy(int delta);

    PageViews* views;
    TileEngine* engine;
    int count = 0;
    int selected = -1;
    // The content's row at the window's top edge, in window pixels.
    int top = 0;
    std::unordered_map<int, wxRealPoint> captionExtents;

    wxDECLARE_EVENT_TABLE();
};
