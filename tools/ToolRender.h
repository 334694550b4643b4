#pragma once
// zk8tool render: decodes a picture entry as the viewer does and writes it,
// fitted to a window size or at its real size, as a 24-bit PNG. Needs no
// display.

#include "ToolArgs.h"

// The entry is the second operand; `fitW` and `fitH` are 0 for the real
// size. Returns the exit status.
int Tool_Render(const SToolArgs& args, int fitW, int fitH);
