/*
 * Turns each message and the entry list into bytes and parses them back, with one writer and one
 * reader function for each format. A datagram starts with the magic number and its type, and its
 * fields follow in a fixed order with no tags, so a writer and its reader must change together.
 * Readers parse into locals and assign the caller's output only once the values are in range and
 * the input is used up, so a refused datagram leaves the output as it was. The list has no such
 * start; its entry count travels in Opened and must be given to the list's reader.
 */
#include "ReaderProtocol.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "SandboxMessage.h"

namespace {

// Longest name, in bytes or characters, an entry may have in the list.
constexpr uint32_t kMaxNameUnits = 1 << 20;

// The ZK8 header's texts in the order they travel.
wchar_t* SBondFileInfo::* const kBookTexts[] = {
    &SBondFileInfo::title, &SBondFileInfo::isbn,     &SBondFileInfo::writer, &SBondFileInfo::publisher,
    &SBondFileInfo::date,  &SBondFileInfo::genre,    &SBondFileInfo::copyInfo, &SBondFileInfo::link,
    &SBondFileInfo::maker, &SBondFileInfo::comment, &SBondFileInfo::owner,
};

void WriteStart(CMessageWriter& w, EReaderMessage type)
{
    w.U32(kReaderMagic);
    w.U32(uint32_t(type));
}

// Both words are read before either is judged; Ok() comes first in the test, so values from a
// datagram that is too short never decide the result.
bool ReadStart(CMessageReader& r, EReaderMessage type)
{
    const uint32_t magic = r.U32();
    const uint32_t kind = r.U32();
    return r.Ok() && magic == kReaderMagic && kind == uint32_t(type);
}

void WriteString(CMessageWriter& w, const std::string& text)
{
    w.U32(uint32_t(text.size()));
    w.Text(text);
}

// The length is held against the caller's limit before any text is taken: with a limit of 1024, a
// claimed 1025 is refused whatever bytes follow.
bool ReadString(CMessageReader& r, uint32_t limit, std::string& out)
{
    const uint32_t length = r.U32();
    if (!r.Ok() || length > limit)
        return false;
    out = r.Text(length);
    return r.Ok();
}

// A name: its length (absent: 0xFFFFFFFF), then its units.
void WriteNarrow(CMessageWriter& w, const char* text)
{
    if (!text) {
        w.U32(0xFFFFFFFFu);
        return;
    }
    // An empty name travels as length 0 and an absent one as 0xFFFFFFFF, so ReadNarrow can give
    // back an empty string for the first and null for the second.
    const size_t length = std::strlen(text);
    w.U32(uint32_t(length));
    w.Bytes(text, length);
}

void WriteWide(CMessageWriter& w, const wchar_t* text)
{
    if (!text) {
        w.U32(0xFFFFFFFFu);
        return;
    }
    const size_t length = std::wcslen(text);
    w.U32(uint32_t(length));
    // Each character takes a full 32-bit word, so the format does not depend on the width of
    // wchar_t. ReadWide relies on this when it divides the bytes left by 4.
    for (size_t i = 0; i < length; ++i)
        w.U32(uint32_t(text[i]));
}

// A copy that ends with a terminator, owned by malloc; null for an absent
// name. A unit that would end the name early fails it.
bool ReadNarrow(CMessageReader& r, char*& out)
{
    out = nullptr;
    const uint32_t length = r.U32();
    if (!r.Ok())
        return false;
    if (length == 0xFFFFFFFFu)
        return true;
    // The claimed length must fit both the name limit and the bytes that remain, so a false length
    // cannot cause a large allocation. The limit also keeps length + 1 below from wrapping to 0.
    if (length > kMaxNameUnits || length > r.Left())
        return false;
    const std::string text = r.Text(length);
    // Later code finds the end of the name by its terminator: the three bytes a, 0, b would be
    // taken for the one-letter name "a".
    if (!r.Ok() || text.find('\0') != std::string::npos)
        return false;
    out = static_cast<char*>(std::malloc(length + 1));
    if (!out)
        return false;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return true;
}

bool ReadWide(CMessageReader& r, wchar_t*& out)
{
    out = nullptr;
    const uint32_t length = r.U32();
    if (!r.Ok())
        return false;
    if (length == 0xFFFFFFFFu)
        return true;
    // Dividing what is left, rather than multiplying the length, avoids overflow in 32 bits. With
    // 40 bytes left, at most 10 characters are accepted.
    if (length > kMaxNameUnits || length > r.Left() / 4)
        return false;
    wchar_t* text = static_cast<wchar_t*>(std::malloc((size_t(length) + 1) * sizeof(wchar_t)));
    if (!text)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t unit = r.U32();
        // Zero would end the name early, and values above 0x10FFFF lie outside Unicode. The buffer
        // is not yet in out, so it has to be freed here.
        if (!r.Ok() || unit == 0 || unit > 0x10FFFF) {
            std::free(text);
            return false;
        }
        text[i] = wchar_t(unit);
    }
    text[length] = L'\0';
    // Set only when the whole name is good; on every failure out stays null and the caller has
    // nothing to release.
    out = text;
    return true;
}

