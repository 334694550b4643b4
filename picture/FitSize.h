#pragma once
// The size of the fit-to-window copy of a picture: the client area's height
// or width, whichever the aspect ratios leave binding, the other side
// truncated toward zero. Beside it the other ways a page is sized for its
// area (its width, its height, a scale) and the bound on the copies made for
// them.

#include <cstdint>

// False (nothing written) when the picture has no area or the client area has
// no height or width.
bool ComputeFitSize(int pictureW, int pictureH, int clientW, int clientH, int* targetW, int* targetH);

enum EViewFit : int32_t
{
    VIEW_FIT_WINDOW = 0, // the whole page in the area (ComputeFitSize)
    VIEW_FIT_WIDTH = 1,  // the area's width, scrolling down
    VIEW_FIT_HEIGHT = 2, // the area's height, scrolling across
    VIEW_SCALE = 3,      // the page's size times a scale
};

// Scales a page is shown at: 5 % to 1600 %.
constexpr double kMinViewScale = 0.05;
constexpr double kMaxViewScale = 16.0;

// The largest copy a decoder makes for a view, in pixels and along a side (the
// drawing surfaces take no more). A view larger than that is painted from a
// smaller copy, stretched: 1600 % of a 12-megapixel page would take gigabytes.
constexpr int64_t kMaxViewCopyPixels = int64_t(4096) * 4096;
constexpr int kMaxViewCopySide = 32767;

struct SViewFit
{
    EViewFit fit = VIEW_FIT_WINDOW;
    int areaW = 0;
    int areaH = 0;
    // VIEW_SCALE: shown pixels per picture pixel.
    double scale = 1;
};

// The size a pictureW x pictureH page is shown at (view) and the size of the
// copy made for it (copy: the view's, or smaller within the bounds above).
// False (nothing written) when the picture has no area, the area has none
// (fit modes) or the scale is out of range.
bool ComputeViewSize(const SViewFit& fit, int pictureW, int pictureH, int* viewW, int* viewH, int* copyW,
                     int* copyH);
