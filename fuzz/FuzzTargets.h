#pragma once
// The bodies of the fuzz targets. Each libFuzzer binary runs one of them
// (FuzzMain.cpp); the regression tests replay reproducers through the same
// bodies, so a finding fails there the way it failed here.

#include <cstddef>
#include <cstdint>

namespace fuzz {

int InitZip();
int RunZip(const uint8_t* data, size_t size);

int InitZk8();
int RunZk8(const uint8_t* data, size_t size);

int InitBond();
int RunBond(const uint8_t* data, size_t size);

int InitDetect();
int RunDetect(const uint8_t* data, size_t size);

int InitPicture();
int RunPicture(const uint8_t* data, size_t size);

int InitDecoderProtocol();
int RunDecoderProtocol(const uint8_t* data, size_t size);

int InitResize();
int RunResize(const uint8_t* data, size_t size);

int InitReaderProtocol();
int RunReaderProtocol(const uint8_t* data, size_t size);

int InitArchive();
int RunArchive(const uint8_t* data, size_t size);

} // namespace fuzz
