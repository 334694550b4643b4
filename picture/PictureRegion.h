#pragma once
// A piece of a picture as a view draws it: the picture turned and scaled to
// the view's size, and of that only a rectangle. Views too large for one copy
// are drawn from such pieces, made from the picture the decoder keeps.

#include <wx/gdicmn.h>
#include <wx/image.h>

// Fills out (RGB, no alpha, region's size) with region of the view, a
// viewW x viewH drawing of picture turned by quarter turns clockwise. The
// same pixels at the picture's own size; enlarged pixels are blended
// bilinearly, shrunk ones averaged. Every pixel depends only on its place in
// the view, so pieces side by side meet without a seam. False when the
// region is not inside the view or the memory cannot be had.
bool MakePictureRegion(const wxImage& picture, int turns, int viewW, int viewH, const wxRect& region, wxImage& out);
