#include "PictureMemory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

unsigned char* AllocatePictureMemory(size_t size)
{
    if (size < kHugePage)
        return static_cast<unsigned char*>(malloc(size == 0 ? 1 : size));
    void* memory = nullptr;
    if (posix_memalign(&memory, kHugePage, size) != 0)
        return nullptr;
    // Only whole huge pages: the tail keeps small pages, so the picture
    // never holds more than it asked for. A kernel without huge pages says
    // no, and the memory works as any other.
    madvise(memory, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return static_cast<unsigned char*>(memory);
}

wxImage MakePictureImage(int width, int height)
{
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > SIZE_MAX / 3)
        return wxImage();
    unsigned char* data = AllocatePictureMemory(size_t(width) * size_t(height) * 3);
    if (data == nullptr)
        return wxImage();
    return wxImage(width, height, data, false);
}
