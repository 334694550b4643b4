/*
 * Keeps a shape and a size for each page and works out the pairing on demand, without a stored
 * list of spreads. SetSize and SetShape record what becomes known, Alone says which pages break
 * the pairing, and SpreadOf pairs by distance from the start of the run that RunStart gives. Next
 * and Previous ask SpreadOf for the page just outside the spread. The run starts are a cache,
 * emptied whenever a shape changes.
 */
#include "Spreads.h"

#include <algorithm>
#include <cmath>

#include "FitSize.h"

void Spreads::Reset(int count)
{
    shapes.assign(size_t(std::max(0, count)), PageShape::Unknown);
    sizes.assign(shapes.size(), wxSize(0, 0));
    runStarts.clear();
}

bool Spreads::SetSize(int page, const wxSize& size)
{
    if (page < 0 || page >= GetCount() || size.x <= 0 || size.y <= 0)
        return false;
    sizes[size_t(page)] = size;
    // Read before the shape is stored. Unknown to Tall gives false, since both pair alike.
    const bool wasAlone = Alone(page);
    SetShape(page, ShapeOf(size));
    return Alone(page) != wasAlone;
}

wxSize Spreads::GetSize(int page) const
{
    return page >= 0 && page < GetCount() ? sizes[size_t(page)] : wxSize(0, 0);
}

bool Spreads::SetShape(int page, PageShape shape)
{
    if (page < 0 || page >= GetCount())
        return false;
    PageShape& known = shapes[size_t(page)];
    // A double mark lasts until Reset; a size arriving later is kept but cannot make the page pair
    // again.
    if (known == shape || known == PageShape::Double)
        return false;
    known = shape;
    runStarts.clear();
    return true;
}

PageShape Spreads::ShapeOf(const wxSize& size)
{
    if (size.x <= 0 || size.y <= 0)
        return PageShape::Unknown;
    return size.x > size.y ? PageShape::Wide : PageShape::Tall;
}

PageShape Spreads::GetShape(int page) const
{
    return page >= 0 && page < GetCount() ? shapes[size_t(page)] : PageShape::Unknown;
}

bool Spreads::Alone(int page) const
{
    const PageShape shape = shapes[size_t(page)];
    return shape == PageShape::Wide || shape == PageShape::Double || (page == 0 && firstAlone);
}

int Spreads::RunStart(int page) const
{
    // An emptied cache is refilled in one pass. With six pages, the first alone and page 3 wide,
    // the starts are 0, 1, 1, 1, 4, 4.
    if (runStarts.size() != shapes.size()) {
        runStarts.resize(shapes.size());
        for (size_t p = 0; p < shapes.size(); ++p)
            runStarts[p] = p > 0 && !Alone(int(p) - 1) ? runStarts[p - 1] : int(p);
    }
    return runStarts[size_t(page)];
}

SSpread Spreads::SpreadOf(int page) const
{
    const int count = GetCount();
    if (count == 0)
        return SSpread();
    page = std::min(std::max(page, 0), count - 1);
    if (Alone(page))
        return {page, 1};
    const int start = RunStart(page);
    const int pairsFrom = start + (shift ? 1 : 0);
    if (page < pairsFrom)
        return {page, 1};
    // Rounds down to the pair's first page: in a run from 1, page 4 gives 3, or 4 when shifted.
    const int first = pairsFrom + (page - pairsFrom) / 2 * 2;
    if (first + 1 < count && !Alone(first + 1))
        return {first, 2};
    return {first, 1};
}

SSpread Spreads::Next(const SSpread& spread) const
{
    if (spread.count == 0 || spread.Last() + 1 >= GetCount())
        return spread;
    return SpreadOf(spread.Last() + 1);
}

SSpread Spreads::Previous(const SSpread& spread) const
{
    if (spread.count == 0 || spread.first <= 0)
        return spread;
    return SpreadOf(spread.first - 1);
}

int Spreads::FitHeight(const wxSize& a, const wxSize& b, const wxSize& area)
{
    if (a.x <= 0 || a.y <= 0 || b.x <= 0 || b.y <= 0 || area.x <= 0 || area.y <= 0)
        return 0;
    // Each page is fitted to (area width, height) by the decoders: both must
    // come out at that height, and side by side no wider than the area.
    const auto fits = [&](int height) {
        int aw, ah, bw, bh;
        return ComputeFitSize(a.x, a.y, area.x, height, &aw, &ah) &&
               ComputeFitSize(b.x, b.y, area.x, height, &bw, &bh) && ah == height && bh == height &&
               aw + bw <= area.x;
    };
    if (fits(area.y))
        return area.y;
    // Pages of 600 x 800 in 1000 x 900 have aspects adding up to 1.5, so the search starts at
    // height 666.
    const double aspects = double(a.x) / a.y + double(b.x) / b.y;
    int height = std::min(area.y, int(std::floor(area.x / aspects)));
    // Truncation may leave it a pixel off.
    while (height > 1 && !fits(height))
        --height;
    return std::max(height, 1);
}
