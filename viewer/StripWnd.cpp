/*
 * Shows a book as one column of pages that scrolls down the window, drawn from the engine's tiles.
 * The position is a page, anchor, and offset, the device pixels of it above the window's top;
 * other pages are placed by adding up heights from there. Scrolling changes these two, brings them
 * back in range with Normalise and Clamp, and ends in Moved, which orders tiles, repaints and
 * reports the centre page. A finished tile comes in through TileChanged, which corrects the
 * position first because heights may have changed.
 */
#include "StripWnd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include "FitSize.h"
#include "PageViews.h"
#include "TileEngine.h"

wxBEGIN_EVENT_TABLE(StripWnd, wxWindow)
    EVT_PAINT(StripWnd::OnPaint)
    EVT_SIZE(StripWnd::OnSize)
    EVT_KEY_DOWN(StripWnd::OnKeyDown)
    EVT_MOUSEWHEEL(StripWnd::OnWheel)
wxEND_EVENT_TABLE()

namespace
{
const wxColour kBackground(0, 0, 0);
const wxColour kWaiting(40, 40, 40);
const wxColour kFailed(110, 60, 60);
const wxColour kText(220, 220, 220);
// Pages further than this from one whose shape is known take a page's
// usual shape (the A series' upright one).
const int kShapeSearch = 64;
const double kUsualAspect = 1 / std::sqrt(2.0);
// Up and Down scroll by an eighth of the window, a wheel step by a sixth,
// Page Up and Down and Space by nine tenths, so that a line stays in sight.
const int kArrowSteps = 8;
const int kWheelSteps = 6;
const double kPageStep = 0.9;
} // namespace

