// Memory for whole pictures, given back with free() as the toolkit's picture
// does. A fresh picture's pages are each faulted in on first write; in
// blocks the kernel can map as huge pages, a large picture takes a few
// hundred times fewer faults.
#pragma once

#include <cstddef>

#include <wx/image.h>

// At least size bytes, or null. Free with free().
unsigned char* AllocatePictureMemory(size_t size);

// A picture of width x height RGB pixels, its data in such memory;
// not cleared. Not Ok when there is no memory for it.
wxImage MakePictureImage(int width, int height);
