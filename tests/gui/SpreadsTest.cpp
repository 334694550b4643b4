// The pairing of two-page mode, as tables of small books: each letter one
// page (t tall, w wide, d marked double, ? not known yet), each case the
// spreads every page lands on.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FitSize.h"
#include "Spreads.h"

namespace
{

// Checks how a book's pages are paired into spreads and how high the two pages of a spread are
// drawn, with no window involved. Book turns a string of letters into a Spreads object, and Walk
// writes that object's spreads as text, so a case is a book and the line it should give. The other
// tests look up single pages, including ones outside the book, and check the rules for page shapes
// and the common height.
Spreads Book(const std::string& pages, bool firstAlone, bool shift)
{
    Spreads spreads;
    // The number of pages has to be set first, because SetShape turns down a page outside the
    // book.
    spreads.Reset(int(pages.size()));
    spreads.SetFirstAlone(firstAlone);
    spreads.SetShift(shift);
    for (size_t i = 0; i < pages.size(); ++i) {
        // A letter other than w, d or t gives Unknown, which is how the question marks in the
        // tables work.
        const PageShape shape = pages[i] == 'w'   ? PageShape::Wide
                                : pages[i] == 'd' ? PageShape::Double
                                : pages[i] == 't' ? PageShape::Tall
                                                  : PageShape::Unknown;
        spreads.SetShape(int(i), shape);
    }
    return spreads;
}

// The spreads from the first page on, stepping with Next: "0 1-2 3".
std::string Walk(const Spreads& spreads)
{
    std::string text;
    SSpread spread = spreads.SpreadOf(0);
    // A count of 0 is the answer for a book without pages, so the text stays empty.
    while (spread.count > 0) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(spread.first);
        if (spread.count == 2)
            text += '-' + std::to_string(spread.Last());
        const SSpread next = spreads.Next(spread);
        // Next gives the last spread back unchanged when there is none after it. Without this test
        // the loop would never end.
        if (next == spread)
            break;
        spread = next;
    }
    return text;
}

TEST(SpreadsTest, PairsPagesAsTheRulesSay)
{
    struct Case
    {
        const char* what;
        const char* pages;
        bool firstAlone;
        bool shift;
        // What Walk should give. For "tttwttt" with both switches on, 0 is alone as the first page
        // and 1 by the shift. 2 would pair with 3, which is wide, so both stand alone. The shift
        // then leaves 4 alone after the wide page, and 5-6 pair.
        const char* spreads;
    } const cases[] = {
        {"no pages", "", true, false, ""},
        {"one page", "t", true, false, "0"},
        {"one page, first not alone", "t", false, false, "0"},
        {"two pages: the cover alone", "tt", true, false, "0 1"},
        {"two pages paired", "tt", false, false, "0-1"},
        {"odd count", "ttttt", true, false, "0 1-2 3-4"},
        {"even count: the last alone", "tttttt", true, false, "0 1-2 3-4 5"},
        {"even count, first not alone", "tttttt", false, false, "0-1 2-3 4-5"},
        {"odd count, first not alone", "ttttt", false, false, "0-1 2-3 4"},
        {"shifted", "tttttt", true, true, "0 1 2-3 4-5"},
        {"shifted, first not alone", "tttttt", false, true, "0 1-2 3-4 5"},
        {"shift on one page", "t", false, true, "0"},
        {"sizes not known pair as tall", "??????", true, false, "0 1-2 3-4 5"},
        {"a wide page where a spread starts: the pairing goes on after it", "tttwtt", true, false,
         "0 1-2 3 4-5"},
        {"a wide page where a spread ends: its partner alone too", "ttttwtt", true, false, "0 1-2 3 4 5-6"},
        {"two wide pages in a row", "ttwwtt", true, false, "0 1 2 3 4-5"},
        {"only wide pages", "wwww", true, false, "0 1 2 3"},
        {"only wide pages, first not alone", "wwww", false, true, "0 1 2 3"},
        {"a wide first page", "wttt", false, false, "0 1-2 3"},
        {"a wide last page", "tttw", false, false, "0-1 2 3"},
        {"a double page stands alone as a wide one", "tttdtt", true, false, "0 1-2 3 4-5"},
        {"the shift applies after a wide page too", "tttwttt", true, true, "0 1 2 3 4 5-6"},
    };
    for (const Case& c : cases) {
        const Spreads spreads = Book(c.pages, c.firstAlone, c.shift);
        EXPECT_EQ(Walk(spreads), c.spreads) << c.what;
        // Every page lands on the spread that holds it, and Previous walks
        // the same spreads back.
        for (int page = 0; page < spreads.GetCount(); ++page) {
            const SSpread spread = spreads.SpreadOf(page);
            EXPECT_TRUE(spread.Holds(page)) << c.what << ", page " << page;
            // Asking for either page of a pair must give the same spread, so the lookup may not
            // depend on which half is asked for.
            EXPECT_EQ(spreads.SpreadOf(spread.first), spread) << c.what << ", page " << page;
            // The first spread is left out because Previous stays on it: in "0 1-2", going back
            // from 0 gives 0, and Next then gives 1-2.
            if (spread.first > 0) {
                EXPECT_EQ(spreads.Next(spreads.Previous(spread)), spread) << c.what << ", page " << page;
            }
        }
    }
}

