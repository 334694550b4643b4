// The messages between a caller and an archive reader process, from both
// ends, on arbitrary bytes.
//
// Input: one byte choosing the side, then
// - side 0 mod 3 (the reader reading an order): the datagram;
// - side 1 mod 3 (the entry list as a reader sends it): the count as a
//   16-bit little-endian number, then the list's bytes;
// - side 2 mod 3 (the caller taking answers from a reader that may lie):
//   one byte choosing the order (extract, open, kind only, extract into a
//   memfd), then datagrams, each its length as a 16-bit little-endian
//   number and its bytes, until a length of 0 or the input's end, and the
//   rest as the transfer memory (extract into: what the reader wrote into
//   the memfd).
// Whatever a reader sends, the caller either stops it or takes an answer
// that agrees with the order and the memory.

#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "KivIO.h"
#include "ReaderConnection.h"
#include "ReaderProtocol.h"
#include "SandboxMessage.h"

namespace {

using Message = std::vector<unsigned char>;

bool Same(const Message& again, const uint8_t* data, size_t size)
{
    return again.size() == size && memcmp(again.data(), data, size) == 0;
}

// What was taken is what a well-behaved caller writes, byte for byte.
void RunOrder(const uint8_t* data, size_t size)
{
    SReaderOpen open;
    if (ReadReaderOpen(data, size, open)) {
        FUZZ_CHECK(Same(WriteReaderOpen(open), data, size));
        FUZZ_CHECK(open.extension.size() <= kReaderMaxExtension && open.password.size() <= kReaderMaxPassword);
    }
    std::string password;
    if (ReadReaderPassword(data, size, password))
        FUZZ_CHECK(Same(WriteReaderPassword(password), data, size));
    SBondEncrUserKey key;
    if (ReadReaderUserKey(data, size, key))
        FUZZ_CHECK(Same(WriteReaderUserKey(key), data, size));
    SReaderExtract extract;
    if (ReadReaderExtract(data, size, extract)) {
        FUZZ_CHECK(Same(WriteReaderExtract(extract), data, size));
        FUZZ_CHECK(extract.index >= 0);
    }
    SReaderExtractInto into;
    if (ReadReaderExtractInto(data, size, into)) {
        FUZZ_CHECK(Same(WriteReaderExtractInto(into), data, size));
        FUZZ_CHECK(into.index >= 0 && into.bound <= kReaderMaxEntryBytes);
    }
    SReaderAck ack;
    if (ReadReaderAck(data, size, ack)) {
        FUZZ_CHECK(Same(WriteReaderAck(ack), data, size));
        FUZZ_CHECK(ack.slot <= kReaderSizeSlot);
    }
}

void RunList(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const uint32_t count = data[0] | data[1] << 8;
    CKivFileInfoList list;
    SReaderBookHead head;
    if (!ReadReaderList(data + 2, size - 2, count, list, head)) {
        FUZZ_CHECK(list.GetCount() == 0);
        return;
    }
    FUZZ_CHECK(list.GetCount() == int(count));
    for (int i = 0; i < list.GetCount(); ++i) {
        const SKivFileInfo* e = list.GetAt(i);
        FUZZ_CHECK(e->fileName && e->fileNameW && e->uncompressedSize >= 0);
    }
    // Read back as written.
    FUZZ_CHECK(Same(WriteReaderList(list, head), data + 2, size - 2));
}

void RunCaller(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const int order = data[0] % 4;
    ++data;
    --size;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    CReaderConnection connection;
    if (!connection.Attach(sv[0])) {
        close(sv[1]);
        return;
    }
    // Nothing more comes once the queued datagrams are read.
    connection.SetTimeLimit(0);
    while (size >= 2) {
        const size_t length = data[0] | data[1] << 8;
        data += 2;
        size -= 2;
        if (length == 0 || length > size)
            break;
        send(sv[1], data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        data += length;
        size -= length;
    }
    const size_t memoryBytes = 2 * size_t(kReaderSlotBytes);
    void* mapped = mmap(nullptr, memoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, connection.GetMemoryFd(), 0);
    if (mapped != MAP_FAILED) {
        memcpy(mapped, data, size < memoryBytes ? size : memoryBytes);
        munmap(mapped, memoryBytes);
    }
    if (order == 3) {
        // The reader's writing is done before the caller asks: the memfd is
        // the same file on both sides.
        constexpr uint64_t kBound = 4096;
        const int into = memfd_create("fuzz-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (into >= 0 && (size == 0 || pwrite(into, data, size, 0) == ssize_t(size))) {
            int64_t written = -1;
            int error = -1;
            if (connection.ExtractInto(0, EReaderOrder::Extract, into, kBound, written, error)) {
                struct stat st;
                if (error == KIV_ERR_NONE)
                    FUZZ_CHECK(fstat(into, &st) == 0 && st.st_size == written && uint64_t(written) <= kBound &&
                               (fcntl(into, F_GET_SEALS) & F_SEAL_WRITE) != 0);
                else
                    FUZZ_CHECK(written == 0);
            } else {
                FUZZ_CHECK(!connection.IsRunning());
            }
        }
        if (into >= 0)
            close(into);
    } else if (order == 0) {
        SKivFileInfo entry;
        CKivMemIO out;
        int error = -1;
        if (connection.Extract(0, EReaderOrder::Extract, &entry, &out, nullptr, error) && error == KIV_ERR_NONE)
            FUZZ_CHECK(out.GetSize() >= 0 && out.GetSize() <= 0x7FFFFFFF);
    } else {
        SReaderOpen request;
        request.kindOnly = order == 2;
        SReaderOpened opened;
        CKivFileInfoList list;
        SReaderBookHead head;
        if (connection.Open(request, opened, list, head)) {
            FUZZ_CHECK(list.GetCount() == (opened.ok && !request.kindOnly ? int(opened.count) : 0));
            FUZZ_CHECK(opened.listBytes <= kReaderMaxListBytes);
        } else {
            FUZZ_CHECK(!connection.IsRunning());
        }
    }
    close(sv[1]);
}

} // namespace

int fuzz::InitReaderProtocol()
{
    fuzz::Quiet();
    return 0;
}

int fuzz::RunReaderProtocol(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0:
        RunOrder(data + 1, size - 1);
        break;
    case 1:
        RunList(data + 1, size - 1);
        break;
    default:
        RunCaller(data + 1, size - 1);
        break;
    }
    return 0;
}
