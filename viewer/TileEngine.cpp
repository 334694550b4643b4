/*
 * Keeps fitted copies of the pages around the view and asks the decoders for those it lacks. Want
 * sets the page ranges, FeedOne turns the next page without a copy into an order, and TakeAnswer
 * hands the decoded image to the bitmap maker and, on a later call, stores the finished bitmap in
 * tiles. After Open the ranges are empty until Want is called; after SetArea they hold, and
 * FeedOne orders the pages again. Only the relay takes a lock here, so all other state belongs to
 * one thread.
 */
#include "TileEngine.h"

#include <algorithm>
#include <atomic>

#include "BitmapMaker.h"
#include "DecoderEngine.h"

namespace
{
// A copy and its bitmap: 3 bytes a pixel, and 4 as the display keeps it.
const size_t kBytesPerPixel = 3 + 4;
// After the page turns' orders (0 for the page on show, 1... read ahead).
const int kScreenPriority = 10;
const int kBesidePriority = 11;
// Cancelled orders whose answers may still come; older ones are forgotten.
const size_t kCancelledKept = 64;

// Tags are unique across engines: an answer for an engine gone must not
// pass for one of the next.
std::atomic<uint64_t> nextTag{uint64_t(1) << 48};

// Memory a copy is counted as, bitmap included: 200 x 300 pixels count as 60000 * 7 = 420000
// bytes. The sides are widened before they are multiplied, so a large image cannot overflow an
// int.
size_t Bytes(const wxImage& image)
{
    return image.IsOk() ? size_t(image.GetWidth()) * size_t(image.GetHeight()) * kBytesPerPixel : 0;
}
} // namespace

void TileEngine::Relay::Call()
{
    // The lock is held while notify runs, so the destructor waits for a call in progress. For the
    // same reason notify must not destroy the engine itself.
    std::lock_guard<std::mutex> guard(lock);
    if (notify)
        notify();
}

TileEngine::TileEngine(int answerChannel, std::function<void()> notify, size_t limitBytes)
    : channel(answerChannel), relay(new Relay), limit(limitBytes)
{
    relay->notify = std::move(notify);
    // The callbacks own the relay, not the engine: one that comes late finds a live relay whose
    // notify is empty.
    std::shared_ptr<Relay> through = relay;
    maker.reset(new BitmapMaker([through] { through->Call(); }));
}

TileEngine::~TileEngine()
{
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        relay->notify = nullptr;
    }
    Pause();
    SetDecoders(nullptr);
}

void TileEngine::SetDecoders(CDecoderEngine* engine)
{
    if (engine == decoders)
        return;
    if (decoders) {
        // Cancelling needs the old engine, so this comes before decoders is switched.
        Pause();
        decoders->SetNotify(nullptr, channel);
        SDecodeAnswer stale;
        // Empties the channel of answers whose orders are forgotten just below.
        while (decoders->TakeAnswer(stale, channel)) {
        }
    }
    orders.clear();
    cancelled.clear();
    decoders = engine;
    if (decoders) {
        std::shared_ptr<Relay> through = relay;
        decoders->SetNotify([through] { through->Call(); }, channel);
    }
}

void TileEngine::Open(int pageCount, Reader pageReader, Canceller pageCancel, PageKindOf pageKindOf)
{
    // Must run before cancel is replaced: the pending orders are withdrawn through the old book's
    // canceller.
    Pause();
    orders.clear();
    cancelled.clear();
    ++serial;
    count = std::max(0, pageCount);
    reader = std::move(pageReader);
    cancel = std::move(pageCancel);
    kindOf = std::move(pageKindOf);
    ForgetCopies();
    failures.clear();
    sizes.clear();
    first = 0;
    last = -1;
    keepFirst = 0;
    keepLast = -1;
}

void TileEngine::SetArea(const wxSize& newArea, bool newSmooth)
{
    if (newArea == area && newSmooth == smooth)
        return;
    Pause();
    orders.clear();
    cancelled.clear();
    ++serial;
    area = newArea;
    smooth = newSmooth;
    // The pictures' sizes and failures hold for any area.
    ForgetCopies();
}

void TileEngine::SetLimit(size_t limitBytes, bool onlyWanted)
{
    limit = limitBytes;
    keepOnlyWanted = onlyWanted;
    Trim();
}

void TileEngine::ForgetCopies()
{
    tiles.clear();
    making.clear();
    maker->Clear();
}

void TileEngine::Want(int from, int to, int keepFrom, int keepTo)
{
    first = from;
    last = to;
    // The range kept is widened to hold the whole screen: Want(5, 7, 6, 6) keeps 5 to 7.
    keepFirst = std::min(keepFrom, from);
    keepLast = std::max(keepTo, to);
    // With 0 to -1 no page passes Wanted, so every pending order is cancelled below.
    if (last < first) {
        keepFirst = 0;
        keepLast = -1;
    }
    CancelUnwanted();
    Trim();
}

