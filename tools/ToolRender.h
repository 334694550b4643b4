#pragma once
// zk8tool render: decodes a picture entry as the viewer does and writes it,
// fitted to a window size or at its real size, as a 24-bit PNG. Needs no
// display.

#include <cstddef>
#include <string>

#include <wx/image.h>

#include "DecoderEngine.h"
#include "ToolArgs.h"

// The entry is the second operand; `fitW` and `fitH` are 0 for the real
// size. Returns the exit status.
int Tool_Render(const SToolArgs& args, int fitW, int fitH);

// Bounds of the decoder process; 0 keeps the engine's default.
struct SToolDecodeLimits
{
    unsigned seconds = 0;
    size_t addressSpace = 0;
};

// Called with the decoder's process id once it runs.
using ToolDecoderStarted = void (*)(int pid);

// The decoding step of every command that shows a picture, the way the
// viewer decodes: in a sandboxed decoder process, which also makes the fitted
// copy for order.fitArea. False after printing the error line (for `file`
// and `entry`) when the decoder cannot start or the bytes do not decode.
bool Tool_DecodePicture(const SDecodeOrder& order, const SToolDecodeLimits& limits, SDecodeAnswer& answer,
                        const std::string& file, const std::string& entry, ToolDecoderStarted started = nullptr);

// Writes `picture` as plain 8-bit RGB PNG, as the viewer paints it; false
// after printing the error line.
bool Tool_WritePicture(wxImage& picture, const std::string& target);
