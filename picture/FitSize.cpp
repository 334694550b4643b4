#include "FitSize.h"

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
