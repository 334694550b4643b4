#include "CanvasWnd.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "BondAssert.h"
#include "PictureTurn.h"
#include "SpreadView.h"

namespace
{
// A tile came from the decoders: a thread event with this id.
const int kTileAnswerId = wxID_HIGHEST + 30;
// The decoders' answer channels of the tiles of a spread's earlier and later
// page (0 is the page turns', 1 and 2 the views', 4 the lens's).
const int kTileChannels[2] = {3, 5};

std::function<void()> TileNotify(wxEvtHandler* canvas)
{
    return [canvas] { canvas->QueueEvent(new wxThreadEvent(wxEVT_THREAD, kTileAnswerId)); };
}

// The entry of a picture loaded here, as its order took it, for its tiles.
std::shared_ptr<const PageEntry> EntryOf(const SDecodeAnswer& answer, EPictureKind named, uint64_t tag)
{
    if (!answer.entry)
        return nullptr;
    std::shared_ptr<PageEntry> entry(new PageEntry);
    entry->memory = answer.entry;
    entry->named = named;
    entry->tag = tag;
    return entry;
}
} // namespace

wxBEGIN_EVENT_TABLE(CanvasWnd, wxScrolledWindow)
    EVT_PAINT(CanvasWnd::OnPaint)
    EVT_KEY_DOWN(CanvasWnd::OnKeyDown)
    EVT_SIZE(CanvasWnd::OnSize)
    EVT_MOUSEWHEEL(CanvasWnd::OnMouseWheel)
wxEND_EVENT_TABLE()

CanvasWnd::CanvasWnd(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size)
    : wxScrolledWindow(parent, id, position, size, wxSUNKEN_BORDER, wxPanelNameStr),
      host(nullptr),
      fit2Window(1),
      viewFit(VIEW_FIT_WINDOW),
      zoom(1),
      turns(0),
      newPageAtEnd(false),
      smoothShrink(false),
      colourManaged(false),
      lastSize(0, 0),
      shownTurns(0),
      pictureSerial(0),
      painted(false),
      pictureSize(0, 0),
      rightToLeft(false),
      hasSecond(false),
      secondSize(0, 0),
      tiles{TiledPage(TileNotify(this), kTileChannels[0]), TiledPage(TileNotify(this), kTileChannels[1])}
{
    Bind(wxEVT_THREAD, &CanvasWnd::OnTileAnswer, this, kTileAnswerId);
}

wxSize CanvasWnd::ToDevice(const wxSize& logical) const
{
    const double scale = GetContentScaleFactor();
    return wxSize(int(std::lround(logical.x * scale)), int(std::lround(logical.y * scale)));
}

// Scroll units of `step` window pixels that cover `device` pixels.
int CanvasWnd::ScrollUnits(int device, int step) const
{
    return int(std::ceil(ToLogical(device) / step));
}

PageKey CanvasWnd::Key() const
{
    PageKey key;
    key.fit = fit2Window;
    key.area = fit2Window != 0 ? FitArea() : wxSize(0, 0);
    key.smooth = fit2Window != 0 && smoothShrink;
    key.view = fit2Window != 0 ? viewFit : VIEW_FIT_WINDOW;
    key.scale = fit2Window != 0 && viewFit == VIEW_SCALE ? zoom : 1;
    key.turns = turns;
    key.colourManaged = colourManaged;
    return key;
}

// A spread is one picture: both pages at one height, turned as the view is.
wxSize CanvasWnd::TurnedPictureSize() const
{
    const wxSize first = UnturnedSize(pictureSize, shownTurns);
    const wxSize unturned = hasSecond ? SpreadSize(first, UnturnedSize(secondSize, shownTurns)) : first;
    int w = 0;
    int h = 0;
    TurnedSize(turns, unturned.x, unturned.y, &w, &h);
    return wxSize(w, h);
}

double CanvasWnd::GetScale() const
{
    wxSize view;
    wxPoint origin;
    wxPoint scroll;
    if (!GetView(&view, &origin, &scroll))
        return 0;
    return ScaleOf(view);
}

// Real size is 100 % whatever the pages' heights; otherwise the view's width
// against the picture's (a spread's pages at one height).
double CanvasWnd::ScaleOf(const wxSize& view) const
{
    if (fit2Window == 0)
        return 1;
    const wxSize picture = TurnedPictureSize();
    return picture.x > 0 ? double(view.x) / picture.x : 0;
}

