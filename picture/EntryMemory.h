#pragma once
// An entry's bytes in a sealed memfd on their way to the decoders. A
// decoder reads them through its own copy of the descriptor; the owners (a
// queued order, a page drawn from tiles, the page kept on show) share the one
// file without copying or mapping it. Sealed against every change, so that
// whoever wrote it (an archive reader process) can no longer alter the bytes
// under a decoder.

#include <cstddef>
#include <memory>

class EntryMemory
{
public:
    ~EntryMemory();
    EntryMemory(const EntryMemory&) = delete;
    EntryMemory& operator=(const EntryMemory&) = delete;

    // An empty memfd that can be sealed, for an entry to be written into;
    // -1 when none can be made.
    static int NewFile();
    // Takes fd (closed here when it fails): a memfd made by NewFile, sealed
    // here if it is not yet, holding at most kDecoderMaxBytes. Null when it
    // cannot be sealed or is too large.
    static std::shared_ptr<const EntryMemory> Seal(int fd);
    // A sealed copy of size bytes; null when it cannot be made.
    static std::shared_ptr<const EntryMemory> Copy(const unsigned char* bytes, size_t size);

    int Fd() const { return fd; }
    size_t Size() const { return size; }

private:
    EntryMemory(int fd, size_t size) : fd(fd), size(size) {}

    int fd;
    size_t size;
};
