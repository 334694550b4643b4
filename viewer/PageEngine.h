#pragma once
// The viewer's side of the decoder processes: which pages to ask them for,
// in which order, what to keep of their answers, and which picture to show.
//
// The frame says which page the user turned to and for which mode and area.
// The engine asks the decoders for that page first, and for the pages beside
// it (the next two, the previous one) as decoders come free: never more
// orders than decoders, so a page the user has left is never queued, and an
// answer for it is kept only if it fits within the memory limit. In fit mode
// a page is only its fitted copy; the full picture comes only at real size.
// A page's entry is read on a thread of its own (EntryReader), which hands
// the order to the decoders, and a picture kept gets its bitmap on a thread of
// its own (BitmapMaker) before it can be shown, so the GUI thread only orders
// and paints.
//
// What it shows after any run of turns is what decoding every page in turn
// would show: when the page turned to does not decode, the last page before
// it (in the order of the turns) that does decode is shown, and the failure
// is reported for the page turned to.
//
// In two-page mode (SetSpreads) a page turned to stands for the spread that
// holds it: both pages are ordered at once, on two decoders, each made for
// its half of the view; once both sizes are known, a page whose partner has
// another size is fitted again, to its share of the spread, by the decoder
// that still holds its picture. The sizes the answers carry go into the spreads, which may pair
// the pages anew (a Paired outcome). A spread shows when each of its pages is
// made or has failed: a damaged page leaves its partner on show alone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "PagePicture.h"
#include "Spreads.h"

class BitmapMaker;

class PageEngine
{
public:
    static const size_t kDefaultLimit = size_t(256) << 20;
    // Has a page's entry read and order submitted with its bytes to the
    // decoders, or answered as failed through them; false with the reason
    // when it cannot be ordered at all (then no answer comes).
    using Reader = std::function<bool(int page, const SDecodeOrder& order, wxString& why)>;
    // The picture kind a page's entry name gives (Kiv_PictureKindOfName).
    using PageKindOf = std::function<EPictureKind(int page)>;

    struct Outcome
    {
        enum Kind
        {
            Show,
            Fail,
            // Two-page mode: a size came that pairs the pages anew.
            Paired,
        };
        Kind kind = Show;
        // Show: the first page of the spread.
        int page = -1;
        // Show: the picture, made for the key the engine was last given
        // (each page of a spread for its part of the area).
        PagePicture picture;
        // Show in two-page mode: the spread's other page, when it has one
        // that decoded.
        bool hasSecond = false;
        PagePicture second;
        // Show: the key the pictures were made for.
        PageKey key;
        // Fail: why the page turned to cannot be shown. Show: why a page of
        // the spread cannot be (partFailed).
        wxString message;
        bool partFailed = false;
    };

    explicit PageEngine(size_t limitBytes = kDefaultLimit);
    ~PageEngine();
    PageEngine(const PageEngine&) = delete;
    PageEngine& operator=(const PageEngine&) = delete;

    // Turns pages through the decoders (those EarlyStart began, if any):
    // notify runs on another thread whenever an answer or a bitmap is ready.
    // False when no decoder started. Without it the caller decodes each page
    // in the turn (Decoders().DecodeNow).
    bool Start(std::function<void()> notify);
    bool IsRunning() const { return async; }
    CDecoderEngine& Decoders() { return *engine; }

    // Two-page mode with these spreads (owned by the caller, which keeps them
    // for the open book); null: one page at a time.
    void SetSpreads(Spreads* layout);

    // Forgets what is kept; 0 keeps only the pages asked for.
    void SetLimit(size_t limitBytes);
    size_t GetLimit() const { return limit; }

    // An archive of count pages opened (count 0: closed): reader orders its
    // pages. The picture on show keeps the entry its order brought, so that
    // it can be made again once its book is closed. Answers still due for the
    // archive before are dropped when they come.
    void Open(int count, Reader reader, PageKindOf kindOf = nullptr);

