#pragma once
// Pictures turned by quarter turns, as the view shows every page while a
// rotation is chosen.

#include <wx/image.h>

// Quarter turns clockwise, 0 to 3 (any other number is taken modulo 4).
int NormalTurns(int turns);
// The size of a width x height picture turned.
void TurnedSize(int turns, int width, int height, int* turnedW, int* turnedH);
// The picture turned clockwise; the same picture for 0 turns. Alpha turns with it.
wxImage TurnPicture(const wxImage& image, int turns);
