/*
 * Decodes a JPEG XR picture held in memory into a 24-bit RGB wxImage. LoadWMP wraps the caller's
 * bytes in a CXDibMemIO, and the codec reads them through a WMPStream whose callbacks forward to
 * that object. DecodePicture sets the codec's output layout and creates the image; DecodeFrame
 * then joins decoder, converter and encoder for each frame. The encoder's row writer is replaced
 * by one that copies into the wxImage, whose address travels as the sink stream's memory pointer.
 * The CXDibMemIO lives on LoadWMP's stack and is only borrowed by the stream, so the decoder has
 * to be released before LoadWMP returns.
 */
#include "LoadWMP.h"

#include "ImageResize.h"

#include <BondAssert.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The codec headers come last: they define min and max as macros.
#include <JXRGlue.h>

// Exported by the codec library but missing from its installed headers.
extern "C" ERR WMPAlloc(void** ppv, size_t cb);
extern "C" ERR WMPFree(void** ppv);

CXDibMemIO::CXDibMemIO() : buffer(nullptr), size(0), position(0), ownsBuffer(0) {}

// Uses free, so a buffer handed over with ownsBuffer set must come from malloc.
CXDibMemIO::~CXDibMemIO()
{
    if (ownsBuffer && buffer != nullptr)
        free(buffer);
}

// All or nothing: when fewer than len bytes are left, nothing is copied and the position stays.
// ReadWS_wxImageIO therefore cuts its count to what is left before calling. The sum is made in 64
// bits so that a large len cannot wrap past the test.
int CXDibMemIO::Read(void* dst, unsigned len)
{
    if (int64_t(position) + len > size) {
        DIAG_ASSERT();
        return 0;
    }
    memcpy(dst, buffer + position, len);
    position += int(len);
    return 1;
}

int CXDibMemIO::Write(const void* src, unsigned len)
{
    // The decoder never writes to its input; a write means a misuse.
    DIAG_ASSERT();
    if (int64_t(size) - position < len) {
        DIAG_ASSERT();
        return 0;
    }
    memcpy(buffer + position, src, len);
    position += int(len);
    return 1;
}

// Returns the new position, or -1 with the position unchanged when the target lies before the
// start. Origin 0 counts from the start, 1 from the current position, and 2 backwards from the
// end: with size 100, offset 10 gives 90. Another origin leaves the position as it is.
int CXDibMemIO::SetPointer(long offset, unsigned origin)
{
    if (size == 0)
        return 0;
    int64_t target = position;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = int64_t(position) + offset;
        break;
    case 2:
        target = int64_t(size) - offset;
        break;
    default:
        break;
    }
    if (target < 0) {
        DIAG_ASSERT();
        return -1;
    }
    // Clamping keeps position within 0 to size, which the length tests in Read and Write rely on.
    position = target > size ? size : int(target);
    return position;
}

int CXDibMemIO::GetSize()
{
    return size;
}

int CXDibMemIO::GetCurrentPosition()
{
    return position;
}

namespace {

// Only for streams set up by _CreateWS_File. The sink stream of DecodeFrame carries a wxImage
// address instead and must not come here.
CXDibMemIO* StreamIO(WMPStream* stream)
{
    return static_cast<CXDibMemIO*>(stream->state.pvObj);
}

} // namespace

// Frees the WMPStream structure alone; the CXDibMemIO behind it stays with LoadWMP.
long CloseWS_wxImageIO(WMPStream** stream)
{
    WMPFree(reinterpret_cast<void**>(stream));
    return WMP_errSuccess;
}

int EOSWS_wxImageIO(WMPStream* stream)
{
    CXDibMemIO* io = StreamIO(stream);
    return io->GetCurrentPosition() >= io->GetSize();
}

// With size 100 and position 90, a request for 32 bytes copies 10, zeroes the other 22 and
// succeeds; the next read, at position 100, fails.
long ReadWS_wxImageIO(WMPStream* stream, void* dst, size_t count)
{
    CXDibMemIO* io = StreamIO(stream);
    const int64_t left = int64_t(io->GetSize()) - io->GetCurrentPosition();
    const int64_t n = (left > 0 && count < uint64_t(left)) ? int64_t(count) : left;
    if (n <= 0)
        return WMP_errFail;
    if (!io->Read(dst, unsigned(n)))
        return WMP_errFail;
    // A read running past the end delivers what is left; the rest of the
    // codec's buffer is zeroed so that the outcome does not depend on stale memory.
    if (uint64_t(n) < count)
        memset(static_cast<unsigned char*>(dst) + n, 0, count - size_t(n));
    return WMP_errSuccess;
}

