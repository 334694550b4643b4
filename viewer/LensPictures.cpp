/*
 * Orders the magnifier's pictures from the decoders, collects them and hands them to a drawing
 * callback. An order goes out through the reader, the decoders call the relay from another thread,
 * and the owner then calls TakeAnswers and draws again. Draw itself orders the pieces it misses,
 * so a large picture fills in over several rounds. The parts and the piece orders have no lock and
 * belong to one thread; only the relay's callback is shared.
 */
#include "LensPictures.h"

#include <algorithm>
#include <atomic>

#include "FitSize.h"
#include "PagePicture.h"

namespace
{
// The decoders' answer channel of the lens (0 is the page turns', 1 and 2
// the views', 3 and 5 the canvas's tiles).
const int kLensChannel = 4;
// The lens shows what the pointer is over: it goes with the page on show.
const int kLensPriority = 0;

// Tags of their own: the page turns', the views' and the tiles' count from
// 1, 2^48 and 2^56.
std::atomic<uint64_t> nextTag{uint64_t(1) << 60};
} // namespace

void LensPictures::Relay::Call()
{
    // The lock is held while notify runs, so the destructor waits for a call under way. For that
    // reason notify must not destroy this object itself: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(lock);
    if (notify)
        notify();
}

LensPictures::LensPictures(std::function<void()> notify) : relay(new Relay)
{
    relay->notify = std::move(notify);
}

LensPictures::~LensPictures()
{
    {
        // The decoders' callback shares ownership of the relay and may outlive this object;
        // emptying notify turns late calls into nothing. The inner scope frees the lock before the
        // decoders are let go.
        std::lock_guard<std::mutex> guard(relay->lock);
        relay->notify = nullptr;
    }
    SetDecoders(nullptr);
}

void LensPictures::SetDecoders(CDecoderEngine* engine)
{
    if (engine == decoders)
        return;
    if (decoders) {
        // Must run while the old engine is still set, since cancelling and unkeeping go to it. The
        // loop below then empties the channel of answers already waiting.
        Forget();
        decoders->SetNotify(nullptr, kLensChannel);
        SDecodeAnswer stale;
        while (decoders->TakeAnswer(stale, kLensChannel)) {
        }
    }
    decoders = engine;
    if (decoders) {
        std::shared_ptr<Relay> through = relay;
        decoders->SetNotify([through] { through->Call(); }, kLensChannel);
    }
}

void LensPictures::SetReader(Reader pageReader, Canceller canceller, PageKindOf pageKindOf)
{
    // Pending orders are cancelled through the old canceller, so this comes before it is replaced.
    Forget();
    reader = std::move(pageReader);
    cancel = std::move(canceller);
    kindOf = std::move(pageKindOf);
}

void LensPictures::Cancel(uint64_t tag)
{
    // An order may still wait for its entry or already be with the decoders; which one is not
    // recorded, so both are told.
    if (cancel)
        cancel(tag);
    if (decoders)
        decoders->Cancel(tag);
}

// Its orders go; answers still coming for them are dropped as they come.
void LensPictures::Drop(int index)
{
    Part& part = parts[index];
    if (part.state == State::Coming)
        Cancel(part.tag);
    for (auto it = pieceOrders.begin(); it != pieceOrders.end();) {
        if (it->second.part == index) {
            Cancel(it->first);
            it = pieceOrders.erase(it);
        } else {
            ++it;
        }
    }
    // Lets the decoder free the picture it holds for this part. Resetting the part below also
    // clears its tag, and as tags are not reused, a late answer finds no match.
    if (part.keep && decoders)
        decoders->Unkeep(part.keep);
    part = Part();
}

void LensPictures::Forget()
{
    for (int i = 0; i < kParts; ++i)
        Drop(i);
}

void LensPictures::Use(int index, const wxImage& picture)
{
    Drop(index);
    // The source stays empty after the drop, so a later Order with pages does not take this
    // picture for its own.
    Part& part = parts[index];
    part.state = picture.IsOk() ? State::Ready : State::Failed;
    part.whole = picture;
    part.size = picture.IsOk() ? picture.GetSize() : wxSize();
}

// The same pages again (the view refitted, the lens turned back on) keep
// what came or is coming: a large page is not decoded again.
void LensPictures::Order(int index, const Source& source)
{
    Part& part = parts[index];
    // A failed part counts as settled too: the same pages are not tried again until the part is
    // dropped.
    if (part.state != State::None && part.source == source && !source.pages.empty())
        return;
    Drop(index);
    part.source = source;
    part.pages = source.pages;
    OrderFirst(index);
}

