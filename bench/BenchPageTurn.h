#pragma once
// The pages of the page-turn benchmarks: 12-megapixel photo-like pictures,
// encoded once per run, and the window they are fitted to.

#include <string>

class CDecoderEngine;

namespace bench
{

const int kPageWidth = 4000;
const int kPageHeight = 3000;
// The client area of a large window on a full-HD screen.
const int kClientWidth = 1600;
const int kClientHeight = 900;

enum class PageFormat
{
    Jpeg,
    JpegXR,
    Webp,
    Avif,
    Jxl,
};
const int kPageFormats = 5;

// The encoded page; empty when the encoder failed.
const std::string& PageBytes(PageFormat format);
// The page with bytes of its own for number n, decoding to the same picture:
// a decoder that still has the picture of the same bytes only fits it again,
// so pages that stand for different pages must differ.
std::string DistinctPage(PageFormat format, int n);
// True when the toolkit runs with a display, so that bitmaps can be made.
bool HaveDisplay();
// The decoder processes of the benchmarks, started on first use and kept,
// as the viewer keeps them.
CDecoderEngine& Engine();

} // namespace bench
