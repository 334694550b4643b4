// The messages between callers and reader processes: each one read back as
// written, and the caller's side against a peer that plays the reader and
// lies (counts, sizes, slots, orders, truncated lists, names without an end).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KivIO.h"
#include "KivKinds.h"
#include "ReaderConnection.h"
#include "ReaderProtocol.h"
#include "SandboxMessage.h"

namespace {

using Message = std::vector<unsigned char>;

// Builds a list entry on the heap with malloc-made copies of both names, so the caller's literals
// are not referenced afterwards. The remaining fields get fixed values that differ from zero, so a
// field dropped on the way through a message shows up; the compressed size is half the size given,
// 10 becoming 5.
SKivFileInfo* Entry(const char* name, const wchar_t* wide, long long size)
{
    SKivFileInfo* e = new SKivFileInfo();
    e->fileName = strdup(name);
    e->fileNameW = static_cast<wchar_t*>(malloc((wcslen(wide) + 1) * sizeof(wchar_t)));
    wcscpy(e->fileNameW, wide);
    e->uncompressedSize = size;
    e->compressedSize = size / 2;
    e->crc32 = 0x12345678;
    e->attributes = KIV_ATTR_ARCHIVE;
    e->unixMode = 0100644;
    e->fileTime = 1700000000;
    return e;
}

// Each block pairs a WriteReader function with its ReadReader counterpart and compares fields in a
// fresh struct. No socket is involved, so a failure here lies in the byte format and not in
// CReaderConnection.
TEST(ReaderProtocolTest, MessagesReadBackAsWritten)
{
    SReaderOpen open;
    open.order = 7;
    open.kindOnly = true;
    open.extension = ".cbz";
    open.password = "secret";
    SReaderOpen openBack;
    const Message o = WriteReaderOpen(open);
    ASSERT_TRUE(ReadReaderOpen(o.data(), o.size(), openBack));
    EXPECT_EQ(openBack.order, 7u);
    EXPECT_TRUE(openBack.kindOnly);
    EXPECT_EQ(openBack.extension, ".cbz");
    EXPECT_EQ(openBack.password, "secret");

    SReaderExtract extractBack;
    const Message x = WriteReaderExtract({9, 3, EReaderOrder::ProbeHang});
    ASSERT_TRUE(ReadReaderExtract(x.data(), x.size(), extractBack));
    EXPECT_EQ(extractBack.index, 3);
    EXPECT_EQ(extractBack.kind, EReaderOrder::ProbeHang);

    // The values have to be consistent with each other as well as distinctive: ReadReaderOpened
    // refuses a count whose entries could not fit in listBytes, so the 2 entries come with a
    // plausible 200 bytes.
    SReaderOpened opened;
    opened.order = 2;
    opened.ok = true;
    opened.kind = KIV_KIND_7Z;
    opened.error = KIV_ERR_DAMAGED_ARCHIVE;
    opened.solid = true;
    opened.fileSize = 1234;
    opened.count = 2;
    opened.listBytes = 200;
    SReaderOpened openedBack;
    const Message d = WriteReaderOpened(opened);
    ASSERT_TRUE(ReadReaderOpened(d.data(), d.size(), openedBack));
    EXPECT_EQ(openedBack.kind, KIV_KIND_7Z);
    EXPECT_EQ(openedBack.error, KIV_ERR_DAMAGED_ARCHIVE);
    EXPECT_TRUE(openedBack.solid);
    EXPECT_EQ(openedBack.listBytes, 200u);

    SReaderExtractInto intoBack;
    const Message xi = WriteReaderExtractInto({4, 6, EReaderOrder::ProbeCrash, 1000});
    ASSERT_TRUE(ReadReaderExtractInto(xi.data(), xi.size(), intoBack));
    EXPECT_EQ(intoBack.order, 4u);
    EXPECT_EQ(intoBack.index, 6);
    EXPECT_EQ(intoBack.kind, EReaderOrder::ProbeCrash);
    EXPECT_EQ(intoBack.bound, 1000u);

    uint32_t workingBack = 0;
    const Message wk = WriteReaderWorking(5);
    ASSERT_TRUE(ReadReaderWorking(wk.data(), wk.size(), workingBack));
    EXPECT_EQ(workingBack, 5u);

    SReaderDone doneBack;
    // Success goes with KIV_ERR_NONE because ReadReaderDone refuses any message whose flag and
    // code contradict each other.
    const Message dn = WriteReaderDone({3, true, KIV_ERR_NONE, 123456});
    ASSERT_TRUE(ReadReaderDone(dn.data(), dn.size(), doneBack));
    EXPECT_EQ(doneBack.size, 123456);

    SBondEncrUserKey key = {};
    // Multiples of 7 cut to a byte make neighbouring key bytes differ (index 37 gives 259, stored
    // as 3), so a key that arrives shifted or shortened fails the memcmp.
    for (size_t i = 0; i < sizeof key.key; ++i)
        key.key[i] = (unsigned char)(i * 7);
    // The checksum is derived from the key bytes, so it is computed after the loop has filled
    // them.
    key.CalcCRC32();
    SBondEncrUserKey keyBack = {};
    const Message k = WriteReaderUserKey(key);
    ASSERT_TRUE(ReadReaderUserKey(k.data(), k.size(), keyBack));
    EXPECT_EQ(memcmp(key.key, keyBack.key, sizeof key.key), 0);
    EXPECT_EQ(key.crc, keyBack.crc);
}

// The bad messages are mostly made by the ordinary WriteReader functions, which put out-of-range
// values into the bytes as given. Refusing them is the job of the ReadReader side, and that is
// what each expectation pins down.
TEST(ReaderProtocolTest, MalformedMessagesAreRefused)
{
    SReaderOpen open;
    open.extension = std::string(kReaderMaxExtension + 1, 'x');
    SReaderOpen openBack;
    Message m = WriteReaderOpen(open);
    EXPECT_FALSE(ReadReaderOpen(m.data(), m.size(), openBack)) << "extension too long";
    open.extension = ".zip";
    m = WriteReaderOpen(open);
    // Tries every proper prefix, from no bytes at all to one byte short, so no field may be read
    // without first checking that its bytes are there.
    for (size_t cut = 0; cut < m.size(); ++cut)
        EXPECT_FALSE(ReadReaderOpen(m.data(), cut, openBack)) << "cut at " << cut;
    // The length must match exactly: a message that is complete but has something after it is
    // refused too.
    m.push_back(0);
    EXPECT_FALSE(ReadReaderOpen(m.data(), m.size(), openBack)) << "a byte too many";

    SReaderData data;
    struct Case
    {
        const char* what;
        SReaderData data;
    };
    // Each case breaks one rule and keeps the others: the slots are 0 and 1, so 2 is the first bad
    // number; a piece must hold at least one byte; and it may not exceed kReaderSlotBytes, here by
    // a single byte.
    const Case cases[] = {
        {"slot 2", {1, 2, 10}},
        {"empty", {1, 0, 0}},
        {"longer than a slot", {1, 1, kReaderSlotBytes + 1}},
    };
    for (const Case& c : cases) {
        m = WriteReaderData(c.data);
        EXPECT_FALSE(ReadReaderData(m.data(), m.size(), data)) << c.what;
    }
    SReaderDone done;
    m = WriteReaderDone({1, true, KIV_ERR_CRC});
    EXPECT_FALSE(ReadReaderDone(m.data(), m.size(), done)) << "success with an error code";
    m = WriteReaderDone({1, false, KIV_ERR_NONE});
    EXPECT_FALSE(ReadReaderDone(m.data(), m.size(), done)) << "failure without a code";
    m = WriteReaderDone({1, true, KIV_ERR_NONE, -1});
    EXPECT_FALSE(ReadReaderDone(m.data(), m.size(), done)) << "a negative size";
    // The 1 is widened before the shift because 2147483648 does not fit a signed 32-bit int. It is
    // the first size above what such an int can hold.
    m = WriteReaderDone({1, true, KIV_ERR_NONE, int64_t(1) << 31});
    EXPECT_FALSE(ReadReaderDone(m.data(), m.size(), done)) << "a size of 2 GiB";
    SReaderExtractInto into;
    m = WriteReaderExtractInto({1, 0, EReaderOrder::Extract, kReaderMaxEntryBytes + 1});
    EXPECT_FALSE(ReadReaderExtractInto(m.data(), m.size(), into)) << "a bound beyond the largest entry";
    m = WriteReaderExtractInto({1, -1, EReaderOrder::Extract, 10});
    EXPECT_FALSE(ReadReaderExtractInto(m.data(), m.size(), into)) << "a negative index";
    // The cast forces a number into the enum that names none of its orders, as a peer could put
    // any number on the wire.
    m = WriteReaderExtractInto({1, 0, EReaderOrder(99), 10});
    EXPECT_FALSE(ReadReaderExtractInto(m.data(), m.size(), into)) << "an order of no kind";
    uint32_t order = 0;
    int64_t size = 0;
    m = WriteReaderSize(1, int64_t(1) << 31);
    EXPECT_FALSE(ReadReaderSize(m.data(), m.size(), order, size)) << "2 GiB";
    SReaderOpened opened;
    // A hundred entries in a hundred bytes would leave one byte for each, while the length field
    // of a name alone takes four. The struct can serve as source and target because the message
    // bytes are finished before the read.
    opened.count = 100;
    opened.listBytes = 100;
    m = WriteReaderOpened(opened);
    EXPECT_FALSE(ReadReaderOpened(m.data(), m.size(), opened)) << "more entries than the list's bytes hold";
    m = WriteReaderHello();
    // Flipping the lowest bit of the first byte is the smallest possible change, and the greeting
    // must still be refused.
    m[0] ^= 1;
    EXPECT_FALSE(ReadReaderHello(m.data(), m.size())) << "wrong magic";
}

// Writes one valid list, proves it reads back, then makes a separate altered copy for each kind of
// damage, so that one alteration cannot hide another.
TEST(ReaderProtocolTest, ListReadsBackAndRefusesDamage)
{
    CKivFileInfoList list;
    list.Add(Entry("a.png", L"a.png", 10));
    // The two names of this entry differ on purpose: the narrow one is UTF-8 and ends after the
    // umlaut, the wide one goes on with Japanese characters. Deriving one from the other instead
    // of carrying both would fail the comparisons below.
    list.Add(Entry("Bild-\xC3\xA4.png", L"Bild-\u00E4-\u30DA\u30FC\u30B8.png", 1 << 20));
    SReaderBookHead head;
    head.present = true;
    head.hasVersion = true;
    head.version = 0x00010002;
    head.method = 3;
    SBondFileInfo::SetText(head.info.title, L"T\u00EFtel");
    const Message bytes = WriteReaderList(list, head);

    CKivFileInfoList back;
    SReaderBookHead headBack;
    // The expected count is passed in beside the bytes, since the list itself starts directly with
    // the first entry's name length. The reader must find exactly that many entries and use up
    // every byte.
    ASSERT_TRUE(ReadReaderList(bytes.data(), bytes.size(), 2, back, headBack));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_STREQ(back.GetAt(1)->fileName, "Bild-\xC3\xA4.png");
    EXPECT_EQ(std::wstring(back.GetAt(1)->fileNameW), L"Bild-\u00E4-\u30DA\u30FC\u30B8.png");
    EXPECT_EQ(back.GetAt(1)->uncompressedSize, 1 << 20);
    EXPECT_EQ(back.GetAt(0)->unixMode, 0100644u);
    EXPECT_EQ(back.GetAt(0)->fileTime, 1700000000);
    ASSERT_TRUE(headBack.present);
    EXPECT_EQ(headBack.version, 0x00010002u);
    EXPECT_EQ(std::wstring(headBack.info.title), L"T\u00EFtel");
    // A text that was never set comes back as null, not as an empty string.
    EXPECT_EQ(headBack.info.writer, nullptr);

    // A count that disagrees, a list cut anywhere, a byte too many.
    EXPECT_FALSE(ReadReaderList(bytes.data(), bytes.size(), 1, back, headBack));
    // The list still held two entries from the successful read, so this shows that a refused read
    // empties its output instead of leaving old or partial entries behind.
    EXPECT_EQ(back.GetCount(), 0);
    EXPECT_FALSE(ReadReaderList(bytes.data(), bytes.size(), 3, back, headBack));
    // Cuts at 0, 3, 6 and so on, always below the full size, so the uncut list, which is valid, is
    // never among them.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
        EXPECT_FALSE(ReadReaderList(bytes.data(), cut, 2, back, headBack)) << "cut at " << cut;
    Message longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(ReadReaderList(longer.data(), longer.size(), 2, back, headBack));
    // A name length running past the end (no end to the name), and a name
    // with a terminator inside.
    Message runaway = bytes;
    // The first four bytes are the length of the name, lowest byte first. The length 5 becomes
    // 0x0F0000F0, about 251 million, far more than the message holds, and has to be refused before
    // anything is read or allocated by it.
    runaway[0] = 0xF0;
    runaway[3] = 0x0F;
    EXPECT_FALSE(ReadReaderList(runaway.data(), runaway.size(), 2, back, headBack));
    Message inner = bytes;
    // Skips the four length bytes and hits the second byte of the name, turning a.png into an a
    // followed by a terminator. The stated length would then disagree with what string functions
    // see.
    inner[4 + 1] = 0;
    EXPECT_FALSE(ReadReaderList(inner.data(), inner.size(), 2, back, headBack));
    // A wide name with a unit past Unicode's range.
    Message beyond = bytes;
    // The offset is 4 length bytes, 5 name bytes, 4 bytes of wide length and then the highest byte
    // of the first wide unit, 16 in all. The letter a, 0x61, becomes 0x7F000061, well above
    // Unicode's last code point 0x10FFFF.
    beyond[4 + 5 + 4 + 3] = 0x7F;
    EXPECT_FALSE(ReadReaderList(beyond.data(), beyond.size(), 2, back, headBack));
}

// A caller whose reader is played by the test: the datagrams it says are
// queued before the caller asks, the slots hold what the test wrote.
class FakeReader
{
public:
    // Sets up both ends in one process: the connection under test gets one end of a socket pair,
    // the test keeps the other and also maps the connection's slot memory.
    FakeReader()
    {
        int sv[2];
        // SOCK_SEQPACKET keeps the borders between messages, so one send is received as exactly
        // one datagram, in order.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
        peer = sv[1];
        // The connection takes over this end; the destructor below closes only the peer's.
        EXPECT_TRUE(connection.Attach(sv[0]));
        // With no time to wait, the caller can only use what is already queued. That is why
        // scripts run before the call, and why a silent reader fails at once instead of holding up
        // the test.
        connection.SetTimeLimit(0);
        // Both slots lie one after the other in one mapping. It has to be MAP_SHARED, or the bytes
        // written by Fill would stay private to this mapping and the connection would not see
        // them.
        void* mapped = mmap(nullptr, 2 * size_t(kReaderSlotBytes), PROT_READ | PROT_WRITE, MAP_SHARED,
                            connection.GetMemoryFd(), 0);
        EXPECT_NE(mapped, MAP_FAILED);
        slots = static_cast<unsigned char*>(mapped);
    }
    // This body runs before the members are destroyed, so the peer's end is already closed when
    // the connection is torn down.
    ~FakeReader()
    {
        munmap(slots, 2 * size_t(kReaderSlotBytes));
        close(peer);
    }
    // The assertion leaves only this function when sending fails; the script that called it
    // carries on with its next line.
    void Say(const Message& m) { ASSERT_TRUE(SendDatagram(peer, m)); }
    // Slot 1 starts kReaderSlotBytes after slot 0. The slot must be 0 or 1 and the bytes must fit
    // in one slot. Filling alone tells the caller nothing: a Data message has to announce the slot
    // and the length.
    void Fill(uint32_t slot, const std::string& bytes)
    {
        memcpy(slots + size_t(slot) * kReaderSlotBytes, bytes.data(), bytes.size());
    }

