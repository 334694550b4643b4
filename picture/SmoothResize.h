#pragma once
// Shrinking without aliasing: a separable fixed-point convolution whose
// support grows with the reduction, so that every source pixel counts.
// Enlarging stays the bilinear filter of ImageResize.

#include "ImageResize.h"

#include <wx/image.h>

enum class SmoothFilter
{
    Lanczos3,   // the default: sharpest, with a faint ring at hard edges
    CatmullRom, // cubic, a = -0.5
    Mitchell,   // cubic, B = C = 1/3: softer, hardly any ring
};

// Weights carry 14 fractional bits and sum to exactly one per output pixel,
// so a flat colour stays flat. The vertical pass runs first, into one row of
// bytes (rounded and clamped), and the horizontal pass reads that row: every
// code path gives the same bytes.

// Re-creates dst as a width x height picture without alpha holding the whole
// of src. When neither side shrinks this is Resize (bilinear); otherwise the
// convolution runs on both axes. Always true.
bool ResizeSmooth(wxImage& src, wxImage& dst, int width, int height,
                  SmoothFilter filter = SmoothFilter::Lanczos3);

// The convolution alone, from all of src into all of dst (both already at
// their sizes), on one code path. False when the path is not available or
// memory runs out (dst is then left as it was).
bool SmoothConvolveWith(ResizePath path, SmoothFilter filter, const wxImage& src, wxImage& dst);
