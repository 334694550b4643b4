/*
 * Holds an entry's bytes in an anonymous memory file that is frozen before it is shared. Both ways
 * in end at Seal: a descriptor filled elsewhere goes there directly, and Copy fills one from
 * NewFile with WriteAll first. The object owns the descriptor from then on.
 */
#include "EntryMemory.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DecoderProtocol.h"

namespace
{
constexpr int kSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;

bool WriteAll(int fd, const unsigned char* bytes, size_t size)
{
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}
} // namespace

EntryMemory::~EntryMemory()
{
    close(fd);
}

int EntryMemory::NewFile()
{
    return memfd_create("zk8-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

std::shared_ptr<const EntryMemory> EntryMemory::Seal(int fd)
{
    if (fd < 0)
        return nullptr;
    // Sealed first, then measured: the size cannot change after.
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat st;
    // Seals are added only where some are missing, as F_SEAL_SEAL makes a second F_ADD_SEALS fail.
    if (seals < 0 || ((seals & kSeals) != kSeals && fcntl(fd, F_ADD_SEALS, kSeals & ~seals) != 0) ||
        (fcntl(fd, F_GET_SEALS) & kSeals) != kSeals || fstat(fd, &st) != 0 || st.st_size < 0 ||
        uint64_t(st.st_size) > kDecoderMaxBytes) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<const EntryMemory>(new EntryMemory(fd, size_t(st.st_size)));
}

std::shared_ptr<const EntryMemory> EntryMemory::Copy(const unsigned char* bytes, size_t size)
{
    if (size > kDecoderMaxBytes || (bytes == nullptr && size > 0))
        return nullptr;
    const int fd = NewFile();
    // A failed NewFile falls through to Seal, which answers null for -1.
    if (fd >= 0 && !WriteAll(fd, bytes, size)) {
        close(fd);
        return nullptr;
    }
    return Seal(fd);
}