    CReaderConnection connection;
    int peer = -1;
    unsigned char* slots = nullptr;
};

// Where answered is false, the error and content given in the table are mere fillers and are not
// compared.
struct ExtractCase
{
    const char* what;
    std::function<void(FakeReader&)> script;
    bool answered;          // within the protocol
    int error;              // then: the code
    std::string content;    // then: what reached the stream
};

// Each script queues the reader's whole side of the talk, then Extract is called once and works
// through it. An answer within the protocol gives an error code, possibly a failure; a breach
// makes Extract return false and ends the connection.
TEST(ReaderProtocolTest, CallerChecksEveryExtractAnswer)
{
    // The caller's first order is number 1.
    const ExtractCase cases[] = {
        {"good", [](FakeReader& r) {
             // The 6 and 5 bytes add up to the announced 11, and the slots are used in turn
             // beginning with 0, which is the order the caller insists on.
             r.Fill(0, "hello ");
             r.Fill(1, "world");
             r.Say(WriteReaderSize(1, 11));
             r.Say(WriteReaderData({1, 0, 6}));
             r.Say(WriteReaderData({1, 1, 5}));
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE}));
         }, true, KIV_ERR_NONE, "hello world"},
        {"the reader's own failure", [](FakeReader& r) { r.Say(WriteReaderDone({1, false, KIV_ERR_CRC})); },
         true, KIV_ERR_CRC, ""},
        {"answers another order", [](FakeReader& r) { r.Say(WriteReaderDone({2, true, KIV_ERR_NONE})); },
         false, 0, ""},
        {"slot out of turn", [](FakeReader& r) {
             // The Data message is valid by itself, with an existing slot and a fitting length. It
             // is refused only because the first piece has to come in slot 0.
             r.Say(WriteReaderSize(1, 11));
             r.Say(WriteReaderData({1, 1, 5}));
         }, false, 0, ""},
        {"size after data", [](FakeReader& r) {
             // Repeating even the same size is a breach once data has arrived, so the size of the
             // output cannot change under bytes already written.
             r.Say(WriteReaderSize(1, 4));
             r.Say(WriteReaderData({1, 0, 2}));
             r.Say(WriteReaderSize(1, 4));
         }, false, 0, ""},
        {"more bytes than the size it set", [](FakeReader& r) {
             // Three bytes do not fit a stream set to two. This counts as an answer, but the
             // failed write outweighs the reader's claim of success and comes back as
             // KIV_ERR_WRITE.
             r.Say(WriteReaderSize(1, 2));
             r.Say(WriteReaderData({1, 0, 3}));
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE}));
         }, true, KIV_ERR_WRITE, ""},
        {"an answer to Open", [](FakeReader& r) { r.Say(WriteReaderOpened(SReaderOpened{1})); }, false, 0, ""},
        {"not a message of ours", [](FakeReader& r) { r.Say(Message{1, 2, 3}); }, false, 0, ""},
        {"silent", [](FakeReader&) {}, false, 0, ""},
    };
    for (const ExtractCase& c : cases) {
        // Every case needs a fresh pair, since a breach stops the connection and order numbers
        // must start again at 1.
        FakeReader reader;
        c.script(reader);
        SKivFileInfo entry;
        CKivMemIO out;
        // No case expects -1, so an error code that Extract forgot to set is noticed.
        int error = -1;
        const bool answered = reader.connection.Extract(0, EReaderOrder::Extract, &entry, &out, nullptr, error);
        EXPECT_EQ(answered, c.answered) << c.what;
        if (answered) {
            EXPECT_EQ(error, c.error) << c.what;
            if (error == KIV_ERR_NONE) {
                EXPECT_EQ(std::string(out.GetMemBuf(), size_t(out.GetSize())), c.content) << c.what;
            }
        } else {
            // A breach costs the whole connection and not just this order, because nothing the
            // peer says later could be matched to an order with confidence.
            EXPECT_FALSE(reader.connection.IsRunning()) << c.what;
        }
        entry.Clear();
    }
}

