#pragma once
// Fixed-point bilinear scaling of plain RGB pictures (3 bytes per pixel,
// rows back to back) and the pixel addressing shared with the JPEG XR glue.

#include <wx/image.h>

unsigned char* GetXYPos(wxImage& image, int x, int y);
unsigned char* GetXYPos_Fast(wxImage& image, int y);

// Scales the srcW x srcH rectangle of src at (srcX, srcY) into the dstW x dstH
// rectangle of dst at (dstX, dstY). Both images already have their final sizes.
// Positions carry 18 fractional bits, blending weights 9 bits per axis, and
// there is no rounding term: the output is bit-exact on every processor and
// every code path below.
void BilinearInterpolation(wxImage& src, wxImage& dst, int dstX, int dstY, int dstW, int dstH,
                           int srcX, int srcY, int srcW, int srcH);

// Re-creates dst as a black width x height picture without alpha and fills it
// with the whole of src scaled. Always true.
bool Resize(wxImage& src, wxImage& dst, int width, int height);

// The filter's code paths. The fastest one the processor runs is used; tests
// and benchmarks run each of them to compare.
enum class ResizePath
{
    Scalar,
    Sse2,
    Avx2,
};

bool ResizePathAvailable(ResizePath path);
ResizePath BestResizePath();
void BilinearInterpolationWith(ResizePath path, wxImage& src, wxImage& dst, int dstX, int dstY, int dstW,
                               int dstH, int srcX, int srcY, int srcW, int srcH);