std::vector<unsigned char> WriteBare(EReaderMessage type)
{
    CMessageWriter w;
    WriteStart(w, type);
    return w.bytes;
}

} // namespace

// Looks only at the start, not at the fields or the total size. The type comes back as sent, even
// if EReaderMessage has no such value, so a caller's switch needs a default case; 0 is free to
// mean "not ours" because the enumeration starts at 1.
uint32_t ReaderMessageType(const unsigned char* bytes, size_t size)
{
    CMessageReader r(bytes, size);
    const uint32_t magic = r.U32();
    const uint32_t kind = r.U32();
    return r.Ok() && magic == kReaderMagic ? kind : 0;
}

std::vector<unsigned char> WriteReaderHello()
{
    return WriteBare(EReaderMessage::Hello);
}

bool ReadReaderHello(const unsigned char* bytes, size_t size)
{
    CMessageReader r(bytes, size);
    // AtEnd() makes the match exact: a Hello followed by even one more byte is refused.
    return ReadStart(r, EReaderMessage::Hello) && r.AtEnd();
}

// The string lengths are not checked here. An extension over 32 bytes or a password over 1024 is
// written all the same, and ReadReaderOpen then refuses the whole message.
std::vector<unsigned char> WriteReaderOpen(const SReaderOpen& open)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Open);
    w.U32(open.order);
    w.Flag(open.kindOnly);
    w.I32(open.codePage);
    WriteString(w, open.extension);
    WriteString(w, open.password);
    return w.bytes;
}

bool ReadReaderOpen(const unsigned char* bytes, size_t size, SReaderOpen& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Open))
        return false;
    SReaderOpen open;
    open.order = r.U32();
    open.kindOnly = r.Flag();
    open.codePage = r.I32();
    // The strings are read in the order they were written, and the first failure stops the chain.
    // Their limits add up to 1056 bytes, so an accepted Open stays well below kReaderMaxDatagram.
    if (!ReadString(r, kReaderMaxExtension, open.extension) || !ReadString(r, kReaderMaxPassword, open.password) ||
        !r.AtEnd())
        return false;
    out = open;
    return true;
}

// Carries no order number, since no reply has to be matched to it.
std::vector<unsigned char> WriteReaderPassword(const std::string& password)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Password);
    WriteString(w, password);
    return w.bytes;
}

bool ReadReaderPassword(const unsigned char* bytes, size_t size, std::string& out)
{
    CMessageReader r(bytes, size);
    std::string password;
    if (!ReadStart(r, EReaderMessage::Password) || !ReadString(r, kReaderMaxPassword, password) || !r.AtEnd())
        return false;
    out = password;
    return true;
}

std::vector<unsigned char> WriteReaderUserKey(const SBondEncrUserKey& key)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::UserKey);
    // The key goes out raw with no length before it; its size is fixed by the array in
    // SBondEncrUserKey, which both sides must share.
    w.Bytes(key.key, sizeof key.key);
    w.U32(key.crc);
    return w.bytes;
}

