#pragma once
// A page too large to hold whole, drawn from tiles: the decoder that made the
// page keeps its picture, and makes the tiles of the view on screen (and a
// ring of tiles around it) as they are painted. The window holds only tiles,
// within a limit, dropping those farthest from the screen; a tile not come
// yet is painted as a placeholder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/graphics.h>

#include "PagePicture.h"

class CDecoderEngine;

class TiledPage
{
public:
    // Tiles are squares of this side in view pixels, the last ones of a row
    // or column cut to the view.
    static const int kTileSide = 512;
    // Tiles kept at most, in bytes of their bitmaps: a large screen's worth
    // and the ring around it.
    static const size_t kLimit = size_t(96) << 20;

    // notify runs on another thread whenever a tile is ready; the owner then
    // calls TakeTiles on the GUI thread. channel: the decoders' answer
    // channel of these tiles, none other's.
    TiledPage(std::function<void()> notify, int channel);
    ~TiledPage();
    TiledPage(const TiledPage&) = delete;
    TiledPage& operator=(const TiledPage&) = delete;

    // A view of this size (device pixels) is drawn from tiles.
    static bool Needed(const wxSize& view);

    // The decoders the tiles are ordered from; null lets go of them.
    void SetDecoders(CDecoderEngine* engine);
    // Draws the page of entry, turned by quarter turns, at view's size.
    void Show(const std::shared_ptr<const PageEntry>& entry, int turns, bool colourManaged, const wxSize& view);
    // Forgets the page, its tiles and its orders; its decoder may give the
    // picture up.
    void Stop();
    bool IsShowing() const { return entry != nullptr; }
    wxSize GetView() const { return view; }

    // Paints the tiles inside visible (view pixels) with the view's top left
    // at origin, both in device pixels, each device pixel toLogical of the
    // context's units; a placeholder stands for each tile not come, unless
    // what is painted already stands for them. Orders the tiles missing there
    // and around.
    void Paint(wxGraphicsContext* gc, const wxRect& visible, const wxPoint& origin, double toLogical,
               bool placeholders = true);
    // Takes the tiles that came; true when one did (paint again).
    bool TakeTiles();

    // The part of the view (view pixels) painted last (tests).
    wxRect GetLastPainted() const { return lastVisible; }
    size_t GetBytes() const;
    int GetTileCount() const { return int(tiles.size()); }
    // The decoders' order a tile at (col, row) takes (tests).
    SDecodeOrder OrderFor(int col, int row) const;

private:
    using Cell = std::pair<int, int>;
    struct Relay
    {
        std::mutex lock;
        std::function<void()> notify;
        void Call();
    };

    wxRect CellRect(const Cell& cell) const;
    // The cells that cover rect (view pixels), grown by ring cells each way.
    void CellsOf(const wxRect& rect, int ring, int* col0, int* row0, int* col1, int* row1) const;
    void OrderAround(const wxRect& visible);
    void Trim();
    void CancelOrders();

    std::shared_ptr<Relay> relay;
    const int channel;
    CDecoderEngine* decoders = nullptr;
    std::shared_ptr<const PageEntry> entry;
    int turns = 0;
    bool colourManaged = false;
    wxSize view;
    // What the decoder keeps the picture under while this page shows.
    uint64_t keep = 0;
    std::map<Cell, wxGraphicsBitmap> tiles;
    // Tiles ordered, by tag.
    std::map<uint64_t, Cell> orders;
    // Tiles the decoders could not make: not ordered again for this page.
    std::vector<Cell> failed;
    wxRect lastVisible;
};