TEST(SpreadsTest, LandsOnTheSpreadThatHoldsThePage)
{
    // Twelve tall pages with the first alone: 0, then five pairs from 1-2 to 9-10, then 11 alone.
    const Spreads spreads = Book("tttttttttttt", true, false);
    struct Case
    {
        int page;
        int first;
        int count;
    } const cases[] = {
        {-10000, 0, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 1, 2}, {2, 1, 2},     {3, 3, 2},
        {10, 9, 2},     {11, 11, 1}, {12, 11, 1}, {10000, 11, 1},
    };
    for (const Case& c : cases) {
        const SSpread spread = spreads.SpreadOf(c.page);
        EXPECT_EQ(spread.first, c.first) << c.page;
        EXPECT_EQ(spread.count, c.count) << c.page;
    }
    // A Spreads object that was never given a number of pages answers like an empty book.
    EXPECT_EQ(Spreads().SpreadOf(0).count, 0);
    // At either end the step stays.
    EXPECT_EQ(spreads.Previous(spreads.SpreadOf(0)), spreads.SpreadOf(0));
    EXPECT_EQ(spreads.Next(spreads.SpreadOf(11)), spreads.SpreadOf(11));
}

TEST(SpreadsTest, ShapesComeFromSizesAndDoubleStays)
{
    EXPECT_EQ(Spreads::ShapeOf(wxSize(4000, 3000)), PageShape::Wide);
    EXPECT_EQ(Spreads::ShapeOf(wxSize(3000, 4000)), PageShape::Tall);
    // Wide means strictly wider than high, so a square page still pairs. A side of 0 gives no
    // shape at all.
    EXPECT_EQ(Spreads::ShapeOf(wxSize(500, 500)), PageShape::Tall);
    EXPECT_EQ(Spreads::ShapeOf(wxSize(0, 500)), PageShape::Unknown);
    Spreads spreads = Book("ttt", false, false);
    // The result tells whether the shape changed, and setting Tall on a tall page changes nothing.
    EXPECT_FALSE(spreads.SetShape(1, PageShape::Tall));
    EXPECT_TRUE(spreads.SetShape(1, PageShape::Double));
    // The book's mark wins over the decoded size.
    EXPECT_FALSE(spreads.SetShape(1, PageShape::Tall));
    EXPECT_EQ(spreads.GetShape(1), PageShape::Double);
    // The book has pages 0 to 2, so 3 and -1 are both outside it and are turned down without a
    // change.
    EXPECT_FALSE(spreads.SetShape(3, PageShape::Wide));
    EXPECT_FALSE(spreads.SetShape(-1, PageShape::Wide));
}

// Both pages come out at the same height, side by side within the area.
TEST(SpreadsTest, FitHeightLeavesBothPagesTheSameHeightWithinTheArea)
{
    struct Case
    {
        const char* what;
        wxSize a, b, area;
        // The area's height, or less when both widths would not fit. The two squares are together
        // 2 wide for each 1 of height, so 1600 / 2 = 800. The strip and the page in the narrow
        // window are 0.01 + 0.75 = 0.76 wide, so 300 / 0.76 = 394.7, cut to 394.
        int height;
    } const cases[] = {
        {"two tall pages fit at the full height", {3000, 4000}, {3000, 4000}, {1600, 900}, 900},
        {"two square pages are too wide at the full height", {1000, 1000}, {1000, 1000}, {1600, 900}, 800},
        {"a strip beside a page", {100, 10000}, {3000, 4000}, {1600, 900}, 900},
        {"a strip beside a page in a narrow window", {100, 10000}, {3000, 4000}, {300, 900}, 394},
        {"pages of different heights", {600, 800}, {1200, 3200}, {640, 480}, 480},
        {"an empty page", {0, 10}, {10, 10}, {640, 480}, 0},
        {"no area", {10, 10}, {10, 10}, {0, 480}, 0},
    };
    for (const Case& c : cases) {
        const int height = Spreads::FitHeight(c.a, c.b, c.area);
        EXPECT_EQ(height, c.height) << c.what;
        // A height of 0 means that nothing can be drawn, so there are no sizes to compare.
        if (height <= 0)
            continue;
        int aw, ah, bw, bh;
        // Each page is fitted by itself into the whole width at the common height. If the height
        // is right, it is what limits both pages, so both reach it exactly and their widths
        // together stay within the area.
        ASSERT_TRUE(ComputeFitSize(c.a.x, c.a.y, c.area.x, height, &aw, &ah));
        ASSERT_TRUE(ComputeFitSize(c.b.x, c.b.y, c.area.x, height, &bw, &bh));
        EXPECT_EQ(ah, height) << c.what;
        EXPECT_EQ(bh, height) << c.what;
        EXPECT_LE(aw + bw, c.area.x) << c.what;
    }
}

} // namespace