void TileEngine::Pause()
{
    if (!decoders)
        return;
    for (const Order& order : orders)
        Cancel(order.tag);
    // A decoder may have taken some of these already, so they are remembered for TakeAnswer to
    // match. The oldest are at the front and go first: of 70, the first 6 are erased.
    cancelled.insert(cancelled.end(), orders.begin(), orders.end());
    orders.clear();
    if (cancelled.size() > kCancelledKept)
        cancelled.erase(cancelled.begin(), cancelled.end() - long(kCancelledKept));
}

// A queued order for a page scrolled away gives its place to one on screen;
// one a decoder took already still answers.
void TileEngine::CancelUnwanted()
{
    if (!decoders)
        return;
    for (auto it = orders.begin(); it != orders.end();) {
        if (Wanted(it->page)) {
            ++it;
            continue;
        }
        Cancel(it->tag);
        cancelled.push_back(*it);
        it = orders.erase(it);
    }
    if (cancelled.size() > kCancelledKept)
        cancelled.erase(cancelled.begin(), cancelled.end() - long(kCancelledKept));
}

void TileEngine::Cancel(uint64_t tag)
{
    if (cancel)
        cancel(tag);
    decoders->Cancel(tag);
}

bool TileEngine::Wanted(int page) const
{
    // Want stores its ranges unclipped, so they may reach past either end of the book; the page is
    // checked against count here.
    return page >= keepFirst && page <= keepLast && page >= 0 && page < count;
}

bool TileEngine::OnScreen(int page) const
{
    return page >= first && page <= last && page >= 0 && page < count;
}

// A page whose bitmap is being made counts as busy, or it would be ordered twice. Cancelled orders
// do not count, so a page scrolled back into view can be ordered afresh.
bool TileEngine::Busy(int page) const
{
    for (const Order& o : orders)
        if (o.page == page)
            return true;
    for (const Making& m : making)
        if (m.page == page)
            return true;
    return false;
}

// The first page on screen not made, then the pages after the screen, then
// those before it.
int TileEngine::NextOrder() const
{
    if (!decoders || count <= 0 || area.x <= 0 || area.y <= 0 || last < first)
        return -1;
    // Four decoders allow 8 orders at once, and a count of 0 is taken as 1. Cancelled orders and
    // bitmaps being made take no slot.
    const size_t slots = size_t(2 * std::max(1, decoders->GetDecoderCount()));
    if (orders.size() >= slots)
        return -1;
    // A failed page is not open, so it is not tried again until Open clears the failures.
    auto open = [this](int page) {
        return page >= 0 && page < count && !tiles.count(page) && !failures.count(page) && !Busy(page);
    };
    // With 5 to 7 on screen, 3 to 9 kept and nothing made, successive calls give 5, 6, 7, 8, 9, 4,
    // 3.
    for (int page = std::max(first, 0); page <= last && page < count; ++page)
        if (open(page))
            return page;
    for (int page = last + 1; page <= keepLast && page < count; ++page)
        if (open(page))
            return page;
    for (int page = std::min(first - 1, count - 1); page >= keepFirst && page >= 0; --page)
        if (open(page))
            return page;
    return -1;
}

bool TileEngine::NeedsFeed() const
{
    return NextOrder() >= 0;
}

bool TileEngine::FeedOne()
{
    const int page = NextOrder();
    if (page < 0)
        return false;
    // Decoders left for later start now: many pages are wanted at once.
    decoders->StartAll();
    SDecodeOrder order;
    order.tag = nextTag++;
    order.fitArea = area;
    order.wantImage = false;
    order.smooth = smooth;
    if (kindOf)
        order.named = kindOf(page);
    order.priority = OnScreen(page) ? kScreenPriority : kBesidePriority;
    order.channel = channel;
    wxString why;
    // A page that cannot be ordered is marked failed and still returns true, as the next call can
    // go on to another page.
    if (!reader || !reader(page, order, why)) {
        Fail(page, why);
        return true;
    }
    orders.push_back({order.tag, page, serial});
    return true;
}

bool TileEngine::TakeAnswer(int* changed)
{
    if (changed)
        *changed = -1;
    // Finished bitmaps go before new answers, and a call handles one or the other, never both.
    if (TakeBitmap(changed))
        return true;
    SDecodeAnswer answer;
    if (!decoders || !decoders->TakeAnswer(answer, channel))
        return false;
    // Page -1 stands for an answer that matches no order; it is used up and true returned, so that
    // the caller goes on to the next.
    Order order = {0, -1, 0};
    auto match = [&answer](const Order& o) { return o.tag == answer.tag; };
    if (auto it = std::find_if(orders.begin(), orders.end(), match); it != orders.end()) {
        order = *it;
        orders.erase(it);
    } else if (auto late = std::find_if(cancelled.begin(), cancelled.end(), match); late != cancelled.end()) {
        order = *late;
        cancelled.erase(late);
    }
    if (order.page < 0 || order.serial != serial)
        return true;
    if (!answer.ok) {
        Fail(order.page, answer.message);
    } else {
        // The size is recorded even when the page is no longer wanted and its copy is dropped.
        sizes[order.page] = answer.size;
        if (Wanted(order.page))
            Keep(order.page, answer.fitImage);
    }
    // Reported although the bitmap may still be in the making: the page's size is known from here
    // on.
    if (changed)
        *changed = order.page;
    return true;
}

