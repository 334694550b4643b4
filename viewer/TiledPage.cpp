/*
 * Shows one page, scaled to a view too large for a single copy, as a grid of square tiles that are
 * decoded as they come into sight. Show sets the picture and drops all that belonged to the one
 * before; Paint draws the tiles at hand and orders the missing ones; TakeTiles turns the answers
 * into bitmaps, after which the caller paints again. A cell is a column and a row, and orders,
 * tiles and failed together tell which cells need no new order.
 */
#include "TiledPage.h"

#include <algorithm>
#include <atomic>

#include <wx/brush.h>
#include <wx/pen.h>

#include "DecoderEngine.h"

namespace
{
// The tiles on screen go with the page on show; those around, after them
// and before the pages read ahead.
const int kScreenPriority = 0;
const int kRingPriority = 1;

// Tags of their own: the page turns' and the views' count from 1 and 2^48.
std::atomic<uint64_t> nextTag{uint64_t(1) << 56};
} // namespace

void TiledPage::Relay::Call()
{
    // Held during the call, so that the destructor cannot finish while notify is running.
    std::lock_guard<std::mutex> guard(lock);
    if (notify)
        notify();
}

TiledPage::TiledPage(std::function<void()> notify, int answerChannel) : relay(new Relay), channel(answerChannel)
{
    relay->notify = std::move(notify);
}

TiledPage::~TiledPage()
{
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        relay->notify = nullptr;
    }
    SetDecoders(nullptr);
}

bool TiledPage::Needed(const wxSize& size)
{
    // Multiplied in 64 bits: 50000 x 50000 is 2.5 billion, more than an int holds.
    return size.x > 0 && size.y > 0 && int64_t(size.x) * int64_t(size.y) > kMaxViewCopyPixels;
}

void TiledPage::SetDecoders(CDecoderEngine* engine)
{
    if (engine == decoders)
        return;
    if (decoders) {
        // Stop withdraws the orders and the kept picture from the old engine, so it runs before
        // the switch. It also forgets the entry: nothing is drawn until Show is called again.
        Stop();
        decoders->SetNotify(nullptr, channel);
        SDecodeAnswer stale;
        while (decoders->TakeAnswer(stale, channel)) {
        }
    }
    decoders = engine;
    if (decoders) {
        std::shared_ptr<Relay> through = relay;
        decoders->SetNotify([through] { through->Call(); }, channel);
    }
}

void TiledPage::Show(const std::shared_ptr<const PageEntry>& pageEntry, int pageTurns, bool managed,
                     const wxSize& size)
{
    // Entries are compared by pointer, so the same page in a new entry starts afresh. Without a
    // change the tiles stay, and Show can be called repeatedly at no cost.
    if (entry == pageEntry && turns == pageTurns && colourManaged == managed && view == size)
        return;
    Stop();
    entry = pageEntry;
    turns = pageTurns;
    colourManaged = managed;
    view = size;
    // A new number for each picture shown: every tile's order carries it, and Stop gives it back
    // with Unkeep.
    keep = nextTag++;
}

void TiledPage::Stop()
{
    if (!entry)
        return;
    // With the orders forgotten, an answer that comes late matches no tag in TakeTiles and cannot
    // land in the next picture's grid.
    CancelOrders();
    if (decoders)
        decoders->Unkeep(keep);
    keep = 0;
    entry.reset();
    tiles.clear();
    failed.clear();
    view = wxSize();
    lastVisible = wxRect();
}

void TiledPage::CancelOrders()
{
    if (decoders)
        for (const auto& order : orders)
            decoders->Cancel(order.first);
    orders.clear();
}

size_t TiledPage::GetBytes() const
{
    size_t bytes = 0;
    for (const auto& tile : tiles) {
        const wxRect r = CellRect(tile.first);
        bytes += size_t(r.width) * size_t(r.height) * 4;
    }
    return bytes;
}

wxRect TiledPage::CellRect(const Cell& cell) const
{
    // Cells in the last column and row are cut off at the view's edge: were kTileSide 512, column
    // 2 of a view 1300 wide would be 276 wide.
    const wxRect r(cell.first * kTileSide, cell.second * kTileSide, kTileSide, kTileSide);
    return r.Intersect(wxRect(view));
}

void TiledPage::CellsOf(const wxRect& rect, int ring, int* col0, int* row0, int* col1, int* row1) const
{
    // Rounded up, so that a part tile at the edge counts: with a side of 512, a width of 1300
    // gives 1811 / 512 = 3 columns. GetRight and GetBottom are the last pixels inside, so a rect
    // ending right at a tile's edge does not take in the next tile. The rect must lie within the
    // view, as Paint sees to.
    const int cols = (view.x + kTileSide - 1) / kTileSide;
    const int rows = (view.y + kTileSide - 1) / kTileSide;
    *col0 = std::max(0, rect.x / kTileSide - ring);
    *row0 = std::max(0, rect.y / kTileSide - ring);
    *col1 = std::min(cols - 1, (rect.GetRight()) / kTileSide + ring);
    *row1 = std::min(rows - 1, (rect.GetBottom()) / kTileSide + ring);
}

SDecodeOrder TiledPage::OrderFor(int col, int row) const
{
    SDecodeOrder order;
    if (!entry)
        return order;
    // Every tile's order shares the one sealed entry.
    order.entry = entry->memory;
    order.named = entry->named;
    order.colourManaged = colourManaged;
    order.turns = turns;
    order.wantImage = false;
    order.view = view;
    // The region is in pixels of the scaled view, not of the full picture; TakeTiles expects an
    // image of just this size.
    order.region = CellRect(Cell(col, row));
    order.keep = keep;
    // The decoder that made the page may still hold its picture.
    order.after = entry->tag;
    order.channel = channel;
    return order;
}