    // The user turned to page; key: the canvas's mode and area now. Before
    // the window is on screen its area is not known yet (0 x 0 in key): the
    // page is ordered once the area is known.
    void Ask(int page, const PageKey& key);
    // The decoders are already decoding page under tag, an order made before
    // this engine took them over: the page's order follows it to the decoder
    // that took it, which then only fits the picture; entry: the bytes it
    // was made from, so that the page is not read again. Call after Open.
    void Follow(int page, uint64_t tag, std::shared_ptr<const EntryMemory> entry);
    // The mode or the area changed: the picture on show, or the one coming,
    // is made again for key.
    void Refit(const PageKey& key);
    // Takes one of the decoders' answers or one bitmap made, if one is
    // ready; call on the GUI thread after notify, and again while it returns
    // true, each in an event of its own.
    bool TakeAnswer();
    // Orders one page beside the current one (reading its entry), when a
    // decoder is free for it; call while it returns true, each in an event of
    // its own, after the page turned to is shown.
    bool FeedOne();
    bool NeedsFeed() const;
    // What to show, oldest first.
    bool NextOutcome(Outcome& out);
    bool HasOutcome() const { return !outcomes.empty(); }

    // Nothing is on its way: the page to show is shown (or failed) and the
    // pages beside it are made or tried, with their bitmaps.
    bool IsSettled() const;

    size_t GetBytes() const;
    // Pages kept.
    int GetPageCount() const { return int(held.size()); }
    bool Holds(int page) const;
    // Turns to a page that was ready when the user turned to it.
    unsigned GetHits() const { return hits; }

private:
    struct Held
    {
        int page;
        PageKey key;
        PagePicture picture;
    };
    // A picture kept once its bitmap is made.
    struct Making
    {
        uint64_t tag;
        int page;
        PageKey key;
        PagePicture picture;
    };
    struct Failure
    {
        int page;
        wxString message;
    };
    struct Order
    {
        uint64_t tag;
        int page;
        PageKey key;
        unsigned archive;
    };

    void YieldToWindow();
    void SetKey(const PageKey& newKey);
    void ForgetPictures();
    bool TakeBitmap();
    const Held* FindHeld(int page) const;
    const Failure* FindFailure(int page) const;
    bool Ordered(int page) const;
    bool Beside(int page) const;
    // The pages the page turned to stands for: itself, or its spread.
    std::vector<int> PagesOf(int page) const;
    // page is one of the pages turnedTo stands for.
    bool Among(int page, int turnedTo) const;
    // The key a page is made for: the window's, or its part of it.
    PageKey KeyFor(int page) const;
    void Resolve();
    bool ShowIfReady(int page, bool report);
    void Show(int page, const std::vector<int>& pages, const Failure* failed);
    int NextOrder() const;
    // Orders the pages the display waits for, as decoders are free.
    void SubmitWanted();
    void Submit(int page);
    void KeepShownEntry();
    void Fail(int page, const wxString& message);
    void Keep(int page, const PageKey& pageKey, const SDecodeAnswer& answer);
    void Trim(size_t room, bool evictNeeded);

    Spreads* spreads = nullptr;
    // The last order answered for each of a few pages: a page fitted again
    // goes to the decoder that may still hold its picture.
    std::deque<std::pair<int, uint64_t>> answered;
    size_t limit;
    std::unique_ptr<CDecoderEngine> engine;
    // Makes the bitmaps of the pictures kept.
    std::unique_ptr<BitmapMaker> maker;
    bool async = false;
    // Orders in flight at most: one per decoder.
    size_t slots = 1;
    uint64_t nextTag = 1;
    std::vector<Order> orders;
    // The order for earlyPage made before this engine started (Follow).
    uint64_t earlyTag = 0;
    int earlyPage = -1;
    std::shared_ptr<const EntryMemory> earlyEntry;
    // The picture on show outlives its archive until another one is shown:
    // its entry is kept, so that it can be made again for another mode or
    // area. It goes by the page number kKeptPage, which no book reaches.
    static const int kKeptPage = 1 << 30;
    std::shared_ptr<const PageEntry> keptEntry;
    // The entry of the picture on show (one page; none for a spread).
    std::shared_ptr<const PageEntry> shownEntry;

    unsigned archive = 0;
    int count = 0;
    Reader reader;
    PageKindOf kindOf;
    PageKey key;
    // Pictures made for key, with their bitmaps.
    std::vector<Held> held;
    std::vector<Making> making;
    // Pages that do not decode, whatever the key.
    std::vector<Failure> failures;
    // Pages beside the current one that came but were not kept.
    std::vector<int> dropped;

    // The pages turned to since the one on show, in order; the last is the
    // current page.
    std::vector<int> trail;
    int current = -1;
    int shown = -1;
    PageKey shownKey;
    // The page the display waits for; -1 for none.
    int wanted = -1;
    // The page turned to has not been reported as failed or shown yet.
    bool reportDue = false;
    std::deque<Outcome> outcomes;
    unsigned hits = 0;
};
