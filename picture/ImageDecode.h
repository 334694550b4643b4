#pragma once
// Decoding of an extracted archive entry into a wxImage. Needs no display:
// only the image handlers (wxInitAllImageHandlers) must be registered.

#include <wx/image.h>

#include <string>

// True when bytes start with the JPEG XR file header ("II", 0xBC, version 1).
bool IsJpegXR(const unsigned char* bytes, int size);

// JPEG XR goes to the codec glue, everything else to the toolkit's handlers,
// which recognise the format by content. The bytes are read in place. On
// failure image may have been emptied or re-created at the new size.
bool DecodeEntryImage(wxImage& image, unsigned char* bytes, int size);

// The decode itself, in the calling process (a decoder process: some
// decoders crash or never return on damaged data). message gets what the
// toolkit's loader logged last, even on success.
bool DecodeInThisProcess(wxImage& image, unsigned char* bytes, int size, std::string& message);
