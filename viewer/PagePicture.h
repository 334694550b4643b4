#pragma once
// A page's picture as the canvas shows it, made by the decoders for one mode
// and area: in fit mode the fitted copy and its bitmap, at real size the full
// picture and its bitmap. The viewer only makes the bitmaps, in the form the
// window paints without converting (its drawing surface's own pixels).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/graphics.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include "DecoderEngine.h"

// What a picture is made for: fit mode and its area, or real size; the
// rotation either way.
struct PageKey
{
    int fit = 1;
    // The fit area; 0 x 0 at real size.
    wxSize area;
    // Fit mode: shrunk with the smooth filter.
    bool smooth = false;
    // Fit mode: how the copy is sized for the area (the window, its width or
    // height, a scale), as SViewFit has it.
    EViewFit view = VIEW_FIT_WINDOW;
    double scale = 1;
    // Quarter turns clockwise.
    int turns = 0;
    // Converted to sRGB from the profile the page carries.
    bool colourManaged = false;

    bool operator==(const PageKey& other) const
    {
        return fit == other.fit && area == other.area && smooth == other.smooth && view == other.view &&
               scale == other.scale && turns == other.turns && colourManaged == other.colourManaged;
    }
    bool operator!=(const PageKey& other) const { return !(*this == other); }
};

// A page's entry, from the order that made its picture: for the orders of
// its tiles, and to make it again beyond its book.
struct PageEntry
{
    std::shared_ptr<const EntryMemory> memory;
    EPictureKind named = EPictureKind::None;
    // The order that made the page: its decoder may keep the picture.
    uint64_t tag = 0;
};

struct PagePicture
{
    // What the picture was made for.
    PageKey key;
    // The full picture's size as turned, also when the full picture is not
    // carried.
    wxSize size;
    wxImage image;
    // Made from image by MakeBitmaps; empty until then.
    wxGraphicsBitmap bitmap;
    // Fit mode: the fitted copy made for fitArea.
    bool fitted = false;
    wxSize fitArea;
    wxImage fitImage;
    wxGraphicsBitmap fitBitmap;
    // Real size: the picture is too large to carry whole (no image); the
    // view is drawn from tiles of entry.
    bool tiled = false;
    // The entry the picture was made from (always there for pictures drawn
    // from tiles, DrawnFromTiles).
    std::shared_ptr<const PageEntry> entry;
    // What the decoder said about the picture (warnings), for the status bar.
    wxString message;

    // Memory the picture holds, counted generously and as if its bitmap were
    // made (4 bytes a pixel, as the display keeps it), with its entry's.
    size_t Bytes() const;
    bool HasBitmaps() const;
    // Makes the bitmaps the pictures need; false when one cannot be made.
    bool MakeBitmaps();
};

// The decoders' order for an entry's bytes, made for key. named: the kind
// the entry's name gives, for bytes whose signature does not decide.
SDecodeOrder DecodeOrderFor(const unsigned char* bytes, size_t size, const PageKey& key,
                            EPictureKind named = EPictureKind::None);
// Takes a decoded answer for key; false when the answer lacks what key
// needs. The bitmaps are left to MakeBitmaps; the entry to the caller.
bool MakePagePicture(const SDecodeAnswer& answer, const PageKey& key, PagePicture& out);
// The size at which key's view (fit, area and scale) shows a picture of size
// (as turned); false when the view has none.
bool ViewSizeOf(const PageKey& key, const wxSize& size, wxSize* view);
// Whether a picture of size (as turned) is drawn from tiles for key: at real
// size, or in a view, larger than the largest copy a decoder makes.
bool DrawnFromTiles(const PageKey& key, const wxSize& size);
// The bitmap the canvas paints for a picture: the window's own pixel form, so
// that a paint only copies it. Invalid for an invalid picture.
wxGraphicsBitmap ScreenBitmap(const wxImage& image);
