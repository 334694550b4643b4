#pragma once
// The standard CRC-32 (zlib's crc32), at the speed the processor allows: on
// x86 with the carry-less multiply it folds 64 bytes a pass (256 with the
// 512-bit one), several times faster than any table; elsewhere eight table
// lookups take eight bytes.

// Pass the previous result to continue; null data gives 0.
unsigned Crc32(unsigned crc, const unsigned char* data, unsigned length);

// The table road alone, whatever the processor: what Crc32 falls back on.
unsigned Crc32Table(unsigned crc, const unsigned char* data, unsigned length);
