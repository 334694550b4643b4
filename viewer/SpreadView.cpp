#include "SpreadView.h"

#include <algorithm>
#include <cmath>

#include "FitSize.h"
#include "PictureTurn.h"

namespace
{
wxSize Transposed(const wxSize& size)
{
    return wxSize(size.y, size.x);
}

bool Known(const wxSize& size)
{
    return size.x > 0 && size.y > 0;
}

// The pages follow each other across the window, or down it once turned.
bool Across(int turns)
{
    return NormalTurns(turns) % 2 == 0;
}

// Turned clockwise, the unturned left page comes first (left, then top) for
// 0 and 1 quarter turns, last for 2 and 3.
bool EarlierFirst(int turns, bool rightToLeft)
{
    return (NormalTurns(turns) < 2) != rightToLeft;
}

// A page's width at the spread's height.
double WidthAt(const wxSize& page, int height)
{
    return double(page.x) * height / page.y;
}

// Shown pixels per spread pixel for a scrolling view of the spread.
double SpreadScale(const PageKey& key, const wxSize& turned)
{
    switch (key.view) {
    case VIEW_FIT_WIDTH:
        return double(key.area.x) / turned.x;
    case VIEW_FIT_HEIGHT:
        return double(key.area.y) / turned.y;
    default:
        return key.scale;
    }
}
} // namespace

wxSize UnturnedSize(const wxSize& turned, int turns)
{
    return Across(turns) ? turned : Transposed(turned);
}

wxSize SpreadSize(const wxSize& earlier, const wxSize& later)
{
    if (!Known(earlier) || !Known(later))
        return wxSize(0, 0);
    const int height = std::max(earlier.y, later.y);
    return wxSize(int(std::lround(WidthAt(earlier, height) + WidthAt(later, height))), height);
}

PageKey SpreadPageKey(const Spreads& spreads, int page, const PageKey& key)
{
    const SSpread spread = spreads.SpreadOf(page);
    if (key.fit == 0 || spread.count != 2 || !spread.Holds(page))
        return key;
    const wxSize own = spreads.GetSize(page);
    const wxSize other = spreads.GetSize(page == spread.first ? spread.Last() : spread.first);
    const bool across = Across(key.turns);
    PageKey pageKey = key;
    if (!Known(own) || !Known(other) || own == other) {
        if (across)
            pageKey.area.x = key.area.x / 2;
        else
            pageKey.area.y = key.area.y / 2;
        return pageKey;
    }
    if (key.view == VIEW_FIT_WINDOW) {
        // Down the window: the same as across it, with width and height swapped.
        const wxSize area = across ? key.area : Transposed(key.area);
        const int height = Spreads::FitHeight(own, other, area);
        if (height > 0)
            pageKey.area = across ? wxSize(area.x, height) : wxSize(height, area.x);
        return pageKey;
    }
    const wxSize whole = SpreadSize(own, other);
    const double scale = SpreadScale(key, across ? whole : Transposed(whole)) * whole.y / own.y;
    pageKey.view = VIEW_SCALE;
    // A copy bounded by the scales a view takes is stretched to its part.
    pageKey.scale = std::min(kMaxViewScale, std::max(kMinViewScale, scale));
    return pageKey;
}

void PlacePages(const wxSize drawn[2], int turns, bool rightToLeft, wxRect parts[2])
{
    const int first = EarlierFirst(turns, rightToLeft) ? 0 : 1;
    parts[first] = wxRect(wxPoint(0, 0), drawn[first]);
    const wxPoint next = Across(turns) ? wxPoint(drawn[first].x, 0) : wxPoint(0, drawn[first].y);
    parts[1 - first] = wxRect(next, drawn[1 - first]);
}

void SpreadParts(const wxSize& earlier, const wxSize& later, int turns, bool rightToLeft, const wxSize& view,
                 wxRect parts[2])
{
    const int height = std::max(earlier.y, later.y);
    const double widths[2] = {WidthAt(earlier, height), WidthAt(later, height)};
    const int first = EarlierFirst(turns, rightToLeft) ? 0 : 1;
    const bool across = Across(turns);
    const int length = across ? view.x : view.y;
    // Rounded once, so that the parts meet without a gap.
    const int split = int(std::lround(length * widths[first] / (widths[0] + widths[1])));
    parts[first] = across ? wxRect(0, 0, split, view.y) : wxRect(0, 0, view.x, split);
    parts[1 - first] = across ? wxRect(split, 0, view.x - split, view.y) : wxRect(0, split, view.x, view.y - split);
}
