/*
 * Makes synthetic pictures, writes them out for command-line encoders and reads decoded files back
 * as 8-bit RGBA for comparison. A test goes from MakeSource to WriteSource, passes the files to
 * the tools through Run, and loads the result with ReadPicture. The samples depend on the
 * arguments alone, so a case has the same picture on each run. Failures come back as false without
 * the tools' own messages, because Run silences them.
 */
#include "CodecFixtures.h"

#include "../common/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <wx/image.h>
#include <wx/log.h>

namespace codecfix {

Source MakeSource(int width, int height, int channels, int maxval)
{
    Source s;
    s.width = width;
    s.height = height;
    s.channels = channels;
    s.maxval = maxval;
    s.samples.reserve(size_t(width) * height * channels);
    const bool alpha = channels == 2 || channels == 4;
    const int colours = alpha ? channels - 1 : channels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < colours; ++c) {
                // The first colour rises from left to right, the second from top to bottom and the
                // third along the diagonal, so swapped channels or axes show up. The conditions
                // avoid a division by zero when a side is 1.
                const double ramp = c == 0 ? double(x) / (width > 1 ? width - 1 : 1)
                                   : c == 1 ? double(y) / (height > 1 ? height - 1 : 1)
                                            : double(x + y) / (width + height);
                const double texture = ((x * 7 + y * 13 + c * 5) % 11) / 220.0;
                // The factor runs from 0.1 to at most 0.1 + 0.75 + 10/220, about 0.895, so no
                // sample exceeds maxval. At 255 the values lie between about 26 and 228.
                s.samples.push_back(unsigned((0.1 + 0.75 * ramp + texture) * maxval + 0.5));
            }
            if (alpha) {
                // Between the two fixed corners alpha grows down each column and then on to the
                // next. In a 4 by 2 picture at 255, x = 1 and y = 0 give 2/8 of 255, cut to 63. A
                // picture of one pixel takes the first branch and is clear.
                const unsigned a = x == 0 && y == 0 ? 0 : x == width - 1 && y == height - 1
                                                              ? unsigned(maxval)
                                                              : unsigned(double(x * height + y) / (width * height) * maxval);
                s.samples.push_back(a);
            }
        }
    return s;
}

std::string Scratch(const std::string& name)
{
    // The process id keeps test processes that run side by side from overwriting each other's
    // files. Only a path is built here; nothing is created.
    return testing::TempDir() + "codec_" + std::to_string(getpid()) + "_" + name;
}

bool WriteSource(const Source& source, const std::string& pamPath, const std::string& pngPath)
{
    FILE* f = fopen(pamPath.c_str(), "wb");
    if (f == nullptr)
        return false;
    // The empty first entry lets the channel count, 1 to 4, serve directly as the index.
    static const char* const kTypes[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", source.width, source.height,
            source.channels, source.maxval, kTypes[source.channels]);
    std::vector<unsigned char> bytes;
    for (unsigned v : source.samples) {
        // PAM stores samples above 8 bits with the high byte first, so 0x1234 is written as 12 34.
        if (source.maxval > 255)
            bytes.push_back(static_cast<unsigned char>(v >> 8));
        bytes.push_back(static_cast<unsigned char>(v));
    }
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result counts because buffered bytes may fail to reach the disk only then.
    if (fclose(f) != 0 || !ok)
        return false;
    // The `PNG:` prefix sets the format whatever the path's extension. Neither path may contain a
    // single quote, since that would end the shell quoting.
    return pngPath.empty() || Run("convert '" + pamPath + "' 'PNG:" + pngPath + "'");
}

bool HasTool(const std::string& tool)
{
    return Run("command -v '" + tool + "'");
}

bool Run(const std::string& command)
{
    // The parentheses make the redirection cover a whole chain such as `a && b`, not just its last
    // command.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    return testfiles::ReadFile(path);
}