bool ReadReaderUserKey(const unsigned char* bytes, size_t size, SBondEncrUserKey& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::UserKey))
        return false;
    const std::string key = r.Text(sizeof out.key);
    const uint32_t crc = r.U32();
    if (!r.AtEnd())
        return false;
    std::memcpy(out.key, key.data(), sizeof out.key);
    out.crc = crc;
    return true;
}

std::vector<unsigned char> WriteReaderExtract(const SReaderExtract& extract)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Extract);
    w.U32(extract.order);
    w.I32(extract.index);
    w.U32(uint32_t(extract.kind));
    return w.bytes;
}

bool ReadReaderExtract(const unsigned char* bytes, size_t size, SReaderExtract& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Extract))
        return false;
    SReaderExtract extract;
    extract.order = r.U32();
    extract.index = r.I32();
    const uint32_t kind = r.U32();
    // The kind is tested as a plain number before the cast, so the enum only ever holds a declared
    // value. Here 1 to 5 pass; ProbeSlow, 6, belongs to ExtractInto. Only a negative index can be
    // refused at this point, because the book's entry count is not known here.
    if (!r.AtEnd() || extract.index < 0 || kind < uint32_t(EReaderOrder::Extract) ||
        kind > uint32_t(EReaderOrder::ProbeLie))
        return false;
    extract.kind = EReaderOrder(kind);
    out = extract;
    return true;
}

std::vector<unsigned char> WriteReaderExtractInto(const SReaderExtractInto& extract)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::ExtractInto);
    w.U32(extract.order);
    w.I32(extract.index);
    w.U32(uint32_t(extract.kind));
    w.U64(extract.bound);
    return w.bytes;
}

bool ReadReaderExtractInto(const unsigned char* bytes, size_t size, SReaderExtractInto& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::ExtractInto))
        return false;
    SReaderExtractInto extract;
    extract.order = r.U32();
    extract.index = r.I32();
    const uint32_t kind = r.U32();
    extract.bound = r.U64();
    // Unlike a plain Extract, this accepts ProbeSlow. A bound of 0 passes; one above 0x7FFFFFFF
    // does not.
    if (!r.AtEnd() || extract.index < 0 || kind < uint32_t(EReaderOrder::Extract) ||
        kind > uint32_t(EReaderOrder::ProbeSlow) || extract.bound > kReaderMaxEntryBytes)
        return false;
    extract.kind = EReaderOrder(kind);
    out = extract;
    return true;
}

std::vector<unsigned char> WriteReaderAck(const SReaderAck& ack)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Ack);
    w.U32(ack.order);
    w.U32(ack.slot);
    w.Flag(ack.go);
    return w.bytes;
}

bool ReadReaderAck(const unsigned char* bytes, size_t size, SReaderAck& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Ack))
        return false;
    SReaderAck ack;
    ack.order = r.U32();
    ack.slot = r.U32();
    ack.go = r.Flag();
    // Slots 0 and 1 are the transfer memory's, and 2 answers a Size. The order number is handed on
    // unchecked, as the parser does not know which order is running.
    if (!r.AtEnd() || ack.slot > kReaderSizeSlot)
        return false;
    out = ack;
    return true;
}

std::vector<unsigned char> WriteReaderOpened(const SReaderOpened& opened)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Opened);
    w.U32(opened.order);
    w.Flag(opened.ok);
    w.I32(opened.kind);
    w.I32(opened.error);
    w.Flag(opened.encrypted);
    w.Flag(opened.solid);
    w.I64(opened.fileSize);
    w.U32(opened.count);
    w.U64(opened.listBytes);
    return w.bytes;
}