long WriteWS_wxImageIO(WMPStream* stream, const void* src, size_t count)
{
    // The count is narrowed to unsigned below; without this test 4294967300 would turn into a
    // write of 4 bytes reported as complete.
    if (count > UINT_MAX)
        return WMP_errFail;
    return StreamIO(stream)->Write(src, unsigned(count)) ? WMP_errSuccess : WMP_errFail;
}

long SetPosWS_wxImageIO(WMPStream* stream, size_t offset)
{
    if (offset > size_t(LONG_MAX))
        return WMP_errFail;
    const int position = StreamIO(stream)->SetPointer(long(offset), 0);
    // SetPointer clamps instead of failing, so the result is compared with the request: offset 120
    // in 100 bytes returns 100 and is reported as a failure, though the position has moved to the
    // end.
    return (position >= 0 && size_t(position) == offset) ? WMP_errSuccess : WMP_errFail;
}

long GetPosWS_wxImageIO(WMPStream* stream, size_t* out)
{
    *out = size_t(StreamIO(stream)->GetCurrentPosition());
    return WMP_errSuccess;
}

long _CreateWS_File(WMPStream** stream, CXDibMemIO* io)
{
    ERR err = WMPAlloc(reinterpret_cast<void**>(stream), sizeof(WMPStream));
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    WMPStream* s = *stream;
    s->state.pvObj = io;
    s->Close = CloseWS_wxImageIO;
    s->EOS = EOSWS_wxImageIO;
    s->Read = ReadWS_wxImageIO;
    s->Write = WriteWS_wxImageIO;
    s->SetPos = SetPosWS_wxImageIO;
    s->GetPos = GetPosWS_wxImageIO;
    return WMP_errSuccess;
}

// Makes the decoder and ties the input stream to it. Until fStreamOwner is set at the end, the
// stream belongs to this function, so each failure after its creation closes it here. On failure
// *decoder is null, which keeps LoadWMP from releasing it a second time.
long _PKCodecFactory_CreateWMPDecoder(CXDibMemIO* io, PKImageDecode** decoder)
{
    *decoder = nullptr;
    WMPStream* stream = nullptr;
    ERR err = _CreateWS_File(&stream, io);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    err = PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(decoder));
    if (Failed(err)) {
        DIAG_ASSERT();
        *decoder = nullptr;
        CloseWS_wxImageIO(&stream);
        return err;
    }
    err = (*decoder)->Initialize(*decoder, stream);
    if (Failed(err)) {
        DIAG_ASSERT();
        (*decoder)->Release(decoder);
        *decoder = nullptr;
        CloseWS_wxImageIO(&stream);
        return err;
    }
    (*decoder)->fStreamOwner = TRUE;
    // From now on releasing the decoder also closes the stream.
    return WMP_errSuccess;
}

// Stands in for the encoder's own row writer. Rows go in from row 0, not from idxCurrentLine, so
// the whole picture must arrive in one call, as PKImageEncode_Transcode delivers it.
long PKImageEncode_WritePixels_wxImage(PKImageEncode* encoder, U32 lineCount, U8* pixels, U32 stride)
{
    // DecodeFrame passed the wxImage's address as the sink's memory, so this pointer is the object
    // itself and not pixel data.
    wxImage* image = reinterpret_cast<wxImage*>(encoder->pStream->state.buf.pbBuf);
    const uint64_t rowSize = uint64_t(encoder->uWidth) * 3;
    // The codec may pad its rows, while a wxImage has no padding: for a width of 5, 15 bytes are
    // copied even if the stride is 16.
    if (stride < rowSize) {
        DIAG_ASSERT();
        return WMP_errInvalidParameter;
    }
    // The rows must fit the picture that LoadWMP created for them.
    if (!image->IsOk() || int64_t(encoder->uWidth) != image->GetWidth() || int64_t(lineCount) > image->GetHeight()) {
        DIAG_ASSERT();
        return WMP_errInvalidParameter;
    }
    // The signed 64-bit counter lets a lineCount of 0 start at -1 and copy nothing.
    for (int64_t n = int64_t(lineCount) - 1; n >= 0; --n)
        memcpy(GetXYPos(*image, 0, int(n)), pixels + uint64_t(n) * stride, size_t(rowSize));
    encoder->idxCurrentLine += lineCount;
    return WMP_errSuccess;
}