void TileEngine::Fail(int page, const wxString& why)
{
    failures[page] = why;
    // StateOf looks at the tiles first, so a copy left here would hide the failure.
    tiles.erase(page);
}

void TileEngine::Keep(int page, const wxImage& image)
{
    if (!image.IsOk()) {
        Fail(page, wxString());
        return;
    }
    const uint64_t tag = nextTag++;
    maker->Submit(tag, image, OnScreen(page));
    // The image stays here while its bitmap is made: GetBytes counts it, and TakeBitmap moves it
    // on into the tile.
    making.push_back({tag, page, image});
}

bool TileEngine::TakeBitmap(int* changed)
{
    uint64_t tag = 0;
    wxGraphicsBitmap bitmap;
    if (!maker->Take(tag, bitmap))
        return false;
    const auto it = std::find_if(making.begin(), making.end(), [tag](const Making& m) { return m.tag == tag; });
    // Trim or ForgetCopies dropped this copy while its bitmap was being made.
    if (it == making.end())
        return true;
    Making made = std::move(*it);
    making.erase(it);
    if (bitmap.IsNull())
        Fail(made.page, wxString());
    else
        tiles[made.page] = {made.image, bitmap};
    Trim();
    if (changed)
        *changed = made.page;
    return true;
}

// Pages between page and the screen, 0 when on it: with 5 to 7 on screen, both 3 and 9 give 2.
// With an empty range every page is at least 1 away, so Trim may drop any copy.
long long TileEngine::Distance(int page) const
{
    if (page < first)
        return first - page;
    if (page > last)
        return page - last;
    return 0;
}

// Copies on screen always stay: dropping one would only order it again.
void TileEngine::Trim()
{
    if (keepOnlyWanted) {
        for (auto it = tiles.begin(); it != tiles.end();)
            it = Wanted(it->first) ? std::next(it) : tiles.erase(it);
        // Copies still waiting for their bitmaps go too, with their pixels.
        for (auto it = making.begin(); it != making.end();) {
            if (Wanted(it->page)) {
                ++it;
                continue;
            }
            maker->Drop(it->tag);
            it = making.erase(it);
        }
    }
    // Copies in the making count towards the total but are not dropped here, so they can push
    // finished ones out.
    while (GetBytes() > limit) {
        auto victim = tiles.end();
        long long farthest = 0;
        for (auto it = tiles.begin(); it != tiles.end(); ++it) {
            const long long distance = Distance(it->first);
            // Strictly greater, so a page on screen (distance 0) is never picked, and of two
            // equally far the lower page goes.
            if (distance > farthest) {
                farthest = distance;
                victim = it;
            }
        }
        // Only copies on screen are left: the limit is exceeded rather than one of them dropped.
        if (victim == tiles.end())
            return;
        tiles.erase(victim);
    }
}

TileEngine::State TileEngine::StateOf(int page) const
{
    if (tiles.count(page))
        return State::Ready;
    if (failures.count(page))
        return State::Failed;
    return Busy(page) ? State::Ordered : State::Missing;
}

const TileEngine::Tile* TileEngine::Find(int page) const
{
    // The pointer handed out stays good while other pages come and go, but not once this page's
    // tile is erased, as Trim, Fail and ForgetCopies do.
    const auto it = tiles.find(page);
    return it == tiles.end() ? nullptr : &it->second;
}

wxSize TileEngine::PictureSize(int page) const
{
    const auto it = sizes.find(page);
    return it == sizes.end() ? wxSize(0, 0) : it->second;
}

wxString TileEngine::FailureOf(int page) const
{
    const auto it = failures.find(page);
    return it == failures.end() ? wxString() : it->second;
}

bool TileEngine::IsSettled() const
{
    return orders.empty() && making.empty() && IsScreenMade();
}

bool TileEngine::IsScreenMade() const
{
    // A failed page counts as made, since nothing more will come for it; an empty range is made at
    // once.
    for (int page = std::max(first, 0); page <= last && page < count; ++page)
        if (!tiles.count(page) && !failures.count(page))
            return false;
    return true;
}

size_t TileEngine::GetBytes() const
{
    size_t bytes = 0;
    for (const auto& tile : tiles)
        bytes += Bytes(tile.second.image);
    for (const Making& m : making)
        bytes += Bytes(m.image);
    return bytes;
}
