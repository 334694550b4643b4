#pragma once
// A page's picture as the canvas shows it, made by the decoders for one mode
// and area: in fit mode the fitted copy and its bitmap, at real size the full
// picture and its bitmap. The GUI thread only makes the bitmaps.

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include "DecoderEngine.h"

// What a picture is made for: fit mode and its area, or real size.
struct PageKey
{
    int fit = 1;
    // The fit area; 0 x 0 at real size.
    wxSize area;

    bool operator==(const PageKey& other) const { return fit == other.fit && area == other.area; }
    bool operator!=(const PageKey& other) const { return !(*this == other); }
};

struct PagePicture
{
    // The full picture's size, also when the full picture is not carried.
    wxSize size;
    wxImage image;
    wxBitmap bitmap;
    // Fit mode: the fitted copy made for fitArea.
    bool fitted = false;
    wxSize fitArea;
    wxImage fitImage;
    wxBitmap fitBitmap;
    // What the decoder said about the picture (warnings), for the status bar.
    wxString message;

    // Memory the picture holds, counted generously (a bitmap at 4 bytes a
    // pixel, as the display keeps it).
    size_t Bytes() const;
};

// The decoders' order for an entry's bytes, made for key.
SDecodeOrder PageOrder(const unsigned char* bytes, size_t size, const PageKey& key);
// Takes a decoded answer for key and makes its bitmaps; false when the
// answer lacks what key needs or a bitmap cannot be made.
bool MakePagePicture(const SDecodeAnswer& answer, const PageKey& key, PagePicture& out);