StripWnd::StripWnd(wxWindow* parent, PageViews* owner, TileEngine* tiles)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE),
      views(owner),
      engine(tiles)
{
    // The system then erases nothing before a paint; Draw fills the background of the updated band
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

int StripWnd::ScreenHeight() const
{
    // Layout is in device pixels: 800 high at a scale of 1.5 gives 1200. At least 1, so a window
    // without height still has a valid layout.
    return std::max(1, int(std::lround(GetClientSize().y * GetContentScaleFactor())));
}

wxSize StripWnd::PageArea() const
{
    const int width = std::max(1, int(std::lround(GetClientSize().x * GetContentScaleFactor())));
    // The height is only a cap, which keeps width times height within kMaxPagePixels and each side
    // within a short.
    return wxSize(width, std::clamp(kMaxPagePixels / width, 1, SHRT_MAX));
}

void StripWnd::SetBook(int pages, int page)
{
    count = std::max(0, pages);
    // No page has this number, so Moved reports the new book's centre page even when it equals the
    // old book's.
    centre = -1;
    GoToPage(page);
}

double StripWnd::EstimatedAspect(int page) const
{
    // Searches outwards, so the nearest known page decides; at equal distance the earlier one
    // wins.
    for (int distance = 1; distance <= kShapeSearch; ++distance) {
        for (int near : {page - distance, page + distance}) {
            if (near < 0 || near >= count)
                continue;
            const wxSize size = engine->PictureSize(near);
            if (size.x > 0 && size.y > 0)
                return double(size.x) / size.y;
        }
    }
    return kUsualAspect;
}

int StripWnd::PageHeight(int page) const
{
    // A failed page has no picture to measure, so it takes a quarter of the window, as a band for
    // its message.
    if (engine->StateOf(page) == TileEngine::State::Failed)
        return std::max(1, ScreenHeight() / 4);
    const wxSize area = PageArea();
    wxSize size = engine->PictureSize(page);
    if (size.x <= 0 || size.y <= 0) {
        const double aspect = EstimatedAspect(page);
        // Only the proportions matter to the fit: the usual aspect gives 1000 x 1414.
        size = wxSize(1000, std::max(1, int(std::lround(1000 / aspect))));
    }
    int w = 0, h = 0;
    if (!ComputeFitSize(size.x, size.y, area.x, area.y, &w, &h))
        return 1;
    return h;
}

int StripWnd::PageTop(int page) const
{
    // The anchor's top is at -offset. With anchor 5, offset 100 and pages 1000 high, page 6 starts
    // at 900 and page 4 at -1100.
    long long y = -offset;
    if (page >= anchor) {
        for (int p = anchor; p < page; ++p)
            y += PageHeight(p);
    } else {
        for (int p = page; p < anchor; ++p)
            y -= PageHeight(p);
    }
    return int(std::clamp<long long>(y, INT_MIN, INT_MAX));
}

void StripWnd::Normalise()
{
    // Moves the anchor until offset lies within its page: 1300 into page 2, 1000 high, becomes 300
    // into page 3. At the first and last page offset may stay out of range, which Clamp settles.
    while (anchor < count - 1 && offset >= PageHeight(anchor)) {
        offset -= PageHeight(anchor);
        ++anchor;
    }
    while (offset < 0 && anchor > 0) {
        --anchor;
        offset += PageHeight(anchor);
    }
}

// The strip starts at the window's top and ends no higher than its bottom.
void StripWnd::Clamp()
{
    if (count <= 0) {
        anchor = 0;
        offset = 0;
        return;
    }
    anchor = std::clamp(anchor, 0, count - 1);
    const int height = ScreenHeight();
    // Becomes the y of the strip's bottom, but the sum stops once the window is filled, so a long
    // book is not measured to its end.
    long long rest = -offset;
    for (int p = anchor; p < count && rest < height; ++p)
        rest += PageHeight(p);
    if (rest < height) {
        offset -= int(height - rest);
        Normalise();
    }
    // Comes last, so that a strip shorter than the window rests at the top rather than the bottom.
    if (anchor == 0 && offset < 0)
        offset = 0;
}

void StripWnd::GoToPage(int page)
{
    anchor = count > 0 ? std::clamp(page, 0, count - 1) : 0;
    offset = 0;
    atEnd = false;
    Clamp();
    Moved();
}

void StripWnd::ScrollBy(int dy)
{
    // Only moving up lets go of the end; a step down while there leaves the view pinned.
    if (dy < 0)
        atEnd = false;
    offset += dy;
    Normalise();
    Clamp();
    Moved();
}

void StripWnd::ScrollToStart()
{
    GoToPage(0);
}

void StripWnd::ScrollToEnd()
{
    PinEnd();
    // Remembered because the heights above may still be estimates; TileChanged pins the end again
    // as they become known.
    atEnd = true;
    Moved();
}

// The last page's bottom at the window's bottom.
void StripWnd::PinEnd()
{
    anchor = std::max(0, count - 1);
    // Negative when the last page is shorter than the window: 600 in 900 gives -300, and Normalise
    // steps back to the page above, at offset 700 if that is 1000 high.
    offset = count > 0 ? PageHeight(anchor) - ScreenHeight() : 0;
    Normalise();
    Clamp();
}

int StripWnd::CentrePage() const
{
    if (count <= 0)
        return -1;
    const int line = ScreenHeight() / 2;
    long long y = -offset;
    for (int p = anchor; p < count; ++p) {
        y += PageHeight(p);
        // The first page whose bottom lies below the middle line is the one that crosses it.
        if (y > line)
            return p;
    }
    return count - 1;
}

void StripWnd::UpdateWanted()
{
    if (count <= 0) {
        // Both ranges are empty, as each ends before it starts.
        engine->Want(0, -1, 0, -1);
        return;
    }
    // The first range is the pages on screen, the second adds those within a window's height above
    // and below. With height 900, anchor 5, offset 300 and pages 1000 high, the call is Want(5, 6,
    // 4, 7).
    const int height = ScreenHeight();
    long long y = -offset;
    int p = anchor;
    while (p < count && y < height)
        y += PageHeight(p++);
    const int last = p - 1;
    while (p < count && y < 2LL * height)
        y += PageHeight(p++);
    const int keepLast = p - 1;
    y = -offset;
    p = anchor - 1;
    while (p >= 0 && y > -height)
        y -= PageHeight(p--);
    engine->Want(anchor, last, p + 1, keepLast);
    views->FeedLater();
}

StripWnd::Layout StripWnd::ScreenLayout() const
{
    Layout layout;
    layout.anchor = anchor;
    layout.offset = offset;
    const int height = ScreenHeight();
    long long y = -offset;
    for (int page = anchor; page < count && y < height; ++page) {
        layout.heights.push_back(PageHeight(page));
        y += layout.heights.back();
    }
    return layout;
}

void StripWnd::RefreshPage(int page)
{
    // Pages outside the last drawn layout have nothing on screen to repaint.
    if (page < anchor || page >= anchor + int(shown.heights.size()))
        return;
    const double scale = GetContentScaleFactor();
    const int top = PageTop(page);
    const int bottom = top + PageHeight(page);
    // Rounded outwards so that a fractional scale leaves no stale edge: device rows 100 to 1000 at
    // 1.5 become y 66 and height 601.
    const int y = int(std::floor(top / scale));
    RefreshRect(wxRect(0, y, GetClientSize().x, int(std::ceil(bottom / scale)) - y));
}

void StripWnd::Moved()
{
    UpdateWanted();
    shown = ScreenLayout();
    Refresh();
    const int page = CentrePage();
    if (page != centre) {
        // Stored before the call, so a Moved that the owner sets off from it does not report the
        // same page again.
        centre = page;
        if (page >= 0)
            views->CentrePageChanged(page);
    }
}

void StripWnd::TileChanged(int page)
{
    // A page's height may have become known: the view keeps its top page.
    if (atEnd)
        PinEnd();
    else
        Clamp();
    // A page can be repainted alone only while everything on screen keeps its place; otherwise the
    // pages below it would have moved too.
    if (page < 0 || !(ScreenLayout() == shown)) {
        Moved();
        return;
    }
    // The pages beyond the screen may have changed their heights.
    UpdateWanted();
    // A page whose bitmap is still being made looks as it did.
    if (engine->StateOf(page) != TileEngine::State::Ordered)
        RefreshPage(page);
}

void StripWnd::OnSize(wxSizeEvent& event)
{
    event.Skip();
    views->StripResized();
}

void StripWnd::OnKeyDown(wxKeyEvent& event)
{
    const int height = ScreenHeight();
    const int page = std::max(1, int(height * kPageStep));
    const int modifiers = event.GetModifiers();
    const int key = event.GetKeyCode();
    // Tested before the other modifiers, which would pass it on to RunKey.
    if (modifiers == wxMOD_SHIFT && key == WXK_SPACE) {
        ScrollBy(-page);
        return;
    }
    if (modifiers != wxMOD_NONE) {
        views->RunKey(event);
        return;
    }
    switch (key) {
    case WXK_UP:
        ScrollBy(-std::max(1, height / kArrowSteps));
        break;
    case WXK_DOWN:
        ScrollBy(std::max(1, height / kArrowSteps));
        break;
    case WXK_PAGEUP:
        ScrollBy(-page);
        break;
    case WXK_PAGEDOWN:
    case WXK_SPACE:
        ScrollBy(page);
        break;
    case WXK_HOME:
        ScrollToStart();
        break;
    case WXK_END:
        ScrollToEnd();
        break;
    default:
        views->RunKey(event);
        break;
    }
}

// Downwards moves down the strip.
void StripWnd::OnWheel(wxMouseEvent& event)
{
    const int rotation = event.GetWheelRotation();
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    const int step = std::max(1, ScreenHeight() / kWheelSteps);
    // Turning the wheel towards the user gives a negative rotation, hence the sign. In a window
    // 900 high a step is 150, and a fine wheel's 30 of 120 moves 37 pixels.
    if (rotation != 0)
        ScrollBy(int(-double(rotation) / delta * step));
}

void StripWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Belongs to the dc and is not deleted here, unlike the one Snapshot creates.
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc)
        return;
    // A page that came repaints its own band only.
    const double scale = GetContentScaleFactor();
    const wxRect box = GetUpdateRegion().GetBox();
    const int top = int(std::floor(box.y * scale));
    // GetBottom is the last row inside the box, so one is added to reach its lower edge.
    const int bottom = int(std::ceil((box.GetBottom() + 1) * scale));
    Draw(gc, wxSize(PageArea().x, ScreenHeight()), wxRect(0, top, PageArea().x, bottom - top));
}

