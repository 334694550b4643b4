/*
 * Shows a book's pages as a scrolling grid of captioned thumbnails with one selected. No layout is
 * stored: each position is worked out from count, top (the scroll offset in pixels) and the client
 * size, so the geometry methods must agree with one another. Keys, wheel and clicks go through
 * Select, which scrolls, tells the TileEngine which pages are wanted and reports to PageViews; the
 * scrollbar moves the view without the selection. When a tile is ready, TileChanged invalidates
 * its box and painting fetches the bitmap from the engine.
 */
#include "GalleryWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include "PageViews.h"
#include "TileEngine.h"

wxBEGIN_EVENT_TABLE(GalleryWnd, wxWindow)
    EVT_PAINT(GalleryWnd::OnPaint)
    EVT_SIZE(GalleryWnd::OnSize)
    EVT_KEY_DOWN(GalleryWnd::OnKeyDown)
    EVT_LEFT_DOWN(GalleryWnd::OnLeftDown)
    EVT_MOUSEWHEEL(GalleryWnd::OnWheel)
    EVT_SCROLLWIN(GalleryWnd::OnScroll)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kBackground(48, 48, 48);
const wxColour kWaiting(72, 72, 72);
const wxColour kFailed(110, 60, 60);
const wxColour kCaptionText(220, 220, 220);
} // namespace

GalleryWnd::GalleryWnd(wxWindow* parent, PageViews* owner, TileEngine* tiles)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxWANTS_CHARS | wxBORDER_NONE),
      views(owner),
      engine(tiles)
{
    // The system then does not erase the background first, which avoids flicker but means Draw has
    // to fill every part of the update region itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Another resolution measures the captions anew.
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
        captionExtents.clear();
        event.Skip();
    });
}

void GalleryWnd::SetBook(int pages, int page)
{
    count = std::max(0, pages);
    // Forgetting the old selection makes Select repaint the whole window, even if the new book
    // opens at the same page and scroll offset.
    selected = -1;
    top = 0;
    Select(page);
    // Select returns early for an empty book, so the scrollbar and the engine's wanted range are
    // reset here.
    if (selected < 0) {
        ScrollTo(0);
        UpdateWanted();
    }
    Refresh();
}

int GalleryWnd::GetColumns() const
{
    const int width = GetClientSize().x;
    // At least one column, however narrow the window: other methods divide by this number.
    return std::max(1, (width - kGap) / CellWidth());
}

int GalleryWnd::RowsOnScreen() const
{
    return std::max(1, GetClientSize().y / CellHeight());
}

int GalleryWnd::ContentHeight() const
{
    const int columns = GetColumns();
    // Rounds up, so a partly filled row counts: 10 pages in 4 columns give (10 + 3) / 4 = 3 rows,
    // and no pages give 0.
    const int rows = (count + columns - 1) / columns;
    return kGap + rows * CellHeight();
}

int GalleryWnd::GetFirstShown() const
{
    if (count <= 0)
        return 0;
    // The row the top edge falls in, even if it is partly hidden. If rows were 200 high with a gap
    // of 10, a top of 410 would give row 2, and with 5 columns page 10.
    const int row = std::max(0, (top - kGap) / CellHeight());
    return std::min(count - 1, row * GetColumns());
}

int GalleryWnd::GetLastShown() const
{
    // Together with the 0 of GetFirstShown this gives an empty range, so loops from first to last
    // do nothing.
    if (count <= 0)
        return -1;
    const int row = (top + GetClientSize().y - kGap) / CellHeight();
    return std::min(count - 1, (row + 1) * GetColumns() - 1);
}

// The result is in window coordinates and may lie above or below the visible part, which Select
// relies on to see how far it has to scroll.
wxRect GalleryWnd::ThumbRect(int page) const
{
    const int columns = GetColumns();
    const int gridWidth = columns * CellWidth() - kGap;
    // Centres the grid, but keeps a gap at the left when the window is narrower than one column.
    const int left = std::max(kGap, (GetClientSize().x - gridWidth) / 2);
    const int x = left + (page % columns) * CellWidth();
    const int y = kGap + (page / columns) * CellHeight() - top;
    return wxRect(x, y, kThumbWidth, kThumbHeight);
}

int GalleryWnd::PageAt(const wxPoint& point) const
{
    for (int page = GetFirstShown(); page <= GetLastShown(); ++page) {
        wxRect cell = ThumbRect(page);
        // A click on the caption counts as one on its thumbnail; the gaps between cells belong to
        // no page.
        cell.height += kCaption;
        if (cell.Contains(point))
            return page;
    }
    return -1;
}

wxSize GalleryWnd::ThumbArea() const
{
    const double scale = GetContentScaleFactor();
    // In device pixels, so thumbnails are sharp on scaled displays; DrawTile divides by the same
    // scale when it places them.
    return wxSize(int(std::lround(kThumbWidth * scale)), int(std::lround(kThumbHeight * scale)));
}

