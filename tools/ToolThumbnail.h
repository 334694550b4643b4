#pragma once
// zk8tool thumbnail: the picture a file manager shows for a book. The first
// picture entry in natural name order (or the entry given), fitted within
// size x size by the viewer's resize, as a PNG. A hostile book cannot hold
// it: the whole command is bounded in time and address space.

#include "ToolArgs.h"

constexpr int kThumbnailDefaultSize = 256;
constexpr unsigned kThumbnailSeconds = 2;
constexpr size_t kThumbnailAddressSpace = size_t(512) << 20;

// The entry is the optional third operand. Returns the exit status.
int Tool_Thumbnail(const SToolArgs& args, int size);
