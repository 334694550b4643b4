#include "PageEngine.h"

#include <algorithm>
#include <cstdlib>

#include <sys/resource.h>

#include "BitmapMaker.h"
#include "DecoderEngine.h"
#include "EarlyStart.h"
#include "SpreadView.h"

namespace
{
size_t PixelBytes(const wxImage& image, size_t perPixel)
{
    return image.IsOk() ? size_t(image.GetWidth()) * size_t(image.GetHeight()) * perPixel : 0;
}

// Pages kept around the current one at most, ahead or behind: enough to go
// back a few pages at once.
const int kKeptAround = 4;

// Pages whose last answered order is remembered.
const size_t kAnsweredKept = 8;

// Above the window's priority, below what a lower one would starve.
const int kDecoderNice = 2;

// A picture and its bitmap, as Bytes() counts them.
const size_t kBytesPerPixel = 3 + 4;
} // namespace

PageEngine::PageEngine(size_t limitBytes) : limit(limitBytes), engine(new CDecoderEngine) {}

PageEngine::~PageEngine() = default;

bool PageEngine::Start(std::function<void()> notify)
{
    // Decoders started before the window are taken over.
    std::unique_ptr<CDecoderEngine> early = EarlyStart::TakeDecoders();
    if (early && early->IsRunning() && !engine->IsRunning())
        engine = std::move(early);
    engine->SetNotify(notify);
    maker.reset(new BitmapMaker(std::move(notify)));
    if (!engine->IsRunning() && !engine->Start(CDecoderEngine::DefaultCount()))
        return false;
    slots = size_t(std::max(1, engine->GetDecoderCount()));
    async = true;
    return true;
}

// The decoders use every core; the window must still get one at once when an
// event comes, so they run at a lower priority. Not before the first answer:
// until then the window is still being built and the decoders make the
// page it waits for. Decoders started since (a dead one's replacement, those
// left for later) are lowered with the next answer.
void PageEngine::YieldToWindow()
{
    for (int pid : engine->GetDecoderPids())
        if (getpriority(PRIO_PROCESS, id_t(pid)) < kDecoderNice)
            setpriority(PRIO_PROCESS, id_t(pid), kDecoderNice);
}

void PageEngine::SetSpreads(Spreads* layout)
{
    if (layout == spreads)
        return;
    spreads = layout;
    // The pages of a spread are made for their part of the window.
    ForgetPictures();
}

void PageEngine::SetLimit(size_t limitBytes)
{
    ForgetPictures();
    limit = limitBytes;
}

void PageEngine::Open(int pageCount, Reader pageReader, PageKindOf pageKindOf)
{
    KeepShownEntry();
    ++archive;
    count = pageCount;
    reader = std::move(pageReader);
    kindOf = std::move(pageKindOf);
    earlyTag = 0;
    earlyPage = -1;
    earlyEntry.reset();
    ForgetPictures();
    answered.clear();
    failures.clear();
    trail.clear();
    current = -1;
    shown = keptEntry ? kKeptPage : -1;
    wanted = -1;
    reportDue = false;
    outcomes.clear();
}

// The entry the picture on show was made from, kept as its book closes.
void PageEngine::KeepShownEntry()
{
    // A spread is not made again without its book: its picture stays as it is.
    if (!async || shown < 0 || shown == kKeptPage || spreads)
        return;
    keptEntry = shownEntry;
}

void PageEngine::SetKey(const PageKey& newKey)
{
    if (newKey == key)
        return;
    key = newKey;
    // Pictures made for another mode or area are of no use any more.
    ForgetPictures();
}

void PageEngine::ForgetPictures()
{
    held.clear();
    making.clear();
    if (maker)
        maker->Clear();
    dropped.clear();
}

void PageEngine::Ask(int page, const PageKey& pageKey)
{
    SetKey(pageKey);
    if (page != current)
        dropped.clear();
    current = page;
    // A page that failed before is tried again, as turning to it always does.
    failures.erase(std::remove_if(failures.begin(), failures.end(), [page](const Failure& f) { return f.page == page; }),
                   failures.end());
    if (FindHeld(page))
        ++hits;
    trail.push_back(page);
    reportDue = true;
    Resolve();
    Trim(0, true);
    // The page turned to goes out at once (both pages of a spread, each to a
    // decoder of its own); the pages beside it wait for FeedOne, so the turn
    // shows a page made ahead without reading others.
    SubmitWanted();
}

void PageEngine::Follow(int page, uint64_t tag, std::shared_ptr<const EntryMemory> entry)
{
    earlyPage = page;
    earlyTag = tag;
    earlyEntry = std::move(entry);
}