wxImage StripWnd::Snapshot()
{
    const wxSize size = GetClientSize();
    wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
    {
        // The block ends the drawing before the bitmap is read: the context goes first, then the
        // dc, which lets go of the bitmap.
        wxMemoryDC dc(bitmap);
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc)
            Draw(gc.get(), wxSize(PageArea().x, ScreenHeight()), wxRect(0, 0, PageArea().x, ScreenHeight()));
    }
    return bitmap.ConvertToImage();
}

void StripWnd::Draw(wxGraphicsContext* gc, const wxSize& device, const wxRect& update)
{
    const double scale = GetContentScaleFactor();
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kBackground));
    gc->DrawRectangle(0, update.y / scale, device.x / scale, update.height / scale);
    gc->SetFont(GetFont(), kText);
    long long y = -offset;
    for (int page = anchor; page < count && y < device.y && y <= update.GetBottom(); ++page) {
        const int height = PageHeight(page);
        // A page above the band is not drawn, but its height still counts towards the place of the
        // next.
        if (y + height <= update.y) {
            y += height;
            continue;
        }
        const TileEngine::Tile* tile = engine->Find(page);
        if (tile && !tile->bitmap.IsNull()) {
            const int w = tile->image.GetWidth();
            // Dividing the image's size by the scale draws one image pixel to one device pixel.
            // The margin is halved as an integer first, so the picture starts on a whole pixel:
            // 201 spare gives 100.
            gc->DrawBitmap(tile->bitmap, (device.x - w) / 2 / scale, y / scale, w / scale,
                           tile->image.GetHeight() / scale);
        } else {
            const bool failed = engine->StateOf(page) == TileEngine::State::Failed;
            gc->SetBrush(wxBrush(failed ? kFailed : kWaiting));
            gc->DrawRectangle(0, y / scale, device.x / scale, height / scale);
            wxString text = wxString::Format(wxT("Page %d"), page + 1);
            if (failed) {
                const wxString why = engine->FailureOf(page);
                text += wxT(" cannot be shown") + (why.empty() ? wxString() : wxT(": ") + why);
            }
            gc->DrawText(text, 12, y / scale + 12);
        }
        y += height;
    }
}
