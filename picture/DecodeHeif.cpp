/*
 * Recognises HEIF data by its brands and decodes the primary image with libheif into interleaved
 * 8-bit RGB or RGBA. The path runs from context to image handle to decoded plane, each owned by a
 * smart pointer, so an early return frees whatever exists by then. The rows are then packed into
 * the wxImage, or into a scratch buffer that SplitRgba divides into colour and alpha.
 */
#include "DecodeHeif.h"

#include "ImageDecode.h"

#include <cstring>
#include <memory>

#include <libheif/heif.h>

bool IsHeif(const unsigned char* bytes, size_t size)
{
    return HasFileTypeBrand(bytes, size, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

bool DecodeHeif(wxImage& image, const unsigned char* bytes, size_t size)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return false;
    heif_context_set_max_decoding_threads(context.get(), DecodeThreads());
    // The context reads straight from the caller's bytes, which must stay valid until it is freed
    // at return.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr).code != heif_error_Ok)
        return false;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return false;
    // Declared after context, so the handle is released before the context it came from.
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(primary, heif_image_handle_release);
    // The handle knows the size before any pixels are decoded, so a picture over the limit is
    // refused before heif_decode_image spends memory on it.
    if (!PictureSizeAllowed(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)))
        return false;
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                      heif_decoding_options_free);
    if (!options)
        return false;
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedImage = nullptr;
    if (heif_decode_image(primary, &decodedImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> picture(decodedImage, heif_image_release);
    const int width = heif_image_get_width(decodedImage, heif_channel_interleaved);
    const int height = heif_image_get_height(decodedImage, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decodedImage, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    // The row copy relies on these tests: one byte a channel, and rows at least as long as their
    // pixels need.
    if (plane == nullptr || !PictureSizeAllowed(width, height) ||
        heif_image_get_bits_per_pixel_range(decodedImage, heif_channel_interleaved) != 8 || stride < width * channels)
        return false;
    wxImage decoded(width, height, false);
    if (!decoded.IsOk())
        return false;
    std::unique_ptr<unsigned char[]> rgba;
    if (alpha) {
        rgba.reset(new (std::nothrow) unsigned char[size_t(width) * height * 4]);
        if (!rgba)
            return false;
    }
    unsigned char* out = alpha ? rgba.get() : decoded.GetData();
    // Source rows lie stride bytes apart and may end in padding, while out is packed. For RGB with
    // a width of 101 and a stride of 304, 303 bytes are copied from each row and the last one is
    // left behind.
    for (int y = 0; y < height; ++y)
        memcpy(out + size_t(y) * width * channels, plane + size_t(y) * stride, size_t(width) * channels);
    if (rgba && !SplitRgba(decoded, rgba.get()))
        return false;
    image = decoded;
    return true;
}