bool CanvasWnd::ViewSize(wxSize* view) const
{
    return ViewSizeOf(Key(), TurnedPictureSize(), view);
}

// A view smaller than the window along a side is centred along it. The
// window's area leaves out scroll bars, which come and go with the view.
wxPoint CanvasWnd::ViewOrigin(const wxSize& view) const
{
    const wxSize client = FitArea();
    return wxPoint(std::max(0, (client.x - view.x) / 2), std::max(0, (client.y - view.y) / 2));
}

bool CanvasWnd::GetView(wxSize* view, wxPoint* origin, wxPoint* scroll) const
{
    if (pictureSize.x <= 0 || pictureSize.y <= 0)
        return false;
    if (fit2Window == 0) {
        // A spread's view holds both pages.
        *view = ShownSize();
        *origin = wxPoint(0, 0);
        *scroll = ScrollPosition();
        return true;
    }
    if (Scrolls()) {
        if (!ViewSize(view))
            return false;
        *origin = ViewOrigin(*view);
        *scroll = ScrollPosition();
        return true;
    }
    if (!fitImage.IsOk() || !GetFitOrigin(origin))
        return false;
    *view = ShownSize();
    *scroll = wxPoint(0, 0);
    return true;
}

void CanvasWnd::PlaceView(const wxPoint& at)
{
    wxSize view;
    if (!ViewSize(&view))
        return;
    // The fitted side fills the window: no bar to scroll a few pixels along it.
    ShowScrollbars(viewFit == VIEW_FIT_WIDTH ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT,
                   viewFit == VIEW_FIT_HEIGHT ? wxSHOW_SB_NEVER : wxSHOW_SB_DEFAULT);
    SetScrollbars(1, 1, ScrollUnits(view.x, 1), ScrollUnits(view.y, 1), 0, 0, true);
    // Within the scroll range the bars just made leave.
    const wxSize room = GetVirtualSize() - GetClientSize();
    const int x = int(std::lround(ToLogical(at.x)));
    const int y = int(std::lround(ToLogical(at.y)));
    Scroll(std::max(0, std::min(x, room.x)), std::max(0, std::min(y, room.y)));
}

bool CanvasWnd::ProcessImage()
{
    if (fit2Window == 0) {
        if ((bitmap.IsNull() && !tiles[0].IsShowing()) || shownTurns != turns)
            MakeAgain();
        SetGeometry();
        return true;
    }
    // The area inside the border: scroll bars left over from real size are
    // about to go, and the fitted copy must fill the area they leave.
    const wxSize client = FitArea();
    if (pictureSize.x <= 0 || pictureSize.y <= 0 || client.x <= 0 || client.y <= 0) {
        DIAG_ASSERT();
        fitKey.area = wxSize(0, 0);
        return false;
    }
    const PageKey key = Key();
    if (fitKey != key || fitBitmap.IsNull())
        MakeAgain();
    if (Scrolls()) {
        // The view takes its new size at once; the copy for it follows.
        int x = 0;
        int y = 0;
        GetViewStart(&x, &y);
        const wxSize at = ToDevice(wxSize(x, y));
        PlaceView(wxPoint(at.x, at.y));
        return fitKey == key && !fitBitmap.IsNull();
    }
    if (fitKey != key || fitBitmap.IsNull())
        return false;
    SetGeometry();
    return true;
}

bool CanvasWnd::DrawsFit() const
{
    return !fitBitmap.IsNull() && (fit2Window != 0 || bitmap.IsNull());
}

void CanvasWnd::DrawnParts(wxRect parts[2]) const
{
    const auto sizeOf = [](const wxImage& picture) { return picture.IsOk() ? picture.GetSize() : wxSize(0, 0); };
    const bool drawFit = DrawsFit();
    wxSize drawn[2] = {sizeOf(drawFit ? fitImage : image),
                       !hasSecond ? wxSize(0, 0) : sizeOf(drawFit ? secondFitImage : secondImage)};
    if (!drawFit && RealSizeTiles(0))
        drawn[0] = pictureSize;
    if (!drawFit && RealSizeTiles(1))
        drawn[1] = secondSize;
    PlacePages(drawn, shownTurns, hasSecond && rightToLeft, parts);
}