long PKImageEncode_Create_wxImage(PKImageEncode** encoder)
{
    ERR err = PKImageEncode_Create(encoder);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    (*encoder)->WritePixels = PKImageEncode_WritePixels_wxImage;
    return WMP_errSuccess;
}

namespace {

// Decodes the selected frame of decoder into image, which already has the
// region's size: converter to 24-bit RGB, encoder whose sink is image,
// transcoding of the whole region.
ERR DecodeFrame(wxImage& image, PKFactory* factory, PKCodecFactory* codecFactory, PKImageDecode* decoder,
                I32 width, I32 height)
{
    PKFormatConverter* converter = nullptr;
    ERR err = codecFactory->CreateFormatConverter(&converter);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    err = converter->Initialize(converter, decoder, nullptr, GUID_PKPixelFormat24bppRGB);
    if (Failed(err)) {
        DIAG_ASSERT();
        converter->Release(&converter);
        return err;
    }

    WMPStream* sink = nullptr;
    // Size 0 because the sink only carries the pointer; the pixels never go through its write
    // function.
    err = factory->CreateStreamFromMemory(&sink, &image, 0);
    if (Failed(err)) {
        DIAG_ASSERT();
        converter->Release(&converter);
        return err;
    }
    PKImageEncode* encoder = nullptr;
    err = PKImageEncode_Create_wxImage(&encoder);
    if (Failed(err)) {
        DIAG_ASSERT();
        // The encoder has not been given the sink yet, so it must be closed separately here.
        sink->Close(&sink);
        converter->Release(&converter);
        return err;
    }
    // From here on the encoder owns the sink stream and closes it on release.
    err = encoder->Initialize(encoder, sink, nullptr, 0);
    // No early return from here on: a failed step skips the later ones, and both releases at the
    // end still run.
    if (Failed(err))
        DIAG_ASSERT();
    if (!Failed(err)) {
        err = encoder->SetPixelFormat(encoder, GUID_PKPixelFormat24bppRGB);
        if (Failed(err))
            DIAG_ASSERT();
    }
    if (!Failed(err)) {
        err = encoder->SetSize(encoder, width, height);
        if (Failed(err))
            DIAG_ASSERT();
    }
    if (!Failed(err)) {
        PKRect rect = {0, 0, width, height};
        // Transcoding pulls the region through the converter and hands it to WritePixels, which is
        // the wxImage copy.
        encoder->WriteSource = PKImageEncode_Transcode;
        err = encoder->WriteSource(encoder, converter, &rect);
        if (Failed(err))
            DIAG_ASSERT();
    }
    encoder->Release(&encoder);
    converter->Release(&converter);
    return err;
}

// Looks at the file's own pixel format in guidPixFormat, so it must run before DecodePicture
// overwrites that field with the output layout.
bool DecodesTo24Bits(PKImageDecode* decoder)
{
    PKPixelInfo native;
    memset(&native, 0, sizeof(native));
    native.pGUIDPixFmt = &decoder->guidPixFormat;
    if (Failed(PixelFormatLookup(&native, LOOKUP_FORWARD)))
        return false;
    return native.bdBitDepth == BD_8 && (native.cfColorFormat == CF_RGB || native.cfColorFormat == Y_ONLY);
}

// The whole picture must fit the codec's one transcoding buffer and a wxImage
// (an int byte count), both 3 bytes per pixel.
bool RegionFits(size_t width, size_t height)
{
    // Bounding each side first keeps the product below within 64 bits: 3 x (2^31 - 1)^2 is about
    // 1.38e19, under 2^64. The largest square that passes is 26754 x 26754, or 2147329548 bytes.
    if (width == 0 || height == 0 || width > size_t(INT_MAX) || height > size_t(INT_MAX))
        return false;
    return uint64_t(width) * height * 3 <= uint64_t(INT_MAX);
}

// The three objects are returned by reference even on failure, so that LoadWMP can release
// whatever had been made before an early return.
ERR DecodePicture(wxImage& image, CXDibMemIO& io, PKFactory*& factory, PKCodecFactory*& codecFactory,
                  PKImageDecode*& decoder)
{
    ERR err = PKCreateFactory(&factory, PK_SDK_VERSION);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    err = PKCreateCodecFactory(&codecFactory, WMP_SDK_VERSION);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    err = _PKCodecFactory_CreateWMPDecoder(&io, &decoder);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }

    PKPixelInfo rgb;
    memset(&rgb, 0, sizeof(rgb));
    rgb.pGUIDPixFmt = &GUID_PKPixelFormat24bppRGB;
    err = PixelFormatLookup(&rgb, LOOKUP_FORWARD);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    CWMImageInfo& info = decoder->WMP.wmiI;
    info.cfColorFormat = rgb.cfColorFormat;
    info.bdBitDepth = rgb.bdBitDepth;
    info.cBitsPerUnit = rgb.cbitUnit;
    decoder->WMP.wmiSCP.bfBitstreamFormat = SPATIAL;
    // The picture is shown without alpha, and an alpha plane decoded into the
    // 3-byte pixels asked for above would overwrite their colours.
    decoder->WMP.wmiSCP.uAlphaMode = 0;
    decoder->WMP.wmiSCP.sbSubband = SB_ALL;
    decoder->WMP.bIgnoreOverlap = FALSE;
    // A thumbnail as large as the picture means no downscaling, and the region set below covers
    // all of it.
    info.cThumbnailWidth = info.cWidth;
    info.cThumbnailHeight = info.cHeight;
    info.bSkipFlexbits = FALSE;
    info.cROILeftX = 0;
    info.cROITopY = 0;
    info.cROIWidth = info.cThumbnailWidth;
    info.cROIHeight = info.cThumbnailHeight;

    // The codec writes the layout asked for above, 3 bytes per pixel in its
    // own channel order, which it converts to 8 bits per channel correctly
    // only from 8-bit RGB or gray. The converter must start from that layout.
    if (!DecodesTo24Bits(decoder)) {
        DIAG_ASSERT();
        return WMP_errUnsupportedFormat;
    }
    // Tells the converter which channel order it will receive, so that it swaps red and blue only
    // when the codec delivers BGR.
    decoder->guidPixFormat = info.bRGB ? GUID_PKPixelFormat24bppRGB : GUID_PKPixelFormat24bppBGR;
    if (!RegionFits(info.cROIWidth, info.cROIHeight)) {
        DIAG_ASSERT();
        return WMP_errFail;
    }
    const I32 width = I32(info.cROIWidth);
    const I32 height = I32(info.cROIHeight);
    // The caller's picture is replaced here, after the format and size checks; a later failure
    // leaves it black or partly filled.
    if (!image.Create(width, height, true)) {
        DIAG_ASSERT();
        return WMP_errFail;
    }

    U32 frameCount = 0;
    err = decoder->GetFrameCount(decoder, &frameCount);
    if (Failed(err)) {
        DIAG_ASSERT();
        return err;
    }
    // Each frame is written over the same image, so the last one remains. The count is tested
    // after decoding, so a count of 0 still decodes the first frame.
    for (U32 frame = 0;; ++frame) {
        err = DecodeFrame(image, factory, codecFactory, decoder, width, height);
        if (Failed(err)) {
            DIAG_ASSERT();
            return err;
        }
        if (frame + 1 >= frameCount)
            break;
        err = decoder->SelectFrame(decoder, frame + 1);
        if (Failed(err)) {
            DIAG_ASSERT();
            return err;
        }
    }
    return WMP_errSuccess;
}

} // namespace

bool LoadWMP(wxImage& image, unsigned char* data, int size)
{
    if (data == nullptr || size <= 0) {
        DIAG_ASSERT();
        return false;
    }
    CXDibMemIO io;
    io.buffer = data;
    io.size = size;
    io.position = 0;
    // The bytes stay the caller's and are read in place; the destructor must not free them.
    io.ownsBuffer = 0;

    PKFactory* factory = nullptr;
    PKCodecFactory* codecFactory = nullptr;
    PKImageDecode* decoder = nullptr;
    const ERR err = DecodePicture(image, io, factory, codecFactory, decoder);

    if (factory != nullptr)
        factory->Release(&factory);
    if (codecFactory != nullptr)
        codecFactory->Release(&codecFactory);
    // Closes the input stream too, while the io object it points to still exists.
    if (decoder != nullptr)
        decoder->Release(&decoder);
    return !Failed(err);
}
