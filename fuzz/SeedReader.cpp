// Writes the seeds of fuzz_reader_protocol with the protocol's own writers:
// each order a caller sends, an entry list with a book header and names
// beyond ASCII, and the caller's side of an open, a kind-only open, an
// extraction and an extraction into a memfd as a well-behaved reader
// answers them.
//
//   fuzz_seed_reader OUT_DIR
//
// Exit status 1 when a seed cannot be written.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "BondEncr.h"
#include "KivDef.h"
#include "ReaderProtocol.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Both names are heap copies, so an entry does not depend on the caller's strings. Only the names
// and the size vary between entries; the compressed size is set equal to the plain one.
SKivFileInfo* Entry(const char* name, const wchar_t* wide, long long size)
{
    SKivFileInfo* e = new SKivFileInfo();
    e->fileName = strdup(name);
    // The extra element holds the terminator that wcscpy writes: a name of 7 characters needs room
    // for 8.
    e->fileNameW = static_cast<wchar_t*>(malloc((wcslen(wide) + 1) * sizeof(wchar_t)));
    wcscpy(e->fileNameW, wide);
    e->uncompressedSize = size;
    e->compressedSize = size;
    e->crc32 = 0x3610A686;
    e->unixMode = 0100644;
    e->fileTime = 1700000000;
    return e;
}

// Hands the number of entries back beside the bytes, because ReadReaderList takes the count as a
// separate argument.
Bytes List(uint32_t& count)
{
    CKivFileInfoList list;
    list.Add(Entry("p01.png", L"p01.png", 5));
    // C3 A4 is the UTF-8 form of U+00E4, so both names spell the same text. The size 0 makes this
    // an empty entry.
    list.Add(Entry("Bild-\xC3\xA4.png", L"Bild-\u00E4.png", 0));
    count = uint32_t(list.GetCount());
    SReaderBookHead head;
    head.present = true;
    head.hasVersion = true;
    head.version = 2;
    head.method = 1;
    SBondFileInfo::SetText(head.info.title, L"Title");
    head.info.hasBookInfo = 1;
    return WriteReaderList(list, head);
}

void Append(Bytes& to, const Bytes& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The caller's side: the order byte, the datagrams with their lengths, a
// zero length, then the transfer memory.
Bytes Caller(unsigned char order, const std::vector<Bytes>& datagrams, const Bytes& memory)
{
    // The 2 makes RunReaderProtocol choose RunCaller, which takes the order byte modulo 4: 0
    // extract, 1 open, 2 kind only, 3 extract into a memfd.
    Bytes out = {2, order};
    for (const Bytes& d : datagrams) {
        // Low byte first: a datagram of 300 bytes gets 2C 01. The length has only 16 bits, and an
        // empty datagram would read as the end mark.
        out.push_back(static_cast<unsigned char>(d.size() & 0xFF));
        out.push_back(static_cast<unsigned char>(d.size() >> 8));
        Append(out, d);
    }
    // Without this end mark RunCaller would take the first memory bytes for another datagram's
    // length.
    out.push_back(0);
    out.push_back(0);
    Append(out, memory);
    return out;
}

bool Write(const std::string& dir, const char* name, const Bytes& bytes)
{
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed after a short write too, and because buffered
    // bytes may fail only when they are flushed here.
    return fclose(f) == 0 && ok;
}

Bytes Side(unsigned char side, const Bytes& message)
{
    Bytes out = {side};
    Append(out, message);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seed_reader OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    SReaderOpen open;
    open.order = 1;
    open.extension = ".cbz";
    open.password = "pw";
    SBondEncrUserKey key;
    // The fill must precede the checksum, which would otherwise not match the key bytes.
    memset(&key, 0x5A, sizeof key);
    key.CalcCRC32();
    uint32_t count = 0;
    const Bytes list = List(count);
    // Side 1 expects the count ahead of the list, low byte first; two entries give 1, 2, 0.
    Bytes counted = {1, static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8)};
    Append(counted, list);

    SReaderOpened opened;
    opened.order = 1;
    opened.ok = true;
    opened.kind = 1;
    opened.fileSize = 1234;
    opened.count = count;
    // The same size goes into the data message of caller-open, whose transfer memory is the list
    // itself.
    opened.listBytes = list.size();
    SReaderOpened kindOnly;
    kindOnly.order = 1;
    kindOnly.ok = true;
    kindOnly.kind = 1;
    const Bytes picture = {'h', 'e', 'l', 'l', 'o'};

    // The extract-into seeds carry no data message, as their bytes are already in the memfd when
    // the caller asks.
    const struct
    {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"order-open", Side(0, WriteReaderOpen(open))},
        {"order-password", Side(0, WriteReaderPassword("pw"))},
        {"order-userkey", Side(0, WriteReaderUserKey(key))},
        {"order-extract", Side(0, WriteReaderExtract({2, 1, EReaderOrder::Extract}))},
        {"order-ack", Side(0, WriteReaderAck({2, 0, true}))},
        {"order-extract-into", Side(0, WriteReaderExtractInto({2, 1, EReaderOrder::Extract, 1 << 20}))},
        {"list", counted},
        {"caller-extract", Caller(0,
                                  {WriteReaderSize(1, int64_t(picture.size())),
                                   WriteReaderData({1, 0, uint32_t(picture.size())}), WriteReaderDone({1, true, 0, int64_t(picture.size())})},
                                  picture)},
        {"caller-open", Caller(1, {WriteReaderData({1, 0, uint32_t(list.size())}), WriteReaderOpened(opened)}, list)},
        {"caller-kind", Caller(2, {WriteReaderOpened(kindOnly)}, {})},
        {"caller-extract-into", Caller(3, {WriteReaderDone({1, true, 0, int64_t(picture.size())})}, picture)},
        {"caller-extract-into-working",
         Caller(3, {WriteReaderWorking(1), WriteReaderDone({1, true, 0, int64_t(picture.size())})}, picture)},
    };
    // Stops at the first failure; seeds written before it stay in the folder.
    for (const auto& seed : seeds)
        if (!Write(dir, seed.name, seed.bytes)) {
            fprintf(stderr, "fuzz_seed_reader: cannot write %s\n", seed.name);
            return 1;
        }
    return 0;
}