wxSize CanvasWnd::ShownSize() const
{
    if (fit2Window == 0 && !hasSecond)
        return pictureSize;
    wxRect parts[2];
    DrawnParts(parts);
    return parts[0].Union(parts[1]).GetSize();
}

// Real size scrolls by 30 window pixels; the fitted copy never exceeds the
// client area, so nothing scrolls.
void CanvasWnd::SetGeometry()
{
    const wxSize shown = ShownSize();
    const int step = fit2Window == 0 ? 30 : 1;
    SetScrollbars(step, step, ScrollUnits(shown.x, step), ScrollUnits(shown.y, step), 0, 0, true);
}

// Makes the picture on show for the present mode and area: from its entry
// when it was loaded here, else through the frame.
void CanvasWnd::MakeAgain()
{
    if (pictureBytes.empty()) {
        if (host)
            host->PictureNeeded();
        return;
    }
    if (!host) {
        DIAG_ASSERT();
        return;
    }
    const PageKey key = Key();
    SDecodeAnswer answer;
    PagePicture picture;
    if (!host->Decoders().DecodeNow(DecodeOrderFor(pictureBytes.data(), pictureBytes.size(), key, pictureNamed),
                                                         answer) ||
        !MakePagePicture(answer, key, picture)) {
        DIAG_ASSERT();
        return;
    }
    if (DrawnFromTiles(key, answer.size))
        picture.entry = EntryOf(answer, pictureNamed, answer.tag);
    Take(picture, true);
}

void CanvasWnd::SetFit2Window(int fit)
{
    fit2Window = fit;
    viewFit = VIEW_FIT_WINDOW;
    zoom = 1;
    ShowScrollbars(wxSHOW_SB_DEFAULT, wxSHOW_SB_DEFAULT);
    ProcessImage();
    Remake();
}

// The picture on show for the mode, area or turns now on.
void CanvasWnd::Remake()
{
    if (pictureSize.x > 0 && pictureSize.y > 0 && !ArrowsPage() && fit2Window != 0)
        ProcessImage();
    // The frame makes its pages for the mode now on, also when the picture on
    // show had what this mode needs: a picture still coming for the mode
    // before must not be shown.
    if (host && pictureBytes.empty())
        host->PictureNeeded();
    Refresh(true);
}

void CanvasWnd::SetViewFit(EViewFit fit)
{
    fit2Window = 1;
    viewFit = fit;
    zoom = 1;
    Scroll(0, 0);
    Remake();
}

void CanvasWnd::SetTurns(int quarterTurns)
{
    turns = NormalTurns(quarterTurns);
    if (Scrolls())
        Scroll(0, 0);
    else if (pictureSize.x > 0 && pictureSize.y > 0)
        ProcessImage();
    Remake();
}

bool CanvasWnd::ZoomBy(int steps, const wxPoint* pointer)
{
    wxSize view;
    wxPoint origin;
    wxPoint scroll;
    if (!GetView(&view, &origin, &scroll) || view.x <= 0 || view.y <= 0)
        return false;
    const double scale = ScaleOf(view);
    if (scale <= 0)
        return false;
    const double next = std::min(kMaxViewScale, std::max(kMinViewScale, scale * std::pow(1.25, steps)));
    if (Scrolls() && viewFit == VIEW_SCALE && next == zoom)
        return false;
    // The point of the picture under the anchor stays under it.
    const wxSize client = FitArea();
    wxPoint anchor(client.x / 2, client.y / 2);
    if (pointer) {
        const wxSize at = ToDevice(wxSize(pointer->x, pointer->y));
        anchor = wxPoint(at.x, at.y);
    }
    const double fx = double(scroll.x + anchor.x - origin.x) / view.x;
    const double fy = double(scroll.y + anchor.y - origin.y) / view.y;
    fit2Window = 1;
    viewFit = VIEW_SCALE;
    zoom = next;
    if (!ViewSize(&view))
        return false;
    origin = ViewOrigin(view);
    PlaceView(wxPoint(int(std::lround(fx * view.x + origin.x - anchor.x)),
                      int(std::lround(fy * view.y + origin.y - anchor.y))));
    // The copy on show is drawn at the new scale until its own copy comes.
    if (pictureBytes.empty()) {
        if (host)
            host->PictureNeeded();
    } else {
        MakeAgain();
    }
    Refresh(true);
    return true;
}