void GalleryWnd::UpdateWanted()
{
    const int first = GetFirstShown();
    const int last = GetLastShown();
    // A screen's worth ahead and behind, so that moving on finds them made.
    const int screen = std::max(0, last - first + 1);
    // With pages 20 to 31 on show, screen is 12 and the wider range is 8 to 43. For an empty book
    // it is 0 to -1, which holds no page.
    engine->Want(first, last, first - screen, last + screen);
    views->FeedLater();
}

void GalleryWnd::ScrollTo(int y)
{
    const int height = GetClientSize().y;
    // Callers may pass any offset, as it is limited here; content shorter than the window stays at
    // 0. Repainting and updating the wanted pages are left to the caller.
    top = std::clamp(y, 0, std::max(0, ContentHeight() - height));
    SetScrollbar(wxVERTICAL, top, height, ContentHeight());
}

void GalleryWnd::Select(int page)
{
    if (count <= 0) {
        selected = -1;
        return;
    }
    const int previous = selected;
    // Clamping lets the arrow and page keys run past either end and simply stop at the first or
    // last page.
    selected = std::clamp(page, 0, count - 1);
    // The selected tile is brought into view with the least scrolling.
    const wxRect box = ThumbRect(selected);
    const int height = GetClientSize().y;
    const int oldTop = top;
    // With top 300, a gap of 10 and a box at -50, the new top is 240 and the box lands at 10. The
    // upper edge is tested first, so it wins when the window is too low for a whole tile.
    if (box.y < kGap)
        ScrollTo(top + box.y - kGap);
    else if (box.y + kThumbHeight + kCaption + kGap > height)
        ScrollTo(top + box.y + kThumbHeight + kCaption + kGap - height);
    else
        ScrollTo(top);
    UpdateWanted();
    // After scrolling everything has moved, so all is repainted; otherwise the cells that lose and
    // gain the highlight are enough. The half gap around each covers the highlight's border.
    if (top != oldTop || previous < 0) {
        Refresh();
    } else if (previous != selected) {
        for (int p : {previous, selected}) {
            const wxRect box = ThumbRect(p);
            RefreshRect(wxRect(box.x - kGap / 2, box.y - kGap / 2, box.width + kGap, box.height + kCaption + kGap));
        }
    }
    views->SelectionMoved(selected);
}

void GalleryWnd::MoveBy(int delta)
{
    if (selected >= 0)
        Select(selected + delta);
}

void GalleryWnd::TileChanged(int page)
{
    // A thumbnail whose bitmap is still being made looks as it did.
    if (page < GetFirstShown() || page > GetLastShown() || engine->StateOf(page) == TileEngine::State::Ordered)
        return;
    RefreshRect(ThumbRect(page));
}

void GalleryWnd::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // A new width changes the number of columns and so the content height. The offset is limited
    // to that first, then Select brings the selected page back into view in the new layout.
    ScrollTo(top);
    if (selected >= 0)
        Select(selected);
    else
        UpdateWanted();
    Refresh();
}

void GalleryWnd::OnKeyDown(wxKeyEvent& event)
{
    // Combinations with a modifier belong to the frame's commands, so Ctrl with an arrow does not
    // move the selection.
    if (event.GetModifiers() != wxMOD_NONE) {
        views->RunKey(event);
        return;
    }
    const int columns = GetColumns();
    // Whole rows, so a page key keeps to the same column except where it is stopped at an end of
    // the book.
    const int screen = RowsOnScreen() * columns;
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
        MoveBy(-1);
        break;
    case WXK_RIGHT:
        MoveBy(1);
        break;
    case WXK_UP:
        MoveBy(-columns);
        break;
    case WXK_DOWN:
        MoveBy(columns);
        break;
    case WXK_PAGEUP:
        MoveBy(-screen);
        break;
    case WXK_PAGEDOWN:
        MoveBy(screen);
        break;
    case WXK_HOME:
        Select(0);
        break;
    case WXK_END:
        Select(count - 1);
        break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        views->OpenSelected();
        break;
    case WXK_ESCAPE:
        views->CloseGallery();
        break;
    default:
        views->RunKey(event);
        break;
    }
}

void GalleryWnd::OnLeftDown(wxMouseEvent& event)
{
    SetFocus();
    const int page = PageAt(event.GetPosition());
    if (page < 0)
        return;
    Select(page);
    views->OpenSelected();
}

// Downwards moves down the grid, a row a step.
void GalleryWnd::OnWheel(wxMouseEvent& event)
{
    // The amount of rotation does not matter, just its sign: each event moves the selection one
    // row.
    const int rotation = event.GetWheelRotation();
    if (rotation != 0)
        MoveBy(rotation < 0 ? GetColumns() : -GetColumns());
}

