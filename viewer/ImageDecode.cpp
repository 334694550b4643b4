#include "ImageDecode.h"

#include "LoadWMP.h"

#include <BondAssert.h>

#include <wx/mstream.h>

bool IsJpegXR(const unsigned char* bytes, int size)
{
    // Shorter entries cannot hold the header; the toolkit's loader gets them.
    return bytes != nullptr && size >= 4 && bytes[0] == 0x49 && bytes[1] == 0x49 && bytes[2] == 0xBC &&
           bytes[3] == 0x01;
}

bool DecodeEntryImage(wxImage& image, unsigned char* bytes, int size)
{
    if (size < 0 || (bytes == nullptr && size > 0)) {
        DIAG_ASSERT();
        return false;
    }
    if (IsJpegXR(bytes, size))
        return LoadWMP(image, bytes, size);
    wxMemoryInputStream stream(bytes, size_t(size));
    return image.LoadFile(stream, wxBITMAP_TYPE_ANY, -1);
}
