#pragma once
// The size of the fit-to-window copy of a picture: the client area's height
// or width, whichever the aspect ratios leave binding, the other side
// truncated toward zero.

// False (nothing written) when the picture has no area or the client area has
// no height or width.
bool ComputeFitSize(int pictureW, int pictureH, int clientW, int clientH, int* targetW, int* targetH);