void PageEngine::Refit(const PageKey& pageKey)
{
    SetKey(pageKey);
    Resolve();
    SubmitWanted();
}

void PageEngine::SubmitWanted()
{
    while (wanted >= 0 && orders.size() < slots) {
        const int page = NextOrder();
        if (page < 0)
            return;
        Submit(page);
    }
}

bool PageEngine::TakeAnswer()
{
    if (!async)
        return false;
    if (TakeBitmap())
        return true;
    SDecodeAnswer answer;
    if (!engine->TakeAnswer(answer))
        return false;
    const auto it =
        std::find_if(orders.begin(), orders.end(), [&answer](const Order& o) { return o.tag == answer.tag; });
    if (it != orders.end()) {
        const Order order = *it;
        orders.erase(it);
        if (order.archive != archive) {
            // An answer for the archive before: of no use.
        } else if (!answer.ok) {
            Fail(order.page, answer.message);
        } else {
            answered.push_back({order.page, order.tag});
            if (answered.size() > kAnsweredKept)
                answered.pop_front();
            if (spreads && spreads->SetSize(order.page, UnturnedSize(answer.size, order.key.turns))) {
                Outcome paired;
                paired.kind = Outcome::Paired;
                outcomes.push_back(std::move(paired));
            }
            // A page of a spread whose partner's size just came may have to
            // come out lower: it is ordered again.
            if (order.key == KeyFor(order.page))
                Keep(order.page, order.key, answer);
        }
    }
    YieldToWindow();
    Resolve();
    Trim(0, true);
    return true;
}

bool PageEngine::NeedsFeed() const
{
    return async && orders.size() < slots && NextOrder() >= 0;
}

bool PageEngine::FeedOne()
{
    // Pages are read ahead once the page turned to is painted: the decoders
    // left for later start then, not while the first page is on its way.
    engine->StartAll();
    if (!NeedsFeed())
        return false;
    Submit(NextOrder());
    return true;
}

bool PageEngine::NextOutcome(Outcome& out)
{
    if (outcomes.empty())
        return false;
    out = std::move(outcomes.front());
    outcomes.pop_front();
    return true;
}

// A picture whose bitmap is made is kept, and shown if it is waited for.
bool PageEngine::TakeBitmap()
{
    uint64_t tag = 0;
    wxGraphicsBitmap bitmap;
    if (!maker || !maker->Take(tag, bitmap))
        return false;
    const auto it = std::find_if(making.begin(), making.end(), [tag](const Making& m) { return m.tag == tag; });
    if (it != making.end()) {
        Making made = std::move(*it);
        making.erase(it);
        if (bitmap.IsNull())
            Fail(made.page, wxString());
        else if (made.picture.fitImage.IsOk())
            made.picture.fitBitmap = bitmap;
        else
            made.picture.bitmap = bitmap;
        if (!bitmap.IsNull())
            held.push_back({made.page, made.key, std::move(made.picture)});
    }
    Resolve();
    Trim(0, true);
    return true;
}

bool PageEngine::IsSettled() const
{
    return making.empty() && outcomes.empty() && orders.empty() && wanted < 0 && NextOrder() < 0;
}

size_t PageEngine::GetBytes() const
{
    size_t bytes = 0;
    for (const Held& h : held)
        bytes += h.picture.Bytes();
    for (const Making& m : making)
        bytes += m.picture.Bytes();
    return bytes;
}

bool PageEngine::Holds(int page) const
{
    return FindHeld(page) != nullptr;
}

const PageEngine::Held* PageEngine::FindHeld(int page) const
{
    const PageKey pageKey = KeyFor(page);
    for (const Held& h : held)
        if (h.page == page && h.key == pageKey)
            return &h;
    return nullptr;
}

std::vector<int> PageEngine::PagesOf(int page) const
{
    const SSpread spread = spreads && page >= 0 && page != kKeptPage ? spreads->SpreadOf(page) : SSpread();
    if (spread.count == 0)
        return {page};
    std::vector<int> pages;
    for (int p = spread.first; p <= spread.Last(); ++p)
        pages.push_back(p);
    return pages;
}

