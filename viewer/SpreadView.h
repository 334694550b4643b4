#pragma once
// A spread shown as one picture: its pages side by side at one height (the
// later one on the left right to left), the whole turned as the view turns
// every page and sized as a single page is, to the window, its width, its
// height or a scale. Each page is made by a decoder for the part of the view
// it takes, and drawn there.

#include <wx/gdicmn.h>

#include "PagePicture.h"
#include "Spreads.h"

// The key a page is made for in two-page mode, from the window's key. A
// page paired with one of the same size, or whose size or partner's size is
// not known yet (the pages of most books share one size), is made for its
// half of the area: a cold spread then needs one order per page. Pages of
// different sizes get their share of the spread's view.
PageKey SpreadPageKey(const Spreads& spreads, int page, const PageKey& key);

// A picture's size before the quarter turns it was made with.
wxSize UnturnedSize(const wxSize& turned, int turns);

// The spread's picture, unturned: the pages' unturned full sizes side by
// side, each brought to the taller one's height. (0, 0) when a size is empty.
wxSize SpreadSize(const wxSize& earlier, const wxSize& later);

// Where each page (earlier first) goes when both are drawn at the sizes
// given, already turned: one after the other along the spread, which runs
// down the window after an odd number of quarter turns.
void PlacePages(const wxSize drawn[2], int turns, bool rightToLeft, wxRect parts[2]);

// The part of a view of the spread (its turned size view) each page takes,
// earlier first: earlier and later are the pages' unturned full sizes.
void SpreadParts(const wxSize& earlier, const wxSize& later, int turns, bool rightToLeft, const wxSize& view,
                 wxRect parts[2]);
