#pragma once
// Decoding of an extracted archive entry into a wxImage. Needs no display:
// only the image handlers (wxInitAllImageHandlers) must be registered.

#include <wx/image.h>

#include <string>

// True when bytes start with the JPEG XR file header ("II", 0xBC, version 1).
bool IsJpegXR(const unsigned char* bytes, int size);

// Decodes through the process's own decoder engine (sandboxed decoder
// processes, started on first use): some decoders crash or never return on
// damaged data. image is replaced only when the whole picture arrived; the
// toolkit's message, if it gave one, is logged at status level.
bool DecodeEntryImage(wxImage& image, unsigned char* bytes, int size);

// The decode itself, in the calling process, as the decoder processes run
// it: JPEG XR goes to the codec glue, JPEG to TurboJPEG when it gives the
// toolkit's pixels, everything else to the toolkit's handlers, which
// recognise the format by content. The bytes are read in place. message gets
// what the toolkit's loader logged last, even on success. On failure image
// may have been emptied or re-created at the new size.
bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message);
