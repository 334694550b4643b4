#pragma once
// Many pages at once as small fitted copies (the page gallery's thumbnails,
// the continuous strip's pages), made by the decoder processes: which pages
// to ask them for, in which order, and what to keep of their answers.
//
// The view says which pages are on screen and which beside them it wants
// kept. Those on screen are ordered first, in the order given, then those
// beside them; never more orders than two per decoder, so a page scrolled
// away is never long in the queue (its queued order is cancelled). Every
// copy is fitted to one area. A copy kept gets its bitmap on a thread of its
// own (BitmapMaker) before the view sees it, and the entries are read on a
// thread of their own (EntryReader), so the GUI thread only orders and
// paints. The copies stay within a memory limit, those farthest
// from the screen going first; with keepOnlyWanted, none outside the pages
// wanted stays at all.
//
// The answers come on a channel of the decoders of their own, so that the
// page turns' engine, which shares the decoders, never sees them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/string.h>

#include "DecoderEngine.h"

class BitmapMaker;

class TileEngine
{
public:
    // Has a page's entry read and order submitted with its bytes to the
    // decoders, or answered as failed through them; false with the reason
    // when it cannot be ordered at all (then no answer comes).
    using Reader = std::function<bool(int page, const SDecodeOrder& order, wxString& why)>;
    // Drops an order whose entry is not read yet.
    using Canceller = std::function<void(uint64_t tag)>;
    // The picture kind a page's entry name gives (Kiv_PictureKindOfName).
    using PageKindOf = std::function<EPictureKind(int page)>;

    enum class State
    {
        Missing, // not made, or dropped
        Ordered, // on its way from the decoders, or its bitmap being made
        Ready,   // fitted copy and bitmap kept
        Failed,  // the page cannot be shown (damaged, not a picture, out of time)
    };

    struct Tile
    {
        wxImage image;
        wxGraphicsBitmap bitmap;
    };

    // notify runs on another thread whenever an answer or a bitmap is ready;
    // it is never called once the engine is gone. channel: the decoders'
    // channel of this engine's answers, one no other engine uses.
    TileEngine(int channel, std::function<void()> notify, size_t limitBytes);
    ~TileEngine();
    TileEngine(const TileEngine&) = delete;
    TileEngine& operator=(const TileEngine&) = delete;

    // The decoders to order from; null: none (nothing is ordered).
    void SetDecoders(CDecoderEngine* decoders);
    // A book of count pages opened (0: closed). Answers still due for the
    // book before are dropped when they come.
    void Open(int count, Reader reader, Canceller cancel, PageKindOf kindOf = nullptr);
    // Every copy is fitted to area (device pixels), smooth: with the smooth
    // filter. A change forgets the copies made.
    void SetArea(const wxSize& area, bool smooth);
    void SetLimit(size_t limitBytes, bool keepOnlyWanted);
    // Pages first..last are on screen (ordered first, in that order), those
    // up to keepFirst and keepLast beside them are wanted too (ahead first).
    // An empty range (last < first) wants nothing.
    void Want(int first, int last, int keepFirst, int keepLast);
    // Drops every order not yet taken by a decoder (the view is hidden).
    void Pause();

    // Takes one answer or one bitmap made, if one is ready; call on the GUI
    // thread after notify, and again while it returns true, each in an event
    // of its own. page: the page whose state changed, or -1.
    bool TakeAnswer(int* page = nullptr);
    // Orders one wanted page, when there is room.
    bool NeedsFeed() const;
    bool FeedOne();

    State StateOf(int page) const;
    // The copy kept for page; null when none.
    const Tile* Find(int page) const;
    // The full picture's size, once a copy of it was made (kept or not);
    // 0 x 0 before.
    wxSize PictureSize(int page) const;
    // Why the page failed; empty when it did not (or said nothing).
    wxString FailureOf(int page) const;
    // Every page on screen is made or failed.
    bool IsScreenMade() const;
    // ... and nothing is on its way.
    bool IsSettled() const;
    size_t GetBytes() const;
    int GetTileCount() const { return int(tiles.size()); }
    size_t GetLimit() const { return limit; }
    const wxSize& GetArea() const { return area; }

private:
    struct Order
    {
        uint64_t tag;
        int page;
        unsigned serial; // book and area it was made for
    };
    struct Making
    {
        uint64_t tag;
        int page;
        wxImage image;
    };
    // Lets the notify outlive nothing: the threads call through it, and the
    // engine unhooks it before it goes.
    struct Relay
    {
        std::mutex lock;
        std::function<void()> notify;
        void Call();
    };

    // The order goes whether its entry is being read or it is queued.
    void Cancel(uint64_t tag);
    bool Wanted(int page) const;
    bool OnScreen(int page) const;
    int NextOrder() const;
    bool Busy(int page) const;
    void Fail(int page, const wxString& why);
    void Keep(int page, const wxImage& image);
    bool TakeBitmap(int* page);
    void Trim();
    long long Distance(int page) const;
    void CancelUnwanted();
    void ForgetCopies();

    const int channel;
    std::shared_ptr<Relay> relay;
    std::unique_ptr<BitmapMaker> maker;
    CDecoderEngine* decoders = nullptr;
    size_t limit;
    bool keepOnlyWanted = false;
    int count = 0;
    Reader reader;
    Canceller cancel;
    PageKindOf kindOf;
    wxSize area;
    bool smooth = false;
    // Changes with the book and the area: answers made for others are dropped.
    unsigned serial = 1;
    uint64_t nextTag = 1;
    int first = 0, last = -1, keepFirst = 0, keepLast = -1;
    std::vector<Order> orders;
    // Orders cancelled that a decoder may have taken already: their answers
    // are still of use.
    std::vector<Order> cancelled;
    std::vector<Making> making;
    std::map<int, Tile> tiles;
    std::map<int, wxString> failures;
    std::map<int, wxSize> sizes;
};
