/*
 * Decodes JPEG 2000, either in its JP2 container or as a bare codestream, with OpenJPEG. The
 * library pulls its input through Read, Skip and Seek, which share one SMemory cursor over the
 * caller's bytes. DecodeJpeg2000 reads the header, checks size and components, decodes, checks the
 * components again and then scales each sample with To8. One or two components are taken as grey,
 * three or four as RGB, and an even count means that the last one is alpha.
 */
#include "DecodeJpeg2000.h"

#include "ImageDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <openjpeg.h>

namespace {

const unsigned char kJp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const unsigned char kCodestreamStart[] = {0xFF, 0x4F, 0xFF, 0x51};

struct SMemory
{
    const unsigned char* bytes;
    size_t size;
    size_t at;
};

OPJ_SIZE_T Read(void* out, OPJ_SIZE_T wanted, void* user)
{
    SMemory& m = *static_cast<SMemory*>(user);
    // -1 tells the library that the data has ended. With 10 bytes left and 64 wanted, 10 are
    // copied and the next call gives -1.
    if (m.at >= m.size)
        return OPJ_SIZE_T(-1);
    const size_t n = std::min<size_t>(wanted, m.size - m.at);
    memcpy(out, m.bytes + m.at, n);
    m.at += n;
    return n;
}

OPJ_OFF_T Skip(OPJ_OFF_T count, void* user)
{
    SMemory& m = *static_cast<SMemory*>(user);
    // All three callbacks keep at within size, so the subtraction cannot wrap. With size 100 and
    // at 90, a skip of 20 is refused and at stays 90.
    if (count < 0 || size_t(count) > m.size - m.at)
        return -1;
    m.at += size_t(count);
    return count;
}

OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    SMemory& m = *static_cast<SMemory*>(user);
    // Seeking to size itself is allowed; the next Read then reports the end.
    if (to < 0 || size_t(to) > m.size)
        return OPJ_FALSE;
    m.at = size_t(to);
    return OPJ_TRUE;
}

// One sample scaled to 8 bits by rounding, signed samples moved up by half
// their range first.
inline unsigned char To8(const opj_image_comp_t& c, size_t i)
{
    // Needs a prec of 1 to 31, which DecodeJpeg2000 checks before any call: a prec of 0 would make
    // max 0 and the division below would divide by it.
    const int64_t max = (int64_t(1) << c.prec) - 1;
    int64_t v = c.data[i] + (c.sgnd ? int64_t(1) << (c.prec - 1) : 0);
    v = v < 0 ? 0 : v > max ? max : v;
    // Adding half of max rounds to nearest: the 12-bit sample 2048 gives 524287 / 4095 = 128,
    // where plain truncation would give 127. A signed 8-bit 0 was moved up to 128 and stays 128.
    return static_cast<unsigned char>((v * 255 + max / 2) / max);
}

} // namespace

bool IsJpeg2000(const unsigned char* bytes, size_t size)
{
    return bytes != nullptr &&
           ((size >= sizeof kJp2Signature && memcmp(bytes, kJp2Signature, sizeof kJp2Signature) == 0) ||
            (size >= sizeof kCodestreamStart && memcmp(bytes, kCodestreamStart, sizeof kCodestreamStart) == 0));
}

bool DecodeJpeg2000(wxImage& image, const unsigned char* bytes, size_t size)
{
    if (!IsJpeg2000(bytes, size))
        return false;
    // The two accepted signatures differ in their first byte, so after IsJpeg2000 this one byte
    // picks the codec.
    const bool jp2 = bytes[0] == 0;
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K),
                                                               opj_destroy_codec);
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj_stream_create(64 * 1024, OPJ_TRUE),
                                                                  opj_stream_destroy);
    if (!codec || !stream)
        return false;
    SMemory memory = {bytes, size, 0};
    // No free function is given: memory lives on this stack frame and the bytes belong to the
    // caller.
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_user_data_length(stream.get(), size);
    opj_stream_set_read_function(stream.get(), Read);
    opj_stream_set_skip_function(stream.get(), Skip);
    opj_stream_set_seek_function(stream.get(), Seek);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // The thread count has to be set after the decoder's set-up and before the header is read.
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_codec_set_threads(codec.get(), DecodeThreads()))
        return false;
    opj_image_t* header = nullptr;
    const bool read = opj_read_header(stream.get(), codec.get(), &header);
    // Owned before the result is looked at, so an image left by a failed header read is freed too.
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> picture(header, opj_image_destroy);
    if (!read || header == nullptr || header->x1 <= header->x0 || header->y1 <= header->y0)
        return false;
    // The picture is the area between the two corners: x0 = 16 and x1 = 116 give a width of 100.
    const int64_t width = int64_t(header->x1) - header->x0;
    const int64_t height = int64_t(header->y1) - header->y0;
    const unsigned count = header->numcomps;
    if (!PictureSizeAllowed(width, height) || count < 1 || count > 4)
        return false;
    // Subsampled components are refused, because the loop at the end uses one index for every
    // plane.
    for (unsigned i = 0; i < count; ++i)
        if (header->comps[i].dx != 1 || header->comps[i].dy != 1 || header->comps[i].prec < 1 ||
            header->comps[i].prec > 31)
            return false;
    if (!opj_decode(codec.get(), stream.get(), header) || !opj_end_decompress(codec.get(), stream.get()))
        return false;
    // The sample data exists only after decoding, and the loop indexes each plane by width and
    // height, so the planes are held to the header's size here.
    for (unsigned i = 0; i < count; ++i)
        if (header->comps[i].data == nullptr || header->comps[i].w != width || header->comps[i].h != height ||
            header->comps[i].prec < 1 || header->comps[i].prec > 31)
            return false;
    wxImage decoded(int(width), int(height), false);
    if (!decoded.IsOk())
        return false;
    const bool alpha = count == 2 || count == 4;
    unsigned char* alphaPlane = nullptr;
    if (alpha) {
        // The toolkit frees the alpha it is given with free().
        alphaPlane = static_cast<unsigned char*>(malloc(size_t(width) * height));
        if (alphaPlane == nullptr)
            return false;
        // decoded now owns the plane and frees it on each later return; the pointer is kept only
        // to fill it below.
        decoded.SetAlpha(alphaPlane, false);
    }
    const opj_image_comp_t* c = header->comps;
    unsigned char* rgb = decoded.GetData();
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        if (count <= 2) {
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = To8(c[0], i);
        } else {
            rgb[3 * i] = To8(c[0], i);
            rgb[3 * i + 1] = To8(c[1], i);
            rgb[3 * i + 2] = To8(c[2], i);
        }
        if (alpha)
            alphaPlane[i] = To8(c[count - 1], i);
    }
    image = decoded;
    return true;
}
