#pragma once
// Pictures made at test time by the codecs' own command-line encoders, and
// what their reference decoders make of them, for the decoders' tests, the
// hostile tests and the table of picture kinds.

#include <string>
#include <vector>

namespace codecfix {

// A picture of 8 or 16 bits a sample: grey, grey and alpha, RGB or RGBA.
struct Source
{
    int width = 0;
    int height = 0;
    int channels = 3;    // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    int maxval = 255;    // 255 or 65535
    std::vector<unsigned> samples; // channels per pixel, rows back to back
};

// Smooth gradients with some texture and, where there is alpha, a ramp of
// it with fully clear and fully opaque corners.
Source MakeSource(int width, int height, int channels, int maxval);

// A decoded picture as 8-bit RGBA; alpha 255 where the file has none.
struct Rgba
{
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    std::vector<unsigned char> pixels;
};

// A folder of this process's own for the files.
std::string Scratch(const std::string& name);

// Writes source as PAM (P7) and, when png is set, also as PNG through
// ImageMagick; false on failure.
bool WriteSource(const Source& source, const std::string& pamPath, const std::string& pngPath);

// True when `tool` is on the PATH.
bool HasTool(const std::string& tool);

// Runs a shell command with its output silenced; true on exit status 0.
bool Run(const std::string& command);

// Reads a PNM/PAM (8 or 16 bits, 16 rounded to 8) or, by its name, a PNG
// through the toolkit. False when it cannot be read.
bool ReadPicture(const std::string& path, Rgba& out);

std::vector<unsigned char> ReadBytes(const std::string& path);

} // namespace codecfix