bool ReadReaderOpened(const unsigned char* bytes, size_t size, SReaderOpened& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Opened))
        return false;
    SReaderOpened opened;
    opened.order = r.U32();
    opened.ok = r.Flag();
    opened.kind = r.I32();
    opened.error = r.I32();
    opened.encrypted = r.Flag();
    opened.solid = r.Flag();
    opened.fileSize = r.I64();
    opened.count = r.U32();
    // The floor of 16 bytes an entry ties the count to the list's size: 160 bytes allow at most 10
    // entries. An entry really takes more, over 56 bytes with its two name lengths and numbers.
    // With the largest list, 256 MiB, the count cannot pass 16,777,216, which fits the int that
    // ReadReaderList compares it with. A count of 0 with some list bytes is valid, since the book
    // header follows the entries.
    opened.listBytes = r.U64();
    // An entry takes at least its fixed fields.
    if (!r.AtEnd() || opened.fileSize < 0 || opened.listBytes > kReaderMaxListBytes ||
        opened.count > opened.listBytes / 16 || opened.count > 0x7FFFFFFF)
        return false;
    out = opened;
    return true;
}

std::vector<unsigned char> WriteReaderSize(uint32_t order, int64_t entrySize)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Size);
    w.U32(order);
    w.I64(entrySize);
    return w.bytes;
}

bool ReadReaderSize(const unsigned char* bytes, size_t size, uint32_t& order, int64_t& entrySize)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Size))
        return false;
    // Held in locals so that order and entrySize change together or not at all.
    const uint32_t o = r.U32();
    const int64_t s = r.I64();
    // The sign is tested before the cast, so the limit is compared with a true size. A size of 0
    // is accepted.
    if (!r.AtEnd() || s < 0 || uint64_t(s) > kReaderMaxEntryBytes)
        return false;
    order = o;
    entrySize = s;
    return true;
}

std::vector<unsigned char> WriteReaderWorking(uint32_t order)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Working);
    w.U32(order);
    return w.bytes;
}

bool ReadReaderWorking(const unsigned char* bytes, size_t size, uint32_t& order)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Working))
        return false;
    const uint32_t o = r.U32();
    if (!r.AtEnd())
        return false;
    order = o;
    return true;
}

std::vector<unsigned char> WriteReaderData(const SReaderData& data)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Data);
    w.U32(data.order);
    w.U32(data.slot);
    w.U32(data.length);
    return w.bytes;
}

bool ReadReaderData(const unsigned char* bytes, size_t size, SReaderData& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Data))
        return false;
    SReaderData data;
    data.order = r.U32();
    data.slot = r.U32();
    data.length = r.U32();
    // Slot 2 is for an Ack only. A length runs from 1 to 1,048,576, so the end of slot 1 is at
    // most 2,097,152, the end of the transfer memory. As 0 is refused, an entry without bytes has
    // no Data and is reported by Done alone.
    if (!r.AtEnd() || data.slot > 1 || data.length == 0 || data.length > kReaderSlotBytes)
        return false;
    out = data;
    return true;
}

// Set ok and error to agree: a failure sent with KIV_ERR_NONE, or a success with any other code,
// is refused by ReadReaderDone.
std::vector<unsigned char> WriteReaderDone(const SReaderDone& done)
{
    CMessageWriter w;
    WriteStart(w, EReaderMessage::Done);
    w.U32(done.order);
    w.Flag(done.ok);
    w.I32(done.error);
    w.I64(done.size);
    return w.bytes;
}

bool ReadReaderDone(const unsigned char* bytes, size_t size, SReaderDone& out)
{
    CMessageReader r(bytes, size);
    if (!ReadStart(r, EReaderMessage::Done))
        return false;
    SReaderDone done;
    done.order = r.U32();
    done.ok = r.Flag();
    done.error = r.I32();
    // The size must be in range even when the entry failed.
    done.size = r.I64();
    // Success carries no code; a failure carries one.
    if (!r.AtEnd() || done.ok != (done.error == KIV_ERR_NONE) || done.size < 0 ||
        uint64_t(done.size) > kReaderMaxEntryBytes)
        return false;
    out = done;
    return true;
}