namespace {

// The next header token of a PNM file, comments skipped.
std::string Token(const std::vector<unsigned char>& b, size_t& at)
{
    // Blanks and comments can alternate, so both are skipped until neither is next. Afterwards
    // `at` stands on the white space behind the token, which ReadPnm relies on to find the
    // samples. At the end of the data the token is empty.
    for (;;) {
        while (at < b.size() && isspace(b[at]))
            ++at;
        if (at < b.size() && b[at] == '#') {
            while (at < b.size() && b[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    std::string token;
    while (at < b.size() && !isspace(b[at]))
        token += char(b[at++]);
    return token;
}

bool ReadPnm(const std::vector<unsigned char>& b, Rgba& out)
{
    size_t at = 0;
    const std::string magic = Token(b, at);
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::string type;
    if (magic == "P7") {
        // An empty key means that the data ended before ENDHDR; without that test the loop would
        // never finish on a cut header.
        for (std::string key = Token(b, at); key != "ENDHDR" && !key.empty(); key = Token(b, at)) {
            if (key == "TUPLTYPE")
                type = Token(b, at);
            else {
                const int value = atoi(Token(b, at).c_str());
                if (key == "WIDTH")
                    width = value;
                else if (key == "HEIGHT")
                    height = value;
                else if (key == "DEPTH")
                    depth = value;
                else if (key == "MAXVAL")
                    maxval = value;
            }
        }
    } else if (magic == "P5" || magic == "P6") {
        width = atoi(Token(b, at).c_str());
        height = atoi(Token(b, at).c_str());
        maxval = atoi(Token(b, at).c_str());
        depth = magic == "P5" ? 1 : 3;
    } else {
        return false;
    }
    ++at; // the one white-space byte before the samples
    const int sampleBytes = maxval > 255 ? 2 : 1;
    // Must come before the sample loop, which indexes the bytes without further checks. A missing
    // or unreadable number has become 0 through atoi and is refused here too.
    if (width <= 0 || height <= 0 || depth < 1 || depth > 4 || maxval <= 0 ||
        b.size() < at + size_t(width) * height * depth * sampleBytes)
        return false;
    out.width = width;
    out.height = height;
    out.hasAlpha = depth == 2 || depth == 4;
    // Filling with 255 leaves alpha opaque for depths 1 and 3, where the loop writes no fourth
    // byte.
    out.pixels.assign(size_t(width) * height * 4, 255);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        unsigned v[4];
        for (int c = 0; c < depth; ++c) {
            const size_t p = at + (i * depth + c) * sampleBytes;
            const unsigned raw = sampleBytes == 2 ? (b[p] << 8 | b[p + 1]) : b[p];
            // Adding half of maxval rounds to the nearest level: 32768 of 65535 becomes 128, where
            // plain division would give 127.
            v[c] = (raw * 255 + unsigned(maxval) / 2) / unsigned(maxval);
        }
        unsigned char* px = &out.pixels[i * 4];
        if (depth <= 2) {
            px[0] = px[1] = px[2] = static_cast<unsigned char>(v[0]);
            if (depth == 2)
                px[3] = static_cast<unsigned char>(v[1]);
        } else {
            for (int c = 0; c < depth; ++c)
                px[c] = static_cast<unsigned char>(v[c]);
        }
    }
    return true;
}

} // namespace

bool ReadPicture(const std::string& path, Rgba& out)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    // A PNG starts with the byte 0x89, so a leading `P` is enough to tell the two families apart.
    if (bytes.size() > 2 && bytes[0] == 'P')
        return ReadPnm(bytes, out);
    // Suppresses the toolkit's log messages until the function returns, so a bad file shows only
    // as false.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(path, wxBITMAP_TYPE_PNG))
        return false;
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.hasAlpha = image.HasAlpha();
    out.pixels.assign(size_t(out.width) * out.height * 4, 255);
    // wxImage keeps colour and alpha in separate arrays, so they are interleaved here into four
    // bytes a pixel.
    for (size_t i = 0; i < size_t(out.width) * out.height; ++i) {
        memcpy(&out.pixels[i * 4], image.GetData() + i * 3, 3);
        if (out.hasAlpha)
            out.pixels[i * 4 + 3] = image.GetAlpha()[i];
    }
    return true;
}

} // namespace codecfix