bool CanvasWnd::ScrollPage(int direction)
{
    if (!Scrolls() || (viewFit != VIEW_FIT_WIDTH && viewFit != VIEW_FIT_HEIGHT))
        return false;
    const bool down = viewFit == VIEW_FIT_WIDTH;
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    const wxSize client = GetClientSize();
    const wxSize full = GetVirtualSize();
    const int at = down ? y : x;
    const int last = down ? full.y - client.y : full.x - client.x;
    if (last <= 0 || (direction > 0 ? at >= last : at <= 0))
        return false;
    // A tenth of the window stays on screen, to read on from.
    const int step = std::max(1, (down ? client.y : client.x) * 9 / 10);
    const int to = std::min(last, std::max(0, at + (direction > 0 ? step : -step)));
    Scroll(down ? x : to, down ? to : y);
    return true;
}

void CanvasWnd::SetSmoothShrink(bool on)
{
    if (smoothShrink == on)
        return;
    smoothShrink = on;
    // The copy on show stays until the new one comes.
    if (fit2Window != 0 && (fitImage.IsOk() || !pictureBytes.empty()))
        MakeAgain();
    Refresh(true);
}

void CanvasWnd::SetColourManaged(bool on)
{
    if (colourManaged == on)
        return;
    colourManaged = on;
    // In either mode; the picture on show stays until the new one comes.
    if (fitImage.IsOk() || image.IsOk() || !pictureBytes.empty())
        MakeAgain();
    Refresh(true);
}

bool CanvasWnd::LoadImage(unsigned char* bytes, int size, wxString* why, EPictureKind named)
{
    if (!host || size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    // The picture on show stays as it was unless the new one comes whole.
    const PageKey key = Key();
    SDecodeAnswer answer;
    PagePicture picture;
    const bool decoded = host->Decoders().DecodeNow(DecodeOrderFor(bytes, size_t(size), key, named), answer);
    if (why)
        *why = answer.message;
    if (!decoded || !MakePagePicture(answer, key, picture))
        return false;
    pictureBytes.assign(bytes, bytes + size);
    pictureNamed = named;
    if (DrawnFromTiles(key, answer.size))
        picture.entry = EntryOf(answer, pictureNamed, answer.tag);
    TakeSecond(nullptr);
    Take(picture, false);
    ++pictureSerial;
    Refresh(true);
    Update();
    return fit2Window == 0 || picture.fitted;
}

void CanvasWnd::ShowPicture(const PagePicture& picture, bool samePage)
{
    pictureBytes.clear();
    TakeSecond(nullptr);
    Take(picture, samePage);
    ++pictureSerial;
    Refresh(true);
    Update();
}

void CanvasWnd::ShowSpread(const PagePicture& first, const PagePicture* second, const PageKey& key)
{
    pictureBytes.clear();
    TakeSecond(second);
    Take(first, false);
    // Each page was made for its part: the spread for the window's key.
    if (fit2Window != 0 && first.fitted)
        fitKey = key;
    ++pictureSerial;
    Refresh(true);
    Update();
}

void CanvasWnd::SetRightToLeft(bool on)
{
    rightToLeft = on;
    Refresh(true);
}

void CanvasWnd::TakeSecond(const PagePicture* given)
{
    hasSecond = given != nullptr;
    PagePicture picture = given ? *given : PagePicture();
    picture.MakeBitmaps();
    secondSize = picture.size;
    secondImage = picture.image;
    secondBitmap = picture.bitmap;
    secondFitImage = picture.fitImage;
    secondFitBitmap = picture.fitBitmap;
    ShowTiles(1, picture);
}

void CanvasWnd::Take(const PagePicture& given, bool samePage)
{
    // Pictures made ahead come with their bitmaps; the others get them here.
    PagePicture picture = given;
    picture.MakeBitmaps();
    pictureSize = picture.size;
    shownTurns = picture.key.turns;
    image = picture.image;
    bitmap = picture.bitmap;
    ShowTiles(0, picture);
    if (fit2Window == 0) {
        fitImage = wxImage();
        fitBitmap = wxGraphicsBitmap();
        fitKey = PageKey();
        fitKey.area = wxSize(0, 0);
        SetGeometry();
    } else if (picture.fitted) {
        fitImage = picture.fitImage;
        fitBitmap = picture.fitBitmap;
        fitKey = picture.key;
        if (!Scrolls()) {
            SetGeometry();
        } else if (samePage) {
            int x = 0;
            int y = 0;
            GetViewStart(&x, &y);
            const wxSize at = ToDevice(wxSize(x, y));
            PlaceView(wxPoint(at.x, at.y));
        } else {
            // A page turned back to is read from its end.
            const int end = newPageAtEnd ? INT_MAX / 4 : 0;
            PlaceView(wxPoint(viewFit == VIEW_FIT_WIDTH ? 0 : end, viewFit == VIEW_FIT_HEIGHT ? 0 : end));
        }
    } else {
        DIAG_ASSERT();
    }
}

bool CanvasWnd::GetFitOrigin(wxPoint* at) const
{
    const wxSize shown = fitImage.IsOk() ? ShownSize() : wxSize(0, 0);
    const int w = shown.x;
    const int h = shown.y;
    const wxSize area = ToDevice(lastSize);
    const int W = area.x;
    const int H = area.y;
    if (H == 0 || h == 0)
        return false;
    // Two pages may leave room on every side.
    if (hasSecond)
        *at = wxPoint((W - w) / 2, (H - h) / 2);
    else if (static_cast<double>(W) / H > static_cast<double>(w) / h)
        *at = wxPoint((W - w) / 2, 0);
    else
        *at = wxPoint(0, (H - h) / 2);
    return true;
}

void CanvasWnd::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (!painted) {
        painted = true;
        if (host)
            CallAfter([this] { host->PictureNeeded(); });
    }
    // The bitmaps are in the drawing surface's own form: painting copies them.
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc) {
        DIAG_ASSERT();
        return;
    }
    Draw(gc);
}