// One datagram with descriptors, as a reader could send it.
void SayWith(int peer, const Message& m, const std::vector<int>& fds)
{
    // The cast is needed because iovec has only a non-const pointer; sendmsg does not write
    // through it.
    iovec iov = {const_cast<unsigned char*>(m.data()), m.size()};
    // There is room for two descriptors, so fds may hold no more than that. The alignment lets the
    // bytes be used as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    // CMSG_SPACE counts the padding after the data and CMSG_LEN below does not: on 64-bit Linux
    // one descriptor gives 24 and 20. The length has to be set before CMSG_FIRSTHDR, which returns
    // null if the buffer is said to be too short for a header.
    msg.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
    memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    ASSERT_EQ(sendmsg(peer, &msg, 0), ssize_t(m.size()));
}

// The order as the reader gets it, and how many descriptors came with it.
bool TakeOrder(int peer, SReaderExtractInto& order, int& handed, int& fd)
{
    unsigned char buffer[kReaderMaxDatagram];
    iovec iov = {buffer, sizeof buffer};
    // Room for four descriptors although one is expected, so that a surplus is counted instead of
    // being cut off by the kernel.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Does not wait: without a queued order the call fails and TakeOrder returns false with handed
    // 0 and fd -1.
    const ssize_t n = recvmsg(peer, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    handed = 0;
    fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c)) {
        // What remains of the length without the header is the descriptors, so 20 minus 16 gives 4
        // bytes, or one descriptor. Only the first of a control message is kept in fd, and the
        // caller has to close it.
        handed += int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    return n > 0 && ReadReaderExtractInto(buffer, size_t(n), order);
}

