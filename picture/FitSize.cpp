#include "FitSize.h"

#include <algorithm>
#include <cmath>

bool ComputeFitSize(int pictureW, int pictureH, int clientW, int clientH, int* targetW, int* targetH)
{
    if (pictureW <= 0 || pictureH <= 0 || clientW <= 0 || clientH <= 0)
        return false;
    const double clientAspect = double(clientW) / double(clientH);
    const double pictureAspect = double(pictureW) / double(pictureH);
    int w;
    int h;
    if (clientAspect > pictureAspect) {
        h = clientH;
        w = int(clientH * pictureAspect);
    } else {
        w = clientW;
        h = int(clientW / pictureAspect);
    }
    // A very thin picture still gets one pixel across: a 0-pixel copy cannot
    // be made, and the picture on show must not stay the previous one.
    *targetW = w > 0 ? w : 1;
    *targetH = h > 0 ? h : 1;
    return true;
}

namespace
{
// Views larger than this along a side are not shown: no picture a wxImage
// holds reaches it at 1600 %.
const double kMaxViewSide = 1 << 28;

int Side(double v)
{
    return int(std::max(1.0, std::min(v, kMaxViewSide)));
}

// One side fitted to `along`; the other follows the aspect, truncated.
void FitOneSide(int along, int pictureAlong, int pictureAcross, int* viewAlong, int* viewAcross)
{
    *viewAlong = along;
    *viewAcross = Side(along * (double(pictureAcross) / double(pictureAlong)));
}
} // namespace

bool ComputeViewSize(const SViewFit& fit, int pictureW, int pictureH, int* viewW, int* viewH, int* copyW,
                     int* copyH)
{
    if (pictureW <= 0 || pictureH <= 0)
        return false;
    int w = 0;
    int h = 0;
    switch (fit.fit) {
    case VIEW_FIT_WINDOW:
        if (!ComputeFitSize(pictureW, pictureH, fit.areaW, fit.areaH, &w, &h))
            return false;
        *viewW = *copyW = w;
        *viewH = *copyH = h;
        return true;
    case VIEW_FIT_WIDTH:
        if (fit.areaW <= 0 || fit.areaH <= 0)
            return false;
        FitOneSide(fit.areaW, pictureW, pictureH, &w, &h);
        break;
    case VIEW_FIT_HEIGHT:
        if (fit.areaW <= 0 || fit.areaH <= 0)
            return false;
        FitOneSide(fit.areaH, pictureH, pictureW, &h, &w);
        break;
    case VIEW_SCALE:
        if (!(fit.scale >= kMinViewScale - 1e-9) || !(fit.scale <= kMaxViewScale + 1e-9))
            return false;
        w = Side(std::round(pictureW * fit.scale));
        h = Side(std::round(pictureH * fit.scale));
        break;
    default:
        return false;
    }
    *viewW = w;
    *viewH = h;
    const double pixels = double(w) * double(h);
    double k = 1;
    if (pixels > double(kMaxViewCopyPixels))
        k = std::sqrt(double(kMaxViewCopyPixels) / pixels);
    k = std::min(k, double(kMaxViewCopySide) / double(std::max(w, h)));
    if (k >= 1) {
        *copyW = w;
        *copyH = h;
    } else {
        // The side bound makes a whole number of the longer side: kept whole.
        *copyW = std::max(1, std::min(kMaxViewCopySide, int(w * k + 1e-6)));
        *copyH = std::max(1, std::min(kMaxViewCopySide, int(h * k + 1e-6)));
    }
    return true;
}