wxImage CanvasWnd::Snapshot()
{
    const wxSize size = GetClientSize();
    wxBitmap shot(std::max(1, size.x), std::max(1, size.y), 24);
    {
        wxMemoryDC dc(shot);
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc) {
            const wxPoint scrolled = CalcUnscrolledPosition(wxPoint(0, 0));
            gc->Translate(-scrolled.x, -scrolled.y);
            Draw(gc.get());
        }
    }
    return shot.ConvertToImage();
}

// Each page is drawn in its part of the view, from its picture or its tiles;
// gc is already scrolled.
void CanvasWnd::Draw(wxGraphicsContext* gc)
{
    // A scrolling view waits for the pictures turned as it is.
    if (Scrolls() && shownTurns != turns)
        return;
    const bool drawFit = DrawsFit();
    wxRect rects[2];
    if (!GetPageRects(&rects[0], &rects[1]))
        return;
    const wxGraphicsBitmap* bitmaps[2] = {drawFit ? &fitBitmap : &bitmap, drawFit ? &secondFitBitmap : &secondBitmap};
    for (int i = 0; i < 2; ++i) {
        if (rects[i].IsEmpty())
            continue;
        if (!bitmaps[i]->IsNull())
            gc->DrawBitmap(*bitmaps[i], ToLogical(rects[i].x), ToLogical(rects[i].y), ToLogical(rects[i].width),
                           ToLogical(rects[i].height));
        PaintTiles(gc, i, rects[i]);
    }
}

// A scrolling view draws the copy made for it, or the picture on show until
// it comes, at the view's size: the part in the window is all that is scaled.
bool CanvasWnd::GetPageRects(wxRect* earlier, wxRect* later) const
{
    wxRect parts[2];
    wxPoint at(0, 0);
    if (Scrolls()) {
        wxSize view;
        if (!ViewSize(&view) || (fitBitmap.IsNull() && bitmap.IsNull()))
            return false;
        at = ViewOrigin(view);
        if (hasSecond)
            SpreadParts(UnturnedSize(pictureSize, shownTurns), UnturnedSize(secondSize, shownTurns), turns,
                        rightToLeft, view, parts);
        else
            parts[0] = wxRect(wxPoint(0, 0), view);
    } else {
        const bool drawFit = DrawsFit();
        // In real size the fitted copy stands in until the full picture comes.
        if (drawFit && !GetFitOrigin(&at))
            return false;
        if (!drawFit && bitmap.IsNull() && !RealSizeTiles(0))
            return false;
        DrawnParts(parts);
    }
    *earlier = wxRect(parts[0].GetPosition() + at, parts[0].GetSize());
    *later = hasSecond ? wxRect(parts[1].GetPosition() + at, parts[1].GetSize()) : wxRect();
    return true;
}

