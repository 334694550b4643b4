/*
 * Reduces a turn count to 0 to 3, which then decides whether sides swap and which rotation runs.
 */
#include "PictureTurn.h"

int NormalTurns(int turns)
{
    // A C++ remainder keeps its sign: -1 gives -1, then 3.
    return ((turns % 4) + 4) % 4;
}

void TurnedSize(int turns, int width, int height, int* turnedW, int* turnedH)
{
    const bool across = NormalTurns(turns) % 2 == 1;
    *turnedW = across ? height : width;
    *turnedH = across ? width : height;
}

wxImage TurnPicture(const wxImage& image, int turns)
{
    switch (NormalTurns(turns)) {
    case 1:
        return image.Rotate90(true);
    case 2:
        return image.Rotate180();
    case 3:
        return image.Rotate90(false);
    default:
        return image;
    }
}