int NewEntryMemory()
{
    // Without MFD_ALLOW_SEALING a memfd starts out sealed against further seals, and ExtractInto
    // could not freeze the finished entry.
    return memfd_create("test-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

void Put(int fd, const std::string& bytes)
{
    // A new memfd is empty and grows to the length written here, so after "hello" its size is 5.
    // The caller measures the reader's claims against that size.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
}

// The caller's order number is 1; the bound 8. The script gets the memfd the
// caller hands over (the reader's copy is the same file).
TEST(ReaderProtocolTest, CallerChecksEveryExtractIntoAnswer)
{
    // Eight bytes let "12345678" fit exactly while "123456789" is the smallest overrun.
    constexpr uint64_t kBound = 8;
    struct Case
    {
        const char* what;
        std::function<void(FakeReader&, int into)> script;
        bool answered;
        int error;
        int64_t size;
    };
    const Case cases[] = {
        {"good", [](FakeReader& r, int into) {
             Put(into, "hello");
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 5}));
         }, true, KIV_ERR_NONE, 5},
        {"the bound exactly", [](FakeReader& r, int into) {
             Put(into, "12345678");
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 8}));
         }, true, KIV_ERR_NONE, 8},
        {"the reader's own failure", [](FakeReader& r, int) { r.Say(WriteReaderDone({1, false, KIV_ERR_CRC})); },
         true, KIV_ERR_CRC, 0},
        {"says fewer bytes than it wrote", [](FakeReader& r, int into) {
             // The memfd holds 5 bytes and the message says 4. The claim must equal the real size,
             // so too little is refused just like the 6 of the next case.
             Put(into, "hello");
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 4}));
         }, false, 0, 0},
        {"says more bytes than it wrote", [](FakeReader& r, int into) {
             Put(into, "hello");
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 6}));
         }, false, 0, 0},
        {"grows the memfd past the bound", [](FakeReader& r, int into) {
             // Size and message agree on 9, so only the bound of 8 can be the reason for refusing.
             Put(into, "123456789");
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 9}));
         }, false, 0, 0},
        {"a failure with a size", [](FakeReader& r, int) { r.Say(WriteReaderDone({1, false, KIV_ERR_CRC, 5})); },
         false, 0, 0},
        {"answers another order", [](FakeReader& r, int into) {
             Put(into, "hello");
             r.Say(WriteReaderDone({2, true, KIV_ERR_NONE, 5}));
         }, false, 0, 0},
        {"streams instead", [](FakeReader& r, int) { r.Say(WriteReaderSize(1, 5)); }, false, 0, 0},
        {"keeps the memfd mapped for writing", [](FakeReader& r, int into) {
             // Linux refuses the write seal while a shared writable mapping exists. The caller
             // therefore cannot freeze the entry and has to reject a message that is otherwise
             // right.
             Put(into, "hello");
             // Left mapped: the reader could change the bytes under a decoder.
             ASSERT_NE(mmap(nullptr, 5, PROT_READ | PROT_WRITE, MAP_SHARED, into, 0), MAP_FAILED);
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 5}));
         }, false, 0, 0},
        {"sends a descriptor back", [](FakeReader& r, int into) {
             Put(into, "hello");
             // The message is the one from the good case; only the descriptor travelling with it
             // makes it a breach.
             SayWith(r.peer, WriteReaderDone({1, true, KIV_ERR_NONE, 5}), {into});
         }, false, 0, 0},
        {"sends two descriptors back", [](FakeReader& r, int into) {
             Put(into, "hello");
             SayWith(r.peer, WriteReaderDone({1, true, KIV_ERR_NONE, 5}), {into, r.peer});
         }, false, 0, 0},
        {"silent", [](FakeReader&, int) {}, false, 0, 0},
        {"says it is working, then done", [](FakeReader& r, int into) {
             Put(into, "hello");
             // Accepted as progress because the memfd went from 0 to 5 bytes since the order; the
             // same message with nothing written is refused in the next case.
             r.Say(WriteReaderWorking(1));
             r.Say(WriteReaderDone({1, true, KIV_ERR_NONE, 5}));
         }, true, KIV_ERR_NONE, 5},
        {"says it is working with nothing written", [](FakeReader& r, int) { r.Say(WriteReaderWorking(1)); },
         false, 0, 0},
        {"says it is working on another order", [](FakeReader& r, int into) {
             Put(into, "hello");
             r.Say(WriteReaderWorking(2));
         }, false, 0, 0},
        {"says it is working past the bound", [](FakeReader& r, int into) {
             Put(into, "123456789");
             r.Say(WriteReaderWorking(1));
         }, false, 0, 0},
    };
    for (const Case& c : cases) {
        FakeReader reader;
        const int into = NewEntryMemory();
        ASSERT_GE(into, 0);
        // Runs before the order is sent: the bytes are in the memfd and the answers in the queue
        // when ExtractInto starts to look.
        c.script(reader, into);
        int error = -1;
        int64_t size = -1;
        const bool answered =
            reader.connection.ExtractInto(3, EReaderOrder::Extract, into, kBound, size, error);
        EXPECT_EQ(answered, c.answered) << c.what;
        // The order went out with the memfd, and only it.
        SReaderExtractInto order;
        int handed = 0;
        int fd = -1;
        ASSERT_TRUE(TakeOrder(reader.peer, order, handed, fd)) << c.what;
        EXPECT_EQ(handed, 1) << c.what;
        struct stat mine, theirs;
        // The descriptor that came over the socket has its own number, so the inode numbers are
        // compared to show that both lead to the same file.
        ASSERT_EQ(fstat(into, &mine), 0);
        ASSERT_EQ(fstat(fd, &theirs), 0);
        EXPECT_EQ(mine.st_ino, theirs.st_ino) << c.what;
        EXPECT_EQ(order.index, 3) << c.what;
        EXPECT_EQ(order.bound, kBound) << c.what;
        if (answered) {
            EXPECT_EQ(error, c.error) << c.what;
            EXPECT_EQ(size, c.size) << c.what;
        } else {
            EXPECT_FALSE(reader.connection.IsRunning()) << c.what;
        }
        if (answered && error == KIV_ERR_NONE) {
            // Sealed: the reader's copy of the descriptor changes nothing.
            EXPECT_EQ(fcntl(into, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) << c.what;
            // Each attempt meets a different seal through the reader's own descriptor: overwriting
            // a byte, growing to 100, shrinking to 1, and mapping for writing.
            EXPECT_EQ(pwrite(fd, "x", 1, 0), -1) << c.what;
            EXPECT_EQ(ftruncate(fd, 100), -1) << c.what;
            EXPECT_EQ(ftruncate(fd, 1), -1) << c.what;
            EXPECT_EQ(mmap(nullptr, 5, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED) << c.what;
        }
        close(fd);
        close(into);
    }
}

// A reader that keeps saying it is working is waited for past the time
// limit only while the memfd grows.
TEST(ReaderProtocolTest, WorkingCountsOnlyWhileTheEntryGrows)
{
    // Intervals a fortieth of the limit, so that only a stall of nearly the
    // whole limit on a loaded machine could time a growing entry out; the
    // reader goes on until the caller has waited well past the limit.
    constexpr unsigned kLimit = 2000;
    // With the limit of 2000 ms this gives a message about every 50 ms, and the reader works for
    // 2500 ms, which is 500 ms past the limit.
    constexpr auto kInterval = std::chrono::milliseconds(kLimit / 40);
    constexpr auto kWorkFor = std::chrono::milliseconds(kLimit * 5 / 4);
    for (const bool grows : {true, false}) {
        FakeReader reader;
        reader.connection.SetTimeLimit(kLimit);
        const int into = NewEntryMemory();
        ASSERT_GE(into, 0);
        // Set by the thread and read here only after join, which orders the two accesses, so no
        // lock is needed.
        int64_t written = 0;
        const auto start = std::chrono::steady_clock::now();
        std::thread peer([&reader, &written, start, kInterval, kWorkFor, grows] {
            SReaderExtractInto order;
            int handed = 0;
            int fd = -1;
            if (!TakeOrder(reader.peer, order, handed, fd))
                return;
            std::string bytes;
            for (bool first = true; std::chrono::steady_clock::now() - start < kWorkFor; first = false) {
                std::this_thread::sleep_for(kInterval);
                // The stalling reader adds bytes in the first round only, so its first message is
                // honest progress and the later ones report an unchanged size of 2. The growing
                // one adds 2 bytes a round, about 100 in all, well under the bound of 1024.
                if (grows || first)
                    bytes += "ab";
                // Writes the whole text from offset 0 each time, so the file size always equals
                // the length of bytes. A failed send ends the loop, as the caller has given up by
                // then.
                if (pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
                    !SendDatagram(reader.peer, WriteReaderWorking(order.order)))
                    break;
            }
            written = int64_t(bytes.size());
            SendDatagram(reader.peer, WriteReaderDone({order.order, true, KIV_ERR_NONE, written}));
            close(fd);
        });
        int error = -1;
        int64_t size = -1;
        const bool answered = reader.connection.ExtractInto(0, EReaderOrder::Extract, into, 1024, size, error);
        // Taken before join, so it measures how long the caller waited and not how long the thread
        // lived.
        const auto waited = std::chrono::steady_clock::now() - start;
        peer.join();
        EXPECT_EQ(answered, grows) << grows << " failure " << int(reader.connection.GetFailure());
        if (grows) {
            EXPECT_EQ(error, KIV_ERR_NONE);
            EXPECT_EQ(size, written);
            // A successful wait longer than the limit shows that growth renews the time allowed; a
            // limit on the whole extraction would have failed at 2000 ms.
            EXPECT_GT(waited, std::chrono::milliseconds(kLimit));
        } else {
            // The stall is recorded as a refused message, because saying it is working without new
            // bytes breaks the protocol.
            EXPECT_EQ(reader.connection.GetFailure(), EReaderFailure::Refused);
        }
        close(into);
    }
}

// The list travels like file content: the bytes lie in a slot, a Data message announces them, and
// the Opened message that follows states count and length. Open has to check all three against
// each other.
TEST(ReaderProtocolTest, CallerChecksTheListItIsSent)
{
    CKivFileInfoList list;
    list.Add(Entry("a.png", L"a.png", 10));
    SReaderBookHead none;
    const Message bytes = WriteReaderList(list, none);
    const std::string listBytes(bytes.begin(), bytes.end());
    // Builds a successful answer to order 1 in which count and length can be chosen freely, so
    // each case can lie about one of them.
    auto opened = [&](uint32_t count, uint64_t length) {
        SReaderOpened o;
        o.order = 1;
        o.ok = true;
        o.kind = KIV_KIND_ZIP;
        o.count = count;
        o.listBytes = length;
        return WriteReaderOpened(o);
    };
    struct Case
    {
        const char* what;
        std::function<void(FakeReader&)> script;
        bool answered;
        int entries;
    };
    const Case cases[] = {
        {"good", [&](FakeReader& r) {
             r.Fill(0, listBytes);
             r.Say(WriteReaderData({1, 0, uint32_t(bytes.size())}));
             r.Say(opened(1, bytes.size()));
         }, true, 1},
        {"lying count", [&](FakeReader& r) {
             r.Fill(0, listBytes);
             r.Say(WriteReaderData({1, 0, uint32_t(bytes.size())}));
             // The length is true but the bytes hold one entry, so the lie comes out when a second
             // entry is looked for.
             r.Say(opened(2, bytes.size()));
         }, false, 0},
        {"truncated list", [&](FakeReader& r) {
             r.Fill(0, listBytes);
             // Data and Opened both leave out the last 5 bytes and so agree; only reading the list
             // itself reveals that it is cut.
             r.Say(WriteReaderData({1, 0, uint32_t(bytes.size() - 5)}));
             r.Say(opened(1, bytes.size() - 5));
         }, false, 0},
        {"lying length", [&](FakeReader& r) {
             r.Fill(0, listBytes);
             r.Say(WriteReaderData({1, 0, uint32_t(bytes.size())}));
             r.Say(opened(1, bytes.size() + 1));
         }, false, 0},
        {"list of a failed open", [&](FakeReader& r) {
             // The 4 bytes sent match the length stated, so the refusal rests on the open having
             // failed: a failed open may not bring a list.
             r.Say(WriteReaderData({1, 0, 4}));
             SReaderOpened o;
             o.order = 1;
             o.error = KIV_ERR_NOT_ARCHIVE;
             o.listBytes = 4;
             r.Say(WriteReaderOpened(o));
         }, false, 0},
        {"answers another order", [&](FakeReader& r) {
             SReaderOpened o;
             o.order = 5;
             r.Say(WriteReaderOpened(o));
         }, false, 0},
    };
    for (const Case& c : cases) {
        FakeReader reader;
        c.script(reader);
        SReaderOpened answer;
        CKivFileInfoList got;
        SReaderBookHead head;
        EXPECT_EQ(reader.connection.Open(SReaderOpen(), answer, got, head), c.answered) << c.what;
        // Checked for refused answers too, where the list must be empty and not hold the entries
        // read before the fault was found.
        EXPECT_EQ(got.GetCount(), c.entries) << c.what;
    }
}

} // namespace
