#pragma once
// JPEG XR decoding into a wxImage through the reference codec. The codec's
// headers stay inside LoadWMP.cpp (they define min/max macros); its object
// types are only named here. Statuses follow the codec: 0 success, negative
// failure.

#include <wx/image.h>

struct WMPStream;
struct tagPKImageDecode;
struct tagPKImageEncode;

// Read-mostly memory stream over a buffer that it normally does not own.
class CXDibMemIO
{
public:
    CXDibMemIO();
    virtual ~CXDibMemIO();

    // 1 when len bytes were copied out, 0 when fewer than len are left.
    virtual int Read(void* dst, unsigned len);
    virtual int Write(const void* src, unsigned len);
    // Origin 0 start, 1 current, 2 end (offset counted back from the end).
    // Positions past the end clamp to the end; a position before the start
    // is refused: -1, and the position stays.
    virtual int SetPointer(long offset, unsigned origin);
    virtual int GetSize();
    virtual int GetCurrentPosition();

    unsigned char* buffer;
    int size;
    int position;
    int ownsBuffer;

private:
    CXDibMemIO(const CXDibMemIO&) = delete;
    CXDibMemIO& operator=(const CXDibMemIO&) = delete;
};

// Codec stream callbacks over the CXDibMemIO held in the stream's state.
long CloseWS_wxImageIO(WMPStream** stream);
int EOSWS_wxImageIO(WMPStream* stream);
long ReadWS_wxImageIO(WMPStream* stream, void* dst, size_t count);
long WriteWS_wxImageIO(WMPStream* stream, const void* src, size_t count);
long SetPosWS_wxImageIO(WMPStream* stream, size_t offset);
long GetPosWS_wxImageIO(WMPStream* stream, size_t* out);

// A codec stream record reading through io (io is not owned).
long _CreateWS_File(WMPStream** stream, CXDibMemIO* io);
// A JPEG XR decoder that owns a fresh stream over io. On failure nothing is
// left to release and *decoder is null.
long _PKCodecFactory_CreateWMPDecoder(CXDibMemIO* io, tagPKImageDecode** decoder);
// The codec's generic encoder whose pixel sink writes into the wxImage whose
// address its memory stream carries.
long PKImageEncode_Create_wxImage(tagPKImageEncode** encoder);
long PKImageEncode_WritePixels_wxImage(tagPKImageEncode* encoder, unsigned lineCount, unsigned char* pixels,
                                       unsigned stride);

// Decodes the JPEG XR picture in data into image: full size, 8-bit RGB, no
// alpha. Pictures coded with more than 8 bits per channel, or not as RGB or
// gray, are refused. The bytes are never freed here. The codec crashes on
// some damaged data (failed assertions, stray reads in its entropy decoder):
// only decoder processes call this with an entry's bytes. On failure image
// may be half made.
bool LoadWMP(wxImage& image, unsigned char* data, int size);