// Each entry needs both names: an absent one can be written, but ReadReaderList then refuses the
// whole list.
std::vector<unsigned char> WriteReaderList(CKivFileInfoList& list, const SReaderBookHead& head)
{
    CMessageWriter w;
    for (int i = 0; i < list.GetCount(); ++i) {
        const SKivFileInfo* e = list.GetAt(i);
        WriteNarrow(w, e->fileName);
        WriteWide(w, e->fileNameW);
        w.I64(int64_t(e->fileTime));
        w.I64(e->compressedSize);
        w.I64(e->uncompressedSize);
        w.Flag(e->encrypted != 0);
        w.U32(e->attributes);
        w.U32(e->crc32);
        w.I32(e->method);
        w.U32(e->storedMethod);
        w.U32(e->unixMode);
        w.U32(e->generalPurposeFlag);
    }
    // Without a book header this flag is the last thing written, and the reader expects the end
    // right after it.
    w.Flag(head.present);
    if (head.present) {
        w.Flag(head.hasVersion);
        w.U32(head.version);
        w.U32(head.method);
        w.Flag(head.info.hasBookInfo != 0);
        // The reader walks the same table, so a text added to kBookTexts is sent and read in the
        // same place.
        for (wchar_t* SBondFileInfo::*text : kBookTexts)
            WriteWide(w, head.info.*text);
    }
    return w.bytes;
}

bool ReadReaderList(const unsigned char* bytes, size_t size, uint32_t count, CKivFileInfoList& list,
                    SReaderBookHead& head)
{
    // Old contents go first, so a failure at any later point leaves an empty list and a head
    // marked absent.
    list.Clear();
    head.present = false;
    head.info.Init();
    CMessageReader r(bytes, size);
    for (uint32_t i = 0; i < count; ++i) {
        SKivFileInfo* e = new SKivFileInfo();
        // If the first name fails, the second is not read and the numbers below come from the
        // wrong place; that does no harm, because ok is already false and the entry is dropped.
        bool ok = ReadNarrow(r, e->fileName) && ReadWide(r, e->fileNameW);
        e->fileTime = time_t(r.I64());
        e->compressedSize = r.I64();
        e->uncompressedSize = r.I64();
        e->encrypted = r.Flag() ? 1 : 0;
        e->attributes = r.U32();
        e->crc32 = r.U32();
        e->method = r.I32();
        e->storedMethod = r.U32();
        e->unixMode = r.U32();
        // Kept at 32 bits for the range test below. After the cast to 16 bits, 0x10001 would look
        // like a valid 1.
        const uint32_t flag = r.U32();
        e->generalPurposeFlag = (unsigned short)flag;
        ok = ok && r.Ok() && flag <= 0xFFFF && e->uncompressedSize >= 0 && e->compressedSize >= 0 && e->fileName &&
             e->fileNameW;
        if (!ok) {
            // The entry is not in the list yet, so list.Clear() would not reach it and it must be
            // released by hand.
            e->Clear();
            delete e;
            list.Clear();
            return false;
        }
        list.Add(e);
    }
    // Read into a separate header, so a text that fails halfway cannot leave head with a mix of
    // old and new values.
    SReaderBookHead read;
    read.present = r.Flag();
    if (read.present) {
        read.hasVersion = r.Flag();
        read.version = r.U32();
        read.method = r.U32();
        read.info.hasBookInfo = r.Flag() ? 1 : 0;
        for (wchar_t* SBondFileInfo::*text : kBookTexts) {
            if (!ReadWide(r, read.info.*text)) {
                list.Clear();
                return false;
            }
        }
    }
    // Bytes left over mean that count and the data disagree. The second test catches an entry that
    // Add did not take.
    if (!r.AtEnd() || list.GetCount() != int(count)) {
        list.Clear();
        return false;
    }
    head.present = read.present;
    head.hasVersion = read.hasVersion;
    head.version = read.version;
    head.method = read.method;
    head.info.hasBookInfo = read.info.hasBookInfo;
    // The texts are pointers to malloc memory, so they are exchanged rather than assigned: a plain
    // assignment would leave both headers pointing at the same text.
    for (wchar_t* SBondFileInfo::*text : kBookTexts)
        std::swap(head.info.*text, read.info.*text);
    return true;
}