// The picture of the first page left, kept by its decoder when too large to
// come whole.
void LensPictures::OrderFirst(int index)
{
    Part& part = parts[index];
    // Set beforehand, so that each way out without an accepted order leaves the part failed.
    part.state = State::Failed;
    if (!decoders || !reader)
        return;
    while (!part.pages.empty()) {
        const int page = part.pages.front();
        PageKey realSize;
        realSize.fit = 0;
        realSize.turns = part.source.turns;
        realSize.colourManaged = part.source.colourManaged;
        SDecodeOrder order = DecodeOrderFor(nullptr, 0, realSize, kindOf ? kindOf(page) : EPictureKind::None);
        order.tag = nextTag++;
        order.keep = nextTag++;
        order.priority = kLensPriority;
        order.channel = kLensChannel;
        wxString why;
        if (reader(page, order, why)) {
            part.state = State::Coming;
            part.tag = order.tag;
            part.keep = order.keep;
            return;
        }
        // A refused page is removed, so the front is the page on order: with pages 4 and 5, if 4
        // is refused, 5 is ordered and stands first.
        part.pages.erase(part.pages.begin());
    }
}

LensPictures::State LensPictures::StateOf(int part) const
{
    return parts[part].state;
}

wxSize LensPictures::SizeOf(int part) const
{
    return parts[part].state == State::Ready ? parts[part].size : wxSize();
}

wxRect LensPictures::CellRect(const Part& part, const Cell& cell) const
{
    // In a picture 1300 wide, column 2 starts at 1024 and is cut to 276 pixels.
    const wxRect r(cell.first * kPieceSide, cell.second * kPieceSide, kPieceSide, kPieceSide);
    return r.Intersect(wxRect(part.size));
}

bool LensPictures::Draw(int index, const wxRect& area,
                        const std::function<void(const wxImage&, const wxPoint&)>& draw)
{
    Part& part = parts[index];
    // A failed part has nothing more to come and reports true; one still coming reports false.
    if (part.state != State::Ready)
        return part.state == State::Failed;
    if (part.whole.IsOk()) {
        draw(part.whole, wxPoint(0, 0));
        return true;
    }
    const wxRect shown = area.Intersect(wxRect(part.size));
    if (shown.IsEmpty())
        return true;
    // Trim measures from here when it chooses which pieces to drop.
    part.centre = wxPoint(shown.x + shown.width / 2, shown.y + shown.height / 2);
    const int col0 = shown.x / kPieceSide;
    const int row0 = shown.y / kPieceSide;
    // GetRight is the last pixel inside, not one past it: an area from 412 of width 100 ends at
    // 511 and stays in column 0, while one from 500 ends at 599 and reaches column 1.
    const int col1 = shown.GetRight() / kPieceSide;
    const int row1 = shown.GetBottom() / kPieceSide;
    CancelPieces(index, col0, row0, col1, row1);
    bool whole = true;
    for (int row = row0; row <= row1; ++row) {
        for (int col = col0; col <= col1; ++col) {
            const Cell cell(col, row);
            const auto it = part.pieces.find(cell);
            if (it != part.pieces.end()) {
                draw(it->second, CellRect(part, cell).GetTopLeft());
                continue;
            }
            // A failed piece is left blank and does not count as missing, or each redraw would
            // order it again.
            if (std::find(part.failed.begin(), part.failed.end(), cell) != part.failed.end())
                continue;
            whole = false;
            OrderPiece(index, cell);
        }
    }
    return whole;
}

// Orders for pieces the lens has left go: a pointer moving fast would
// otherwise queue the pieces of its whole way.
void LensPictures::CancelPieces(int index, int col0, int row0, int col1, int row1)
{
    for (auto it = pieceOrders.begin(); it != pieceOrders.end();) {
        const Cell& cell = it->second.cell;
        if (it->second.part == index &&
            (cell.first < col0 || cell.first > col1 || cell.second < row0 || cell.second > row1)) {
            Cancel(it->first);
            it = pieceOrders.erase(it);
        } else {
            ++it;
        }
    }
}