bool PageEngine::Among(int page, int turnedTo) const
{
    if (turnedTo < 0)
        return false;
    const std::vector<int> pages = PagesOf(turnedTo);
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

PageKey PageEngine::KeyFor(int page) const
{
    return spreads && page != kKeptPage ? SpreadPageKey(*spreads, page, key) : key;
}

const PageEngine::Failure* PageEngine::FindFailure(int page) const
{
    for (const Failure& f : failures)
        if (f.page == page)
            return &f;
    return nullptr;
}

// On its way: ordered from the decoders, or its bitmap being made.
bool PageEngine::Ordered(int page) const
{
    const PageKey pageKey = KeyFor(page);
    for (const Order& o : orders)
        if (o.page == page && o.key == pageKey && o.archive == archive)
            return true;
    for (const Making& m : making)
        if (m.page == page && m.key == pageKey)
            return true;
    return false;
}

bool PageEngine::Beside(int page) const
{
    if (spreads && current >= 0) {
        const SSpread here = spreads->SpreadOf(current);
        return spreads->Next(here).Holds(page) || spreads->Previous(here).Holds(page);
    }
    return page == current + 1 || page == current + 2 || page == current - 1;
}

// Walks back over the pages turned to: the last that is known to decode is
// shown, a page not known yet is waited for, and the failure of the page
// turned to is reported once.
void PageEngine::Resolve()
{
    for (size_t i = trail.size(); i-- > 0;) {
        const int page = trail[i];
        const std::vector<int> pages = PagesOf(page);
        const Failure* failure = nullptr;
        bool allFailed = true;
        for (int p : pages) {
            const Failure* f = FindFailure(p);
            failure = failure ? failure : f;
            allFailed = allFailed && f;
        }
        if (allFailed) {
            if (i + 1 == trail.size() && reportDue) {
                Outcome outcome;
                outcome.kind = Outcome::Fail;
                outcome.page = page;
                outcome.message = failure->message;
                outcomes.push_back(std::move(outcome));
                reportDue = false;
            }
            continue;
        }
        if (ShowIfReady(page, i + 1 == trail.size() && reportDue)) {
            reportDue = false;
            trail.clear();
            wanted = -1;
            return;
        }
        wanted = page;
        return;
    }
    trail.clear();
    wanted = -1;
    // The picture on show is made again for a new mode or area.
    if (shown < 0 || shownKey == key)
        return;
    bool allFailed = true;
    for (int p : PagesOf(shown))
        allFailed = allFailed && FindFailure(p);
    if (allFailed || ShowIfReady(shown, false))
        return;
    wanted = shown;
}

// Shows page (its spread) when each of its pages is made or has failed, and
// one at least is made; report: a failed page's reason goes with it.
bool PageEngine::ShowIfReady(int page, bool report)
{
    const std::vector<int> pages = PagesOf(page);
    const Failure* failed = nullptr;
    bool any = false;
    for (int p : pages) {
        if (const Failure* f = FindFailure(p))
            failed = failed ? failed : f;
        else if (FindHeld(p))
            any = true;
        else
            return false;
    }
    if (!any)
        return false;
    Show(page, pages, report ? failed : nullptr);
    return true;
}

void PageEngine::Show(int page, const std::vector<int>& pages, const Failure* failed)
{
    Outcome outcome;
    outcome.kind = Outcome::Show;
    outcome.page = pages.front();
    outcome.key = key;
    bool first = true;
    for (int p : pages) {
        const Held* h = FindHeld(p);
        if (!h)
            continue;
        if (first)
            outcome.picture = h->picture;
        else
            outcome.second = h->picture;
        outcome.hasSecond = !first;
        first = false;
    }
    if (failed) {
        outcome.partFailed = true;
        outcome.message = failed->message;
    }
    shownEntry = pages.size() == 1 ? outcome.picture.entry : nullptr;
    outcomes.push_back(std::move(outcome));
    shown = page;
    shownKey = key;
    if (page != kKeptPage)
        keptEntry.reset();
}

// The page the display waits for, then the next two and the previous one.
int PageEngine::NextOrder() const
{
    // A window not laid out yet has no area to fit to: its size event comes.
    // A page turned to in a book without pages is ordered too: it fails as
    // its entry is read, as the reference's does.
    if (!async || (key.fit != 0 && (key.area.x <= 0 || key.area.y <= 0)))
        return -1;
    if (wanted >= 0) {
        for (int page : PagesOf(wanted))
            if (!Ordered(page) && !FindHeld(page) && !FindFailure(page))
                return page;
        return -1;
    }
    if (current < 0)
        return -1;
    std::vector<int> beside = {current + 1, current + 2, current - 1};
    if (spreads) {
        // The next spread, then the one before.
        const SSpread here = spreads->SpreadOf(current);
        beside.clear();
        for (const SSpread& spread : {spreads->Next(here), spreads->Previous(here)})
            for (int page = spread.first; spread != here && page <= spread.Last(); ++page)
                beside.push_back(page);
    }
    for (int page : beside) {
        if (page < 0 || page >= count || Ordered(page) || FindHeld(page) || FindFailure(page) ||
            std::find(dropped.begin(), dropped.end(), page) != dropped.end())
            continue;
        return page;
    }
    return -1;
}

void PageEngine::Submit(int page)
{
    const PageKey pageKey = KeyFor(page);
    SDecodeOrder order = DecodeOrderFor(nullptr, 0, pageKey,
                                        kindOf && page != kKeptPage ? kindOf(page) : EPictureKind::None);
    order.tag = nextTag++;
    order.priority = Among(page, wanted) ? 0 : 1 + int(orders.size());
    std::shared_ptr<const EntryMemory> entry;
    if (page == earlyPage) {
        order.after = earlyTag;
        entry = std::move(earlyEntry);
        earlyTag = 0;
        earlyPage = -1;
    } else {
        // Made before for another area: the decoder may still hold it.
        for (const auto& last : answered)
            if (last.first == page)
                order.after = last.second;
    }
    wxString why;
    bool ordered = false;
    if (entry) {
        order.entry = std::move(entry);
        ordered = engine->Submit(order);
    } else if (page != kKeptPage) {
        ordered = reader && reader(page, order, why);
    } else if (keptEntry) {
        // The kept entry stays while its picture is on show; the order shares it.
        order.entry = keptEntry->memory;
        order.named = keptEntry->named;
        ordered = engine->Submit(order);
    }
    if (!ordered) {
        Fail(page, why);
        Resolve();
        return;
    }
    orders.push_back({order.tag, page, pageKey, archive});
}

void PageEngine::Fail(int page, const wxString& message)
{
    if (!FindFailure(page))
        failures.push_back({page, message});
}

// Keeps a picture that came: always the page the display waits for (the
// limit is restored once it is shown), the pages beside the current one when
// room can be made, any other near it only when it fits as it is.
void PageEngine::Keep(int page, const PageKey& pageKey, const SDecodeAnswer& answer)
{
    const wxImage& made = pageKey.fit != 0 ? answer.fitImage : answer.image;
    const size_t bytes = PixelBytes(made, kBytesPerPixel);
    if (!Among(page, wanted)) {
        if (std::abs(page - current) > kKeptAround)
            return;
        const bool beside = Beside(page);
        if (beside)
            Trim(bytes, false);
        if (GetBytes() + bytes > limit) {
            if (beside)
                dropped.push_back(page);
            return;
        }
    }
    PagePicture picture;
    if (!MakePagePicture(answer, pageKey, picture)) {
        Fail(page, wxString());
        return;
    }
    // The entry goes along from the order: the page's tiles and the picture
    // kept beyond its book are ordered from it without reading it again.
    if (answer.entry) {
        std::shared_ptr<PageEntry> entry(new PageEntry);
        entry->memory = answer.entry;
        entry->named = kindOf && page != kKeptPage ? kindOf(page)
                       : page == kKeptPage && keptEntry ? keptEntry->named
                                                        : EPictureKind::None;
        entry->tag = answer.tag;
        picture.entry = entry;
    } else if (DrawnFromTiles(pageKey, answer.size)) {
        Fail(page, wxString());
        return;
    }
    const wxImage& shown = picture.fitted ? picture.fitImage : picture.image;
    if (!shown.IsOk()) {
        // No fitted copy for an empty area: nothing to paint.
        held.push_back({page, pageKey, std::move(picture)});
        return;
    }
    const uint64_t tag = nextTag++;
    maker->Submit(tag, shown, Among(page, wanted));
    making.push_back({tag, page, pageKey, std::move(picture)});
}

// Drops kept pictures the reader has gone far from, then until room more
// bytes fit: those far from the current page first, the pages beside it only
// when evictNeeded.
void PageEngine::Trim(size_t room, bool evictNeeded)
{
    held.erase(std::remove_if(held.begin(), held.end(),
                              [this](const Held& h) { return std::abs(h.page - current) > kKeptAround; }),
               held.end());
    while (!held.empty() && GetBytes() + room > limit) {
        size_t victim = held.size();
        long long best = -1;
        for (size_t i = 0; i < held.size(); ++i) {
            const int page = held[i].page;
            const bool needed = Among(page, current) || Among(page, wanted) || Beside(page);
            if (needed && !evictNeeded)
                continue;
            const long long score = (needed ? 0 : (1LL << 40)) + std::abs(page - current);
            if (score > best) {
                best = score;
                victim = i;
            }
        }
        if (victim == held.size())
            return;
        held.erase(held.begin() + long(victim));
    }
}