// The tiles on screen first, then a ring of tiles around them; orders for
// tiles beyond the ring are cancelled.
void TiledPage::OrderAround(const wxRect& visible)
{
    if (!decoders || !entry)
        return;
    int c0, r0, c1, r1, o0, p0, o1, p1;
    CellsOf(visible, 0, &c0, &r0, &c1, &r1);
    CellsOf(visible, 1, &o0, &p0, &o1, &p1);
    for (auto it = orders.begin(); it != orders.end();) {
        const Cell& cell = it->second;
        if (cell.first < o0 || cell.first > o1 || cell.second < p0 || cell.second > p1) {
            // The order is erased too, so an answer that still comes is ignored and the cell is
            // ordered again if it returns.
            decoders->Cancel(it->first);
            it = orders.erase(it);
        } else {
            ++it;
        }
    }
    // The first pass takes the cells on screen, the second the ring: with columns 2 to 3 on
    // screen, columns 1 and 4 wait for the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = p0; row <= p1; ++row) {
            for (int col = o0; col <= o1; ++col) {
                const bool onScreen = col >= c0 && col <= c1 && row >= r0 && row <= r1;
                const Cell cell(col, row);
                // Cells that are made, failed or already ordered are passed over. A failed cell
                // stays so until Stop clears the list.
                if (onScreen != (pass == 0) || tiles.count(cell) ||
                    std::find(failed.begin(), failed.end(), cell) != failed.end() ||
                    std::any_of(orders.begin(), orders.end(), [&](const auto& o) { return o.second == cell; }))
                    continue;
                SDecodeOrder order = OrderFor(col, row);
                order.tag = nextTag++;
                order.priority = onScreen ? kScreenPriority : kRingPriority;
                if (decoders->Submit(order))
                    orders[order.tag] = cell;
                else
                    failed.push_back(cell);
            }
        }
    }
}

void TiledPage::Paint(wxGraphicsContext* gc, const wxRect& visible, const wxPoint& origin, double toLogical,
                      bool placeholders)
{
    const wxRect shown = visible.Intersect(wxRect(view));
    if (!entry || shown.IsEmpty())
        return;
    lastVisible = shown;
    // Painting is what drives the orders: tiles for a new position are asked for only once it is
    // painted.
    OrderAround(shown);
    int c0, r0, c1, r1;
    CellsOf(shown, 0, &c0, &r0, &c1, &r1);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(wxColour(128, 128, 128)));
    for (int row = r0; row <= r1; ++row) {
        for (int col = c0; col <= c1; ++col) {
            const wxRect r = CellRect(Cell(col, row));
            // Moved by the origin in device pixels first, then scaled: origin 10, tile at 512 and
            // a factor of 0.5 give 261.
            const double x = (origin.x + r.x) * toLogical;
            const double y = (origin.y + r.y) * toLogical;
            const auto it = tiles.find(Cell(col, row));
            if (it != tiles.end())
                gc->DrawBitmap(it->second, x, y, r.width * toLogical, r.height * toLogical);
            else if (placeholders)
                gc->DrawRectangle(x, y, r.width * toLogical, r.height * toLogical);
        }
    }
}

bool TiledPage::TakeTiles()
{
    if (!decoders)
        return false;
    bool came = false;
    SDecodeAnswer answer;
    // Takes every answer waiting, so one call is enough after several notifies.
    while (decoders->TakeAnswer(answer, channel)) {
        const auto it = orders.find(answer.tag);
        if (it == orders.end())
            continue;
        const Cell cell = it->second;
        orders.erase(it);
        const wxRect r = CellRect(cell);
        wxGraphicsBitmap bitmap;
        // An image of another size would be stretched over the cell by Paint, so it counts as a
        // failure.
        if (answer.ok && answer.fitImage.IsOk() && answer.fitImage.GetSize() == r.GetSize())
            bitmap = ScreenBitmap(answer.fitImage);
        if (bitmap.IsNull()) {
            failed.push_back(cell);
            continue;
        }
        tiles[cell] = bitmap;
        came = true;
    }
    if (came)
        Trim();
    // True only when a tile was added; failures alone do not ask for a new paint.
    return came;
}

// Drops the tiles farthest from the screen until the rest fit the limit.
void TiledPage::Trim()
{
    // Distances are measured from the middle of what Paint last showed.
    const wxPoint centre(lastVisible.x + lastVisible.width / 2, lastVisible.y + lastVisible.height / 2);
    // One tile always stays, even if it exceeds the limit alone.
    while (GetBytes() > kLimit && tiles.size() > 1) {
        auto farthest = tiles.end();
        // Starting below 0 lets even a tile right at the centre be picked, so there is always one
        // to erase.
        long long best = -1;
        for (auto it = tiles.begin(); it != tiles.end(); ++it) {
            const wxRect r = CellRect(it->first);
            const long long dx = r.x + r.width / 2 - centre.x;
            const long long dy = r.y + r.height / 2 - centre.y;
            // Squared distances order the tiles as well as true ones would: 780 across and 144
            // down give 608400 + 20736 = 629136.
            if (dx * dx + dy * dy > best) {
                best = dx * dx + dy * dy;
                farthest = it;
            }
        }
        tiles.erase(farthest);
    }
}
