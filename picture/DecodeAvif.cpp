/*
 * Recognises AVIF data by its brands and decodes it in steps that each need the one before: parse
 * the container, check the size, decode one frame, convert it to RGB. Each failure returns before
 * the final assignment, which is how the caller's image stays as it was.
 */
#include "DecodeAvif.h"

#include "ImageDecode.h"

#include <memory>

#include <avif/avif.h>

bool IsAvif(const unsigned char* bytes, size_t size)
{
    return HasFileTypeBrand(bytes, size, {"avif", "avis"});
}

bool DecodeAvif(wxImage& image, const unsigned char* bytes, size_t size)
{
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> decoder(avifDecoderCreate(), avifDecoderDestroy);
    if (!decoder)
        return false;
    decoder->maxThreads = DecodeThreads();
    if (avifDecoderSetIOMemory(decoder.get(), bytes, size) != AVIF_RESULT_OK ||
        avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return false;
    const avifImage* header = decoder->image;
    if (!PictureSizeAllowed(header->width, header->height))
        return false;
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return false;
    avifImage* frame = decoder->image;
    const int width = int(frame->width);
    const int height = int(frame->height);
    // The buffers below are sized from the decoded frame, so its own dimensions must pass too.
    if (!PictureSizeAllowed(width, height))
        return false;
    const bool alpha = frame->alphaPlane != nullptr;
    wxImage decoded(width, height, false);
    if (!decoded.IsOk())
        return false;
    std::unique_ptr<unsigned char[]> rgba;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, frame);
    // The defaults take over the frame's depth; a 10-bit frame would then be written with two
    // bytes a channel, twice what the buffers hold.
    rgb.depth = 8;
    // wxImage keeps alpha in a plane of its own, so RGBA goes to a scratch buffer and is split
    // afterwards.
    if (alpha) {
        rgba.reset(new (std::nothrow) unsigned char[size_t(width) * height * 4]);
        if (!rgba)
            return false;
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.pixels = rgba.get();
        rgb.rowBytes = uint32_t(width) * 4;
    } else {
        rgb.format = AVIF_RGB_FORMAT_RGB;
        rgb.pixels = decoded.GetData();
        rgb.rowBytes = uint32_t(width) * 3;
    }
    if (avifImageYUVToRGB(frame, &rgb) != AVIF_RESULT_OK)
        return false;
    if (rgba && !SplitRgba(decoded, rgba.get()))
        return false;
    image = decoded;
    return true;
}