void LensPictures::OrderPiece(int index, const Cell& cell)
{
    // Draw may run many times while a piece is on its way; one order for it is enough.
    for (const auto& order : pieceOrders)
        if (order.second.part == index && order.second.cell == cell)
            return;
    const Part& part = parts[index];
    const int page = part.pages.front();
    SDecodeOrder order;
    order.tag = nextTag++;
    order.named = kindOf ? kindOf(page) : EPictureKind::None;
    order.wantImage = false;
    order.turns = part.source.turns;
    order.colourManaged = part.source.colourManaged;
    // The region is given in pixels of the turned, real-size picture, so the view is that full
    // size.
    order.view = part.size;
    order.region = CellRect(part, cell);
    order.keep = part.keep;
    order.after = part.tag;
    order.priority = kLensPriority;
    order.channel = kLensChannel;
    order.entry = part.entry;
    if (order.entry && decoders && decoders->Submit(order))
        pieceOrders[order.tag] = {index, cell};
    else
        parts[index].failed.push_back(cell);
}

bool LensPictures::TakeAnswers()
{
    if (!decoders)
        return false;
    bool changed = false;
    SDecodeAnswer answer;
    // Reads until the channel is empty, as several answers may be waiting. One that matches
    // neither a piece order nor a coming part is dropped here.
    while (decoders->TakeAnswer(answer, kLensChannel)) {
        const auto piece = pieceOrders.find(answer.tag);
        if (piece != pieceOrders.end()) {
            // Copied first, because erasing the order invalidates the iterator.
            const Piece taken = piece->second;
            pieceOrders.erase(piece);
            TakePiece(taken, answer);
            changed = true;
            continue;
        }
        for (int i = 0; i < kParts; ++i) {
            if (parts[i].state == State::Coming && parts[i].tag == answer.tag) {
                TakePicture(i, answer);
                changed = true;
            }
        }
    }
    return changed;
}

void LensPictures::TakePicture(int index, const SDecodeAnswer& answer)
{
    Part& part = parts[index];
    // No image though the decode went well means pieces, but only above the pixel limit; otherwise
    // it counts as a failure. The product is taken in 64 bits, since 50000 by 50000 is already too
    // much for an int.
    const bool inPieces =
        answer.ok && !answer.image.IsOk() && int64_t(answer.size.x) * int64_t(answer.size.y) > kMaxViewCopyPixels;
    if (answer.ok && (answer.image.IsOk() || inPieces)) {
        part.state = State::Ready;
        part.size = answer.size;
        part.whole = answer.image;
        if (inPieces)
            part.entry = answer.entry;
        // A picture that came whole needs no copy at the decoder. Zeroing the key keeps Drop from
        // releasing it a second time.
        if (!inPieces && decoders) {
            decoders->Unkeep(part.keep);
            part.keep = 0;
        }
        return;
    }
    // A spread's page that does not decode gives way to its partner.
    if (decoders)
        decoders->Unkeep(part.keep);
    part.keep = 0;
    part.pages.erase(part.pages.begin());
    OrderFirst(index);
}

void LensPictures::TakePiece(const Piece& piece, const SDecodeAnswer& answer)
{
    Part& part = parts[piece.part];
    // A piece of another size than its cell would leave a gap or overlap its neighbours, so it is
    // treated as failed.
    if (answer.ok && answer.fitImage.IsOk() && answer.fitImage.GetSize() == CellRect(part, piece.cell).GetSize()) {
        part.pieces[piece.cell] = answer.fitImage;
        Trim(part);
    } else {
        part.failed.push_back(piece.cell);
    }
}

// Drops the pieces farthest from where the lens last was.
void LensPictures::Trim(Part& part)
{
    while (part.pieces.size() > kMaxPieces) {
        auto farthest = part.pieces.end();
        // Below any squared distance, so the first piece is always chosen and the erase below has
        // a valid iterator. The squares are in 64 bits for the sake of very large pictures.
        long long best = -1;
        for (auto it = part.pieces.begin(); it != part.pieces.end(); ++it) {
            const wxRect r = CellRect(part, it->first);
            const long long dx = r.x + r.width / 2 - part.centre.x;
            const long long dy = r.y + r.height / 2 - part.centre.y;
            if (dx * dx + dy * dy > best) {
                best = dx * dx + dy * dy;
                farthest = it;
            }
        }
        part.pieces.erase(farthest);
    }
}

size_t LensPictures::GetBytes() const
{
    size_t bytes = 0;
    for (const Part& part : parts) {
        // Three bytes a pixel, for red, green and blue: a full piece is 786432 bytes, so twelve
        // take 9437184. What the decoders keep is not counted.
        if (part.whole.IsOk())
            bytes += size_t(part.whole.GetWidth()) * size_t(part.whole.GetHeight()) * 3;
        for (const auto& piece : part.pieces)
            bytes += size_t(piece.second.GetWidth()) * size_t(piece.second.GetHeight()) * 3;
    }
    return bytes;
}
