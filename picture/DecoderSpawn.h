#pragma once
// Starting a decoder process, without the toolkit: the viewer's engine uses
// it, and so does the viewer's small starter program, which starts the
// first decoder before the window program has loaded its libraries and
// hands it over through the environment.

#include <cstddef>
#include <string>

#include "SandboxSpawn.h"

constexpr size_t kDecoderDefaultMemoryLimit = size_t(2) << 30;

struct SSpawnedDecoder
{
    int pid = -1;
    int fd = -1; // our end of the socket pair; close-on-exec
};

// The decoder program: $ZK8_DECODER when set (tests), else beside the
// running program or where it is installed, else the one built beside it in
// the build tree, else the bare name for the search path.
std::string FindDecoderProgram();
// Starts program as a decoder whose address space is limited to
// memoryLimit bytes; its end of the socket pair is its descriptor 3. A
// decoder started ahead of its first picture makes warmBytes of memory
// ready while it waits.
bool SpawnDecoder(const std::string& program, size_t memoryLimit, size_t warmBytes, SSpawnedDecoder& out);

// The environment variable a started decoder is handed over in.
constexpr const char* kDecoderHandOverVariable = "ZK8V_DECODER";
// Marks the decoder for the program this one executes next: its socket stays
// open across exec and the variable names it.
bool HandOverDecoder(const SSpawnedDecoder& decoder);
// Takes a decoder handed over by the program that executed this one, and
// removes the variable. Only a running child of this process on a socket
// of the decoders' kind is taken; anything else is left alone.
bool TakeHandedOverDecoder(SSpawnedDecoder& out);
