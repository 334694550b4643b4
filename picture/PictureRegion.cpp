/*
 * Draws one rectangle of a turned and scaled view without building the whole view.
 * MakePictureRegion maps the rectangle back to where it lies before turning, copies or resamples
 * just that piece, and turns the finished piece last. Resampling treats the axes separately:
 * AxisTaps lists source pixels and weights for each column and row, and ScaleRegion multiplies the
 * two.
 */
#include "PictureRegion.h"

#include "PictureMemory.h"
#include "PictureTurn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The source pixels one view pixel takes along an axis, with their weights.
struct STaps
{
    int first = 0;
    std::vector<float> weights;
};

// Taps for view pixels [from, from + count) of an axis drawn at view pixels
// from source pixels.
std::vector<STaps> AxisTaps(int source, int view, int from, int count)
{
    std::vector<STaps> taps(static_cast<size_t>(count));
    const double step = double(source) / view;
    for (int i = 0; i < count; ++i) {
        STaps& t = taps[size_t(i)];
        // Counted from the view's edge, not the region's, so a view pixel gets the same taps
        // whichever piece holds it.
        const int v = from + i;
        if (step <= 1) {
            // Enlarged: between the two nearest pixel centres.
            const double at = std::clamp((v + 0.5) * step - 0.5, 0.0, double(source - 1));
            // With 2 source pixels drawn as 4, v = 1 lands at 0.25 and takes weights 0.75 and
            // 0.25; v = 0 would land at -0.25, so it is clamped to 0 and takes one pixel whole.
            t.first = int(at);
            const float f = float(at - t.first);
            t.weights = {1 - f};
            if (t.first + 1 < source && f > 0)
                t.weights.push_back(f);
        } else {
            // Shrunk: the mean of the pixels the view pixel covers.
            t.first = std::min(source - 1, int(v * step));
            // Cutting both ends down to whole pixels gives neighbours no shared pixel and no gap:
            // 5 pixels drawn as 2 average pixels 0 to 1, then 2 to 4.
            const int end = std::clamp(int((v + 1) * step), t.first + 1, source);
            t.weights.assign(size_t(end - t.first), 1.0f / float(end - t.first));
        }
    }
    return taps;
}

// The region of the unturned view (w x h), where r sits in the turned one.
wxRect UnturnedRegion(int turns, int w, int h, const wxRect& r)
{
    // One clockwise turn of a 4 x 3 view brings the bottom-left pixel (0, 2) to the top left, so a
    // 1 x 1 region at (0, 0) gives y = 3 - 0 - 1 = 2.
    switch (NormalTurns(turns)) {
    case 1:
        return wxRect(r.y, h - r.x - r.width, r.height, r.width);
    case 2:
        return wxRect(w - r.x - r.width, h - r.y - r.height, r.width, r.height);
    case 3:
        return wxRect(w - r.y - r.height, r.x, r.height, r.width);
    default:
        return r;
    }
}

void CopyRegion(const wxImage& picture, const wxRect& r, unsigned char* out)
{
    const unsigned char* data = picture.GetData();
    const size_t stride = size_t(picture.GetWidth()) * 3;
    for (int y = 0; y < r.height; ++y)
        memcpy(out + size_t(y) * size_t(r.width) * 3, data + size_t(r.y + y) * stride + size_t(r.x) * 3,
               size_t(r.width) * 3);
}

void ScaleRegion(const wxImage& picture, int viewW, int viewH, const wxRect& r, unsigned char* out)
{
    const int pw = picture.GetWidth();
    const int ph = picture.GetHeight();
    const std::vector<STaps> across = AxisTaps(pw, viewW, r.x, r.width);
    const std::vector<STaps> down = AxisTaps(ph, viewH, r.y, r.height);
    const unsigned char* data = picture.GetData();
    const size_t stride = size_t(pw) * 3;
    std::vector<float> sum(size_t(r.width) * 3);
    for (int y = 0; y < r.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const STaps& dy = down[size_t(y)];
        for (size_t j = 0; j < dy.weights.size(); ++j) {
            const unsigned char* row = data + size_t(dy.first + int(j)) * stride;
            for (int x = 0; x < r.width; ++x) {
                const STaps& dx = across[size_t(x)];
                float* s = &sum[size_t(x) * 3];
                for (size_t i = 0; i < dx.weights.size(); ++i) {
                    const unsigned char* p = row + size_t(dx.first + int(i)) * 3;
                    const float w = dy.weights[j] * dx.weights[i];
                    s[0] += w * p[0];
                    s[1] += w * p[1];
                    s[2] += w * p[2];
                }
            }
        }
        unsigned char* o = out + size_t(y) * size_t(r.width) * 3;
        // Rounded once, after all rows are added, so no error builds up between the two axes.
        for (size_t k = 0; k < sum.size(); ++k)
            o[k] = static_cast<unsigned char>(std::clamp(std::lround(sum[k]), 0L, 255L));
    }
}

} // namespace

bool MakePictureRegion(const wxImage& picture, int turns, int viewW, int viewH, const wxRect& region, wxImage& out)
{
    // The far edges are tested by subtraction, because x + width could overflow an int.
    if (!picture.IsOk() || viewW <= 0 || viewH <= 0 || region.width <= 0 || region.height <= 0 || region.x < 0 ||
        region.y < 0 || region.x > viewW - region.width || region.y > viewH - region.height)
        return false;
    int unturnedW = 0;
    int unturnedH = 0;
    // Swapping the sides is its own inverse, so the same turn count leads back to the unturned
    // size.
    TurnedSize(turns, viewW, viewH, &unturnedW, &unturnedH);
    const wxRect r = UnturnedRegion(turns, unturnedW, unturnedH, region);
    wxImage piece = MakePictureImage(r.width, r.height);
    if (!piece.IsOk())
        return false;
    if (unturnedW == picture.GetWidth() && unturnedH == picture.GetHeight())
        CopyRegion(picture, r, piece.GetData());
    else
        ScaleRegion(picture, unturnedW, unturnedH, r, piece.GetData());
    out = TurnPicture(piece, turns);
    return out.IsOk();
}
