#pragma once
// Decoding of an extracted archive entry into a wxImage. Needs no display:
// only the image handlers (wxInitAllImageHandlers) must be registered.

#include <wx/image.h>

#include "KivPictureKinds.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// The largest picture any decoder makes: positive sides whose RGB bytes fit
// an int, as the toolkit's picture counts them. Checked on the size a header
// claims, before anything of that size is allocated.
bool PictureSizeAllowed(int64_t width, int64_t height);

// Gives image (already at its size) the colours and the alpha of rgba, four
// bytes a pixel, rows back to back. False when the alpha's memory cannot be
// had (image keeps no alpha).
bool SplitRgba(wxImage& image, const unsigned char* rgba);

// True when bytes start with an ISO-BMFF file-type box whose major or
// compatible brands include one of `brands` (four characters each).
bool HasFileTypeBrand(const unsigned char* bytes, size_t size, std::initializer_list<const char*> brands);

// The worker threads a codec may use for one picture: the processors this
// process may run on, at most kMaxDecodeThreads. Each thread reserves a stack
// (8 MB by default) of the decoder's bounded address space, and beyond a few
// threads a single picture decodes no faster.
constexpr int kMaxDecodeThreads = 8;
int DecodeThreads();

// True when bytes start with the JPEG XR file header ("II", 0xBC, version 1).
bool IsJpegXR(const unsigned char* bytes, int size);

// Decodes through the process's own decoder engine (sandboxed decoder
// processes, started on first use): some decoders crash or never return on
// damaged data. image is replaced only when the whole picture arrived; the
// toolkit's message, if it gave one, is logged at status level.
bool DecodeEntryImage(wxImage& image, unsigned char* bytes, int size);

// The decoder a picture goes to, chosen by its signature: a page's name often
// keeps the format it had before it was converted. The toolkit's handlers
// recognise their formats by content too.
enum class EPictureDecoder
{
    Toolkit,  // the toolkit's handlers (PNG, GIF, BMP, TIFF, PNM, ...)
    Jpeg,     // TurboJPEG when it gives the toolkit's pixels, else the toolkit
    JpegXR,   // the JPEG XR codec glue
    Webp,     // DecodeWebp
    Avif,     // DecodeAvif
    JpegXL,   // DecodeJxl
    Heif,     // DecodeHeif
    Jpeg2000, // DecodeJpeg2000
};
EPictureDecoder PictureDecoderFor(const unsigned char* bytes, size_t size);

// The decoder, and for the toolkit's handlers the one to try first
// (wxBITMAP_TYPE_ANY: they choose by content, in their own order).
struct SPictureDecoderChoice
{
    EPictureDecoder decoder = EPictureDecoder::Toolkit;
    wxBitmapType toolkitType = wxBITMAP_TYPE_ANY;
};

// The signature first, as PictureDecoderFor, and the signatures the
// toolkit's formats have; `named`, the kind the entry's name gives, only
// where none decides: TGA has no signature at its start, and its header can
// look like the weak ones of PCX, ICO and CUR, so a TGA page goes to the TGA
// handler first because of its name. A TGA file's footer decides too.
SPictureDecoderChoice ChoosePictureDecoder(const unsigned char* bytes, size_t size, EPictureKind named);

// The decode itself, in the calling process, as the decoder processes run
// it, by the decoder ChoosePictureDecoder chooses. The bytes are read in
// place. message gets what the toolkit's loader logged last, even on
// success. On failure image may have been emptied or re-created at the new
// size (the units of the codec libraries leave it untouched). colourManaged:
// a picture with an embedded profile is converted to sRGB (ConvertToSrgb);
// when its profile cannot be used, message also says why.
bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message,
                         EPictureKind named = EPictureKind::None, bool colourManaged = false);
