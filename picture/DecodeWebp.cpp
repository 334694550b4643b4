/*
 * Recognises WebP data and decodes it to a wxImage with libwebp. The header is read first for
 * size, alpha and animation, and it decides the path: an animation goes to the animation decoder
 * for its first composed frame, a still picture is decoded in one call. Pixels with alpha pass
 * through an RGBA buffer and SplitRgba. The caller's image is assigned last, after the steps that
 * can fail.
 */
#include "DecodeWebp.h"

#include "ImageDecode.h"

#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

namespace {

// The first frame of an animation, drawn on its canvas as RGBA.
bool DecodeFirstFrame(wxImage& image, const unsigned char* bytes, size_t size, int width, int height, bool alpha)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data = {bytes, size};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                         WebPAnimDecoderDelete);
    WebPAnimInfo info;
    // The canvas must match the size the caller has checked, since the copies below count pixels
    // by width and height.
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || int(info.canvas_width) != width ||
        int(info.canvas_height) != height)
        return false;
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    // rgba points into memory the decoder owns, so it is read before decoder goes out of scope and
    // is not freed here.
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &timestamp))
        return false;
    wxImage decoded(width, height, false);
    if (!decoded.IsOk())
        return false;
    if (alpha) {
        if (!SplitRgba(decoded, rgba))
            return false;
    } else {
        unsigned char* rgb = decoded.GetData();
        // Drops the fourth byte of each pixel: pixel 2 moves from offset 8 to offset 6.
        for (size_t i = 0; i < size_t(width) * height; ++i)
            memcpy(rgb + 3 * i, rgba + 4 * i, 3);
    }
    image = decoded;
    return true;
}

} // namespace

bool IsWebp(const unsigned char* bytes, size_t size)
{
    // Twelve bytes cover the tag, a four-byte length that is not compared, and the form type.
    return bytes != nullptr && size >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WEBP", 4) == 0;
}

bool DecodeWebp(wxImage& image, const unsigned char* bytes, size_t size)
{
    WebPDecoderConfig config;
    if (!IsWebp(bytes, size) || !WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(bytes, size, &config.input) != VP8_STATUS_OK)
        return false;
    const int width = config.input.width;
    const int height = config.input.height;
    if (!PictureSizeAllowed(width, height))
        return false;
    if (config.input.has_animation)
        return DecodeFirstFrame(image, bytes, size, width, height, config.input.has_alpha != 0);
    wxImage decoded(width, height, false);
    if (!decoded.IsOk())
        return false;
    // Without alpha the library writes straight into the picture.
    std::unique_ptr<unsigned char[]> rgba;
    WebPDecBuffer& out = config.output;
    // The library writes into memory owned here, so WebPFreeDecBuffer below leaves rgba and
    // decoded alone.
    out.is_external_memory = 1;
    if (config.input.has_alpha) {
        rgba.reset(new (std::nothrow) unsigned char[size_t(width) * height * 4]);
        if (!rgba)
            return false;
        out.colorspace = MODE_RGBA;
        out.u.RGBA.rgba = rgba.get();
        out.u.RGBA.stride = width * 4;
        out.u.RGBA.size = size_t(width) * height * 4;
    } else {
        out.colorspace = MODE_RGB;
        out.u.RGBA.rgba = decoded.GetData();
        out.u.RGBA.stride = width * 3;
        out.u.RGBA.size = size_t(width) * height * 3;
    }
    config.options.use_threads = 1;
    const bool ok = WebPDecode(bytes, size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&out);
    if (!ok)
        return false;
    if (rgba)
        if (!SplitRgba(decoded, rgba.get()))
            return false;
    image = decoded;
    return true;
}
