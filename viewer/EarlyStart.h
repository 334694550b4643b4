#pragma once
// Work begun in main(), before the toolkit starts: the decoder processes,
// so that they are ready when the window asks for its first page. The page
// engine takes them over when it starts.

#include <memory>

class CDecoderEngine;

namespace EarlyStart
{

// Starts as many decoders as the settings file asks for (by default one a
// core, at most four).
void Begin();
// What Begin started; null when it did not run or nothing could start.
std::unique_ptr<CDecoderEngine> TakeDecoders();

} // namespace EarlyStart
