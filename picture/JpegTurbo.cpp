#include "JpegTurbo.h"

#include <cstdint>

#include <turbojpeg.h>

namespace {

// One handle for the process, made on first use; the decoder makes it
// before it enters its sandbox.
tjhandle Handle()
{
    static tjhandle handle = tjInitDecompress();
    return handle;
}

} // namespace

bool IsJpeg(const unsigned char* bytes, int size)
{
    return bytes != nullptr && size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool DecodeJpegWithTurbo(wxImage& image, const unsigned char* bytes, int size)
{
    tjhandle handle = Handle();
    if (handle == nullptr || !IsJpeg(bytes, size))
        return false;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0)
        return false;
    // The toolkit converts CMYK and YCCK itself, differently.
    if (colorspace != TJCS_YCbCr && colorspace != TJCS_GRAY && colorspace != TJCS_RGB)
        return false;
    if (width <= 0 || height <= 0 || int64_t(width) * height * 3 > INT32_MAX)
        return false;
    wxImage decoded(width, height, false);
    if (!decoded.IsOk())
        return false;
    // Any warning (a damaged stream the library patches over) goes to the
    // toolkit, which reports it and shows what the library made of it.
    if (tjDecompress2(handle, bytes, static_cast<unsigned long>(size), decoded.GetData(), width, 0, height, TJPF_RGB,
                      TJFLAG_STOPONWARNING) != 0)
        return false;
    image = decoded;
    return true;
}