void GalleryWnd::OnScroll(wxScrollWinEvent& event)
{
    const wxEventType type = event.GetEventType();
    int y = top;
    if (type == wxEVT_SCROLLWIN_TOP)
        y = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        y = ContentHeight();
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        y -= CellHeight();
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        y += CellHeight();
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        y -= GetClientSize().y;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        y += GetClientSize().y;
    else
        y = event.GetPosition();
    ScrollTo(y);
    UpdateWanted();
    Refresh();
}

void GalleryWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    // A thumbnail that came repaints its own box only.
    if (gc)
        Draw(gc, GetUpdateRegion());
}

wxImage GalleryWnd::Snapshot()
{
    const wxSize size = GetClientSize();
    // A bitmap needs at least one pixel each way, while a window not laid out yet may have none.
    wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
    {
        // The inner block ends the drawing contexts before the conversion, so that all drawing has
        // reached the bitmap and it is no longer selected into a DC.
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc)
            Draw(gc.get(), wxRegion(wxRect(size)));
    }
    return bitmap.ConvertToImage();
}

void GalleryWnd::Draw(wxGraphicsContext* gc, const wxRegion& update)
{
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kBackground));
    for (wxRegionIterator part(update); part; ++part) {
        const wxRect rect = part.GetRect();
        gc->DrawRectangle(rect.x, rect.y, rect.width, rect.height);
    }
    gc->SetFont(GetFont(), kCaptionText);
    if (count <= 0) {
        gc->DrawText(wxT("This book has no pages."), kGap, kGap);
        return;
    }
    for (int page = GetFirstShown(); page <= GetLastShown(); ++page) {
        const wxRect box = ThumbRect(page);
        // The cell includes the caption and the highlight's border, so a tile is redrawn when any
        // of these is touched, not just its picture.
        const wxRect cell(box.x - kGap / 2, box.y - kGap / 2, box.width + kGap, box.height + kCaption + kGap);
        if (update.Contains(cell) != wxOutRegion)
            DrawTile(gc, page, box);
    }
}

void GalleryWnd::DrawTile(wxGraphicsContext* gc, int page, const wxRect& box)
{
    if (page == selected) {
        gc->SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        gc->DrawRectangle(box.x - kGap / 2, box.y - kGap / 2, box.width + kGap, box.height + kCaption + kGap / 2);
    }
    const TileEngine::Tile* tile = engine->Find(page);
    const double scale = GetContentScaleFactor();
    if (tile && !tile->bitmap.IsNull()) {
        // The image is in device pixels and the drawing in logical ones: at a scale of 2, a
        // picture 300 wide is drawn 150 wide. The floor keeps its corner on a whole coordinate.
        const double w = tile->image.GetWidth() / scale;
        const double h = tile->image.GetHeight() / scale;
        gc->DrawBitmap(tile->bitmap, box.x + std::floor((box.width - w) / 2), box.y + std::floor((box.height - h) / 2),
                       w, h);
    } else {
        // A page still on its way is a dark box; one that cannot be shown
        // is a red one with a cross, so that no page leaves a gap.
        const bool failed = engine->StateOf(page) == TileEngine::State::Failed;
        gc->SetBrush(wxBrush(failed ? kFailed : kWaiting));
        gc->DrawRectangle(box.x, box.y, box.width, box.height);
        if (failed) {
            gc->SetPen(wxPen(kCaptionText, 2));
            gc->StrokeLine(box.x + 20, box.y + 20, box.GetRight() - 20, box.GetBottom() - 20);
            gc->StrokeLine(box.GetRight() - 20, box.y + 20, box.x + 20, box.GetBottom() - 20);
            // Put back for the tiles that follow, whose rectangles would otherwise get an outline.
            gc->SetPen(*wxTRANSPARENT_PEN);
        }
    }
    const wxString caption = wxString::Format(wxT("%d"), page + 1);
    const wxRealPoint extent = CaptionExtent(gc, page, caption);
    const double textWidth = extent.x, textHeight = extent.y;
    // GetBottom is the box's last row, not the one after it, hence the 1 before the caption's band
    // starts.
    gc->DrawText(caption, box.x + (box.width - textWidth) / 2, box.GetBottom() + 1 + (kCaption - textHeight) / 2);
}

// Measuring a caption takes longer than drawing its thumbnail, and every
// move of a screen draws a screen of them.
wxRealPoint GalleryWnd::CaptionExtent(wxGraphicsContext* gc, int page, const wxString& caption)
{
    // The page number is enough as a key, because the caption is made from it alone; the sizes
    // therefore stay valid from book to book until the resolution changes.
    const auto known = captionExtents.find(page);
    if (known != captionExtents.end())
        return known->second;
    double width = 0, height = 0;
    gc->GetTextExtent(caption, &width, &height);
    return captionExtents[page] = wxRealPoint(width, height);
}
