#pragma once
// Which pages two-page mode shows together. Pages pair in reading order. A
// page stands alone when it is wide (wider than high), marked as a double
// page, or the first page while "first page alone" is on; the page it would
// otherwise pair with then stands alone too, and the pairing starts again
// after it, so that one wide page does not put every later spread off by
// one. The shift moves the pairing by one page in every run of pages between
// pages that stand alone. A page whose size is not known yet pairs as a tall
// one.

#include <vector>

#include <wx/gdicmn.h>

enum class PageShape : unsigned char
{
    Unknown,
    Tall,
    Wide,
    // Marked as a double page by the book (ComicInfo.xml).
    Double,
};

struct SSpread
{
    int first = -1;
    // 0: no pages; else 1 or 2.
    int count = 0;

    int Last() const { return first + count - 1; }
    bool Holds(int page) const { return count > 0 && page >= first && page <= Last(); }
    bool operator==(const SSpread& other) const { return first == other.first && count == other.count; }
    bool operator!=(const SSpread& other) const { return !(*this == other); }
};

class Spreads
{
public:
    // count pages of unknown shape.
    void Reset(int count);
    int GetCount() const { return int(shapes.size()); }

    void SetFirstAlone(bool on)
    {
        firstAlone = on;
        runStarts.clear();
    }
    bool GetFirstAlone() const { return firstAlone; }
    void SetShift(bool on) { shift = on; }
    bool GetShift() const { return shift; }

    // False when the page's shape was known to be that already, or there is
    // no such page. A page marked double stays so whatever its size.
    bool SetShape(int page, PageShape shape);
    // A page's picture size, as the decoders found it before any turns
    // (the view's turns leave the pairing alone); true when that changed
    // the pairing.
    bool SetSize(int page, const wxSize& size);
    // (0, 0) while not known.
    wxSize GetSize(int page) const;
    // The shape of a picture of that size.
    static PageShape ShapeOf(const wxSize& size);
    PageShape GetShape(int page) const;

    // The spread that holds page, clamped to the pages; count 0 without pages.
    SSpread SpreadOf(int page) const;
    // The spreads after and before; the same spread at either end.
    SSpread Next(const SSpread& spread) const;
    SSpread Previous(const SSpread& spread) const;

    // The height two pages are fitted to side by side, no gap between them,
    // within area: its height, or less when they would be wider than it. 0
    // when a size or the area is empty.
    static int FitHeight(const wxSize& a, const wxSize& b, const wxSize& area);

private:
    bool Alone(int page) const;
    // The first page of the run of pages that pair, for each page; made
    // again after a change, so that a long book is not walked every time.
    int RunStart(int page) const;

    std::vector<PageShape> shapes;
    std::vector<wxSize> sizes;
    mutable std::vector<int> runStarts;
    bool firstAlone = true;
    bool shift = false;
};