// A picture too large to hold is drawn from tiles at real size; any other
// picture ends the tiles of the one before in its place. A view larger than
// its copy shows its tiles once painted at its size.
void CanvasWnd::ShowTiles(int page, const PagePicture& picture)
{
    tiledEntries[page] = picture.entry;
    if (fit2Window != 0 || !picture.tiled || !picture.entry || !host) {
        tiles[page].Stop();
        return;
    }
    tiles[page].SetDecoders(&host->Decoders());
    tiles[page].Show(picture.entry, picture.key.turns, picture.key.colourManaged, picture.size);
}

wxPoint CanvasWnd::ScrollPosition() const
{
    const wxPoint at = CalcUnscrolledPosition(wxPoint(0, 0));
    const wxSize device = ToDevice(wxSize(at.x, at.y));
    return wxPoint(device.x, device.y);
}

// The part of a page in the window, its part of the view at part: the
// context is already scrolled. A scrolling view's copy, stretched, stands in
// for the tiles not come; at real size a placeholder does.
void CanvasWnd::PaintTiles(wxGraphicsContext* gc, int page, const wxRect& part)
{
    const bool scrolls = Scrolls();
    if (!scrolls && fit2Window != 0)
        return;
    TiledPage& pageTiles = tiles[page];
    if (scrolls) {
        if (!tiledEntries[page] || !host || !TiledPage::Needed(part.GetSize())) {
            pageTiles.Stop();
            return;
        }
        pageTiles.SetDecoders(&host->Decoders());
        pageTiles.Show(tiledEntries[page], turns, colourManaged, part.GetSize());
    }
    const wxSize client = ToDevice(GetClientSize());
    pageTiles.Paint(gc, wxRect(ScrollPosition() - part.GetPosition(), client), part.GetPosition(),
                    1 / GetContentScaleFactor(), !scrolls);
}

void CanvasWnd::LetGoOfDecoders()
{
    for (TiledPage& pageTiles : tiles)
        pageTiles.SetDecoders(nullptr);
}

void CanvasWnd::OnTileAnswer(wxThreadEvent&)
{
    const bool earlier = tiles[0].TakeTiles();
    const bool later = tiles[1].TakeTiles();
    if (earlier || later)
        Refresh(false);
}

void CanvasWnd::OnSize(wxSizeEvent& event)
{
    lastSize = event.GetSize();
    if (pictureSize.x > 0 && pictureSize.y > 0) {
        ProcessImage();
        Refresh(true);
    } else if (host) {
        // The first page waits for the window's first real size.
        host->PictureNeeded();
    }
}

// The key table says what each key does here: at real size the arrows
// scroll, and the canvas runs menu keys itself, because on GTK some never
// reach their accelerators while it has the focus.
void CanvasWnd::OnKeyDown(wxKeyEvent& event)
{
    if (!host) {
        event.Skip();
        return;
    }
    if (Scrolls() && ScrollKey(event))
        return;
    host->RunKey(event, true);
}

// A scrolling view scrolls in window pixels: the arrows step as far as a
// scroll unit at real size.
bool CanvasWnd::ScrollKey(const wxKeyEvent& event)
{
    if (event.GetModifiers() != wxMOD_NONE)
        return false;
    const int step = 30;
    int dx = 0;
    int dy = 0;
    switch (event.GetKeyCode()) {
    case WXK_UP:
        dy = -step;
        break;
    case WXK_DOWN:
        dy = step;
        break;
    case WXK_LEFT:
        dx = -step;
        break;
    case WXK_RIGHT:
        dx = step;
        break;
    default:
        return false;
    }
    int x = 0;
    int y = 0;
    GetViewStart(&x, &y);
    Scroll(std::max(0, x + dx), std::max(0, y + dy));
    return true;
}

void CanvasWnd::OnMouseWheel(wxMouseEvent& event)
{
    if (host)
        host->OnMouseWheel(event);
}
