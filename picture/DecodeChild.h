#pragma once
// Decoding in a child process. Some decoders crash on damaged data, so they
// run in a forked child that hands the picture back over a pipe: a damaged
// entry then fails like any other.

#include "DecoderProtocol.h"

#include <wx/image.h>

#include <cstddef>
#include <functional>

// Moves exactly count bytes, retrying interrupted calls; false on a short
// transfer or an error.
bool WriteAll(int fd, const void* bytes, size_t count);
bool ReadAll(int fd, void* bytes, size_t count);

// Width, height and whether alpha follows, then the pixels and, when the
// image has one, the alpha plane.
bool SendPicture(int fd, const wxImage& image);
// image is replaced only once the complete picture arrived.
bool ReceivePicture(int fd, wxImage& image);

// Runs child in a forked process with the write end of a pipe (the process
// then exits) and parent here with the read end, then reaps the child.
// Returns what parent returned; false when no child could be started.
// A child still running after the decoding time limit is killed, which ends
// the parent's reads: some decoders never return on damaged data, and
// decoding runs inside the event that turns the page.
bool RunInChild(const std::function<bool(int fd)>& child, const std::function<bool(int fd)>& parent);

// Wall-clock seconds a decoding child may run (at least 1).
void SetDecodeTimeLimit(unsigned seconds);
unsigned DecodeTimeLimit();
