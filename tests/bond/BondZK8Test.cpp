/*
 * Checks the ZK8 format from both sides. The header loader is fed chunks built in memory, while
 * books from CBondZK8Writer are read back from disk by a strict parser that shares no code with
 * CBondChunk. That parser yields a tree of Nodes, whose sizes, offsets, checksums and scrambled
 * bytes are compared with values worked out here. Failure tests start with an old book at the
 * target and require it to survive unchanged, with no temporary file beside it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "BondDef_ZK8.h"
#include "BondTempDir.h"
#include "BondTestUtil.h"
#include "BondZK8Writer.h"

using namespace bondtest;

namespace {

// ---- the header loader ----

GUID Filled(unsigned char b)
{
    // With all 16 bytes alike, the byte order of the GUID's fields cannot affect a comparison with
    // GuidBytes.
    GUID g;
    memset(&g, b, sizeof(g));
    return g;
}

Bytes GuidBytes(unsigned char b) { return Bytes(16, b); }

TEST(ZK8Head, LoadsBookInformationAndScrambler)
{
    Bytes uuid = GuidBytes(0x22);
    // Byte 8 is Data4[0], after fields of 4, 2 and 2 bytes. Giving it a value of its own shows
    // below that the XOR method takes its key from this byte and no other.
    uuid[8] = 0x77;
    CMemBondIO io(Chunk("HEAD",
                        {Attr("GUID", GuidBytes(0x11)), Attr("UUID", uuid), Attr("FTIM", U64(5)),
                         Attr("DIRE", U32(3)), Attr("ENCR", U32(1)), Attr("TITL", Text16(L"Title")),
                         Attr("OWNR", Text16(L"Me")), Attr("UCRC", U32(0xABCD))},
                        {Chunk("LIST", {}, {Chunk("FINF")})}));
    CBondChunk head;
    SBondFileInfo info;
    GUID guid = Filled(0), id = Filled(0);
    CBondEncr encr;
    ASSERT_EQ(LoadBondFileInfoFromZK8Head(&io, head, info, guid, id, encr), 1);
    // The last of the 16 bytes, so the whole GUID must have been copied.
    EXPECT_EQ(guid.Data4[7], 0x11);
    EXPECT_EQ(id.Data4[0], 0x77);
    EXPECT_EQ(info.dire, 3u);
    EXPECT_EQ(info.ucrc, 0xABCDu);
    EXPECT_EQ(info.hasBookInfo, 1);
    EXPECT_STREQ(info.title, L"Title");
    EXPECT_STREQ(info.owner, L"Me");
    EXPECT_EQ(info.writer, nullptr);
    EXPECT_EQ(encr.GetEncrMethod(), BOND_ENCR_UUID_XOR);
    // XOR with zero returns the mask itself, so processing a zero byte reveals the key in use.
    unsigned char b = 0;
    encr.Process(&b, 1);
    EXPECT_EQ(b, 0x77);
    ASSERT_NE(head.FindSubChunk(ZK8_CHUNK_LIST), nullptr);
    EXPECT_EQ(head.FindSubChunk(ZK8_CHUNK_LIST)->GetSubChunkCount(), 1);
}

TEST(ZK8Head, MissingPiecesAreTolerated)
{
    // The title is ZK8_TEXT_CAPACITY units long. The loader is expected to drop it with a logged
    // assertion and still succeed, keeping the owner.
    CMemBondIO io(Chunk("HEAD", {Attr("OWNR", Text16(L"Owner")), Attr("ENCR", U32(1)),
                                 Attr("TITL", Bytes(2 * ZK8_TEXT_CAPACITY, 'a'))}));
    CBondChunk head;
    SBondFileInfo info;
    GUID guid = Filled(0xEE), id = Filled(0xEE);
    CBondEncr encr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadBondFileInfoFromZK8Head(&io, head, info, guid, id, encr), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("assert at:"), std::string::npos);
    // Absent GUIDs leave the caller's values; the scrambler gets them as they are.
    EXPECT_EQ(guid.Data1, 0xEEEEEEEEu);
    EXPECT_EQ(info.title, nullptr);
    EXPECT_EQ(info.hasBookInfo, 0);
    EXPECT_STREQ(info.owner, L"Owner");
    unsigned char b = 0;
    encr.Process(&b, 1);
    EXPECT_EQ(b, 0xEE);
}

TEST(ZK8Head, RefusesOtherChunksAndBrokenOnes)
{
    CBondChunk head;
    SBondFileInfo info;
    GUID g{}, u{};
    CBondEncr encr;
    testing::internal::CaptureStderr();
    CMemBondIO notHead(Chunk("LIST"));
    EXPECT_EQ(LoadBondFileInfoFromZK8Head(&notHead, head, info, g, u, encr), 0);
    // The header claims 40 attribute bytes while the body holds 12: an 8-byte attribute header and
    // two UTF-16 units.
    CMemBondIO broken(RawChunk("HEAD", 40, 0, 0, Attr("TITL", Text16(L"ab"))));
    EXPECT_EQ(LoadBondFileInfoFromZK8Head(&broken, head, info, g, u, encr), 0);
    testing::internal::GetCapturedStderr();
    // Neither refused header may have switched the scrambler on.
    EXPECT_EQ(encr.GetEncrMethod(), BOND_ENCR_NONE);
}

// ---- the writer, checked by a parser of its own ----

struct Node
{
    // `at` is the file offset of the chunk's header and `dataAt` that of its first data byte; `a`,
    // `s` and `d` are the header's sizes for attributes, sub-chunks and data.
    uint32_t name = 0;
    size_t at = 0, dataAt = 0;
    uint32_t a = 0, s = 0, d = 0;
    std::vector<std::pair<uint32_t, Bytes>> attrs;
    std::vector<Node> kids;

    // Gives the first match or null. The pointer refers into `attrs`, so it lasts only while this
    // node stays in place.
    const Bytes* Find(const char* id) const
    {
        for (auto& p : attrs)
            if (p.first == Code(id))
                return &p.second;
        return nullptr;
    }
};

// Parses strictly: every size must match what the blocks hold.
bool Parse(const Bytes& f, size_t at, size_t end, Node& n)
{
    // GetU32 does no range check, so the full header must be known to fit first.
    if (at + 16 > end)
        return false;
    n.at = at;
    n.name = GetU32(f, at);
    n.a = GetU32(f, at + 4);
    n.s = GetU32(f, at + 8);
    n.d = GetU32(f, at + 12);
    // For a chunk at 0 with sizes 12, 0 and 5, attributes span 16 to 28, the data starts at 28,
    // and `end` must be at least 33.
    size_t p = at + 16, attrEnd = p + n.a, subEnd = attrEnd + n.s;
    if (subEnd + n.d > end)
        return false;
    while (p < attrEnd) {
        if (p + 8 > attrEnd)
            return false;
        uint32_t id = GetU32(f, p), sz = GetU32(f, p + 4);
        if (p + 8 + sz > attrEnd)
            return false;
        n.attrs.push_back({id, Bytes(f.begin() + (long)p + 8, f.begin() + (long)(p + 8 + sz))});
        p += 8 + sz;
    }
    while (p < subEnd) {
        Node k;
        // The limit is this chunk's sub-chunk block, so a child cannot reach into its parent's
        // data.
        if (!Parse(f, p, subEnd, k))
            return false;
        // The next sibling starts right after this child's data, the last of its blocks.
        p = k.dataAt + k.d;
        n.kids.push_back(k);
    }
    n.dataAt = subEnd;
    // Bytes after the chunk are not an error here; the caller checks that the root fills the file.
    return p == subEnd;
}

unsigned char Mask(BOND_ENCR_METHOD m, size_t i, unsigned char uuid8, const unsigned char* key)
{
    // Gives the expected XOR byte for content index `i`, which callers count from zero in each
    // entry. The counter method wraps at 256 through the cast, while the user key is indexed
    // modulo 1024 with the uncut sum.
    switch (m) {
    // A zero byte would leave the content unscrambled, hence the fallback.
    case BOND_ENCR_UUID_XOR: return uuid8 ? uuid8 : BOND_ENCR_FALLBACK_KEY;
    case BOND_ENCR_COUNTER_XOR: return (unsigned char)(BOND_ENCR_COUNTER_START + i);
    case BOND_ENCR_USER_KEY: return key[(BOND_ENCR_COUNTER_START + i) % 1024];
    default: return 0;
    }
}

Bytes Random(size_t n, unsigned seed)
{
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = (unsigned char)rng();
    return b;
}

unsigned RefCrc(const Bytes& b)
{
    // Bitwise reflected CRC-32, kept separate from the library's Crc32 so both cannot share a
    // mistake. Empty input gives ~~0 = 0, the value expected for the empty entry.
    unsigned c = ~0u;
    for (unsigned char x : b) {
        c ^= x;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Runs once per scrambling method, each time with a fresh folder, so the exact file count at the
// end of the test holds.
class ZK8WriterTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    TempDir dir;
};

TEST_P(ZK8WriterTest, LayoutIsExactAndContentRestores)
{
    BOND_ENCR_METHOD method = (BOND_ENCR_METHOD)GetParam();
    SBondEncrUserKey key;
    Bytes k = Random(1024, 5);
    memcpy(key.key, k.data(), 1024);
    key.CalcCRC32();

    // The sizes matter: 70000 and 1500 both run past the 1024-byte user key and make it wrap, and
    // one entry is empty. The second name holds a character beyond 16 bits, which needs a
    // surrogate pair.
    std::vector<std::pair<std::wstring, Bytes>> entries = {
        {L"001.jpg", Random(70000, 1)}, {L"dir/\u00e9\U0001F600.png", Random(5, 2)},
        {L"empty", {}}, {L"x", Random(1500, 3)}};
    ASSERT_TRUE(WriteFile(dir / "first.bin", entries[0].second));

    CBondZK8Writer w;
    // The first entry comes from disk and the rest from memory, so both ways of adding content go
    // through the same checks.
    ASSERT_EQ(w.AddFile(entries[0].first.c_str(), (dir / "first.bin").c_str(), 0x01D0000000000001ull), 1);
    for (size_t i = 1; i < entries.size(); i++)
        ASSERT_EQ(w.AddMemory(entries[i].first.c_str(), entries[i].second.data(),
                              (unsigned)entries[i].second.size(), 1234),
                  1);
    ASSERT_EQ(w.SetMethod(method, &key), 1);
    GUID guid = Filled(0x31), uuid = Filled(0x32);
    uuid.Data4[0] = method == BOND_ENCR_UUID_XOR ? 0 : 0x99;  // method 1 then uses the fallback
    w.SetGuid(guid);
    w.SetUuid(uuid);
    w.SetBookTime(42);
    SBondFileInfo::SetText(w.BookInfo().title, L"A Title");
    SBondFileInfo::SetText(w.BookInfo().owner, L"Owner");
    w.BookInfo().dire = 1;
    std::string book = dir / "book.zk8";
    ASSERT_EQ(w.Write(book.c_str()), 1) << w.GetErrorText();

    Bytes f = ReadFile(book);
    Node root;
    ASSERT_TRUE(Parse(f, 0, f.size(), root));
    // Parse accepts trailing bytes, so this is what proves that nothing follows the root chunk.
    EXPECT_EQ(root.dataAt + root.d, f.size());
    EXPECT_EQ(root.name, Code("ZK80"));
    ASSERT_NE(root.Find("VERS"), nullptr);
    EXPECT_EQ(*root.Find("VERS"), U32(0x20090113));
    ASSERT_NE(root.Find("FSIZ"), nullptr);
    EXPECT_EQ(*root.Find("FSIZ"), U32((uint32_t)f.size()));
    // The header chunk comes first, then one data chunk per entry in the order added.
    ASSERT_EQ(root.kids.size(), entries.size() + 1);

    const Node& head = root.kids[0];
    EXPECT_EQ(head.name, Code("HEAD"));
    EXPECT_EQ(*head.Find("GUID"), GuidBytes(0x31));
    EXPECT_EQ(*head.Find("FTIM"), U64(42));
    EXPECT_EQ(*head.Find("TITL"), Text16(L"A Title"));
    EXPECT_EQ(*head.Find("OWNR"), Text16(L"Owner"));
    EXPECT_EQ(*head.Find("DIRE"), U32(1));
    // A text that was never set must leave no attribute, not an empty one.
    EXPECT_EQ(head.Find("WRTR"), nullptr);
    const Bytes* encr = head.Find("ENCR");
    // An unscrambled book carries no method attribute at all.
    if (method == BOND_ENCR_NONE) {
        EXPECT_EQ(encr, nullptr);
    } else {
        ASSERT_NE(encr, nullptr);
        EXPECT_EQ(*encr, U32((uint32_t)method));
    }
    ASSERT_EQ(head.kids.size(), 1u);
    const Node& list = head.kids[0];
    EXPECT_EQ(list.name, Code("LIST"));
    ASSERT_EQ(list.kids.size(), entries.size());

    for (size_t i = 0; i < entries.size(); i++) {
        const Node& finf = list.kids[i];
        const Bytes& content = entries[i].second;
        EXPECT_EQ(finf.name, Code("FINF"));
        // Spelled out because Text16 keeps only 16 bits per character: U+1F600 is the pair D83D
        // DE00, stored as 3D D8 00 DE.
        Bytes name = i == 1 ? Bytes{'d', 0, 'i', 0, 'r', 0, '/', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, '.', 0, 'p', 0, 'n', 0, 'g', 0}
                            : Text16(entries[i].first);
        EXPECT_EQ(*finf.Find("NAME"), name);
        EXPECT_EQ(*finf.Find("SIZE"), U32((uint32_t)content.size()));
        // The checksum covers the plain content, before scrambling.
        EXPECT_EQ(*finf.Find("CRC3"), U32(RefCrc(content)));
        EXPECT_EQ(*finf.Find("MTIM"), U64(i == 0 ? 0x01D0000000000001ull : 1234));
        uint32_t pos = GetU32(*finf.Find("POS4"), 0);
        const Node& data = root.kids[i + 1];
        // The stored position points at the data chunk's 16-byte header, counted from the start of
        // the file, not at the content.
        EXPECT_EQ(pos, data.at);
        EXPECT_EQ(data.d, content.size());
        EXPECT_TRUE(data.attrs.empty() && data.kids.empty());
        // The mask index restarts at zero for each entry, so an entry can be restored without
        // reading those before it.
        for (size_t j = 0; j < content.size(); j++)
            ASSERT_EQ(f[data.dataAt + j], (unsigned char)(content[j] ^ Mask(method, j, uuid.Data4[0], k.data())))
                << "entry " << i << " byte " << j;
    }
    EXPECT_EQ(dir.List().size(), 2u);  // first.bin and the book: no temporary left
}

// The numbers are cast to BOND_ENCR_METHOD. A method added here also needs a case in Mask, whose
// default expects plain bytes.
INSTANTIATE_TEST_SUITE_P(Methods, ZK8WriterTest, testing::Values(0, 1, 2, 256));

class ZK8WriterFailures : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        target = dir / "book.zk8";
        ASSERT_TRUE(WriteFile(target, {'o', 'l', 'd'}));
        // The capture lasts until TearDown, so tests on this fixture cannot start one of their
        // own.
        testing::internal::CaptureStderr();
    }
    void TearDown() override { testing::internal::GetCapturedStderr(); }
    // The old book is untouched and no temporary file is left.
    void ExpectUntouched()
    {
        EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
        // Source files made by a test must have names starting with "src", or they are reported as
        // leftovers.
        for (const std::string& n : dir.List())
            EXPECT_TRUE(n == "book.zk8" || n.rfind("src", 0) == 0) << n;
    }
    TempDir dir;
    std::string target;
};

TEST_F(ZK8WriterFailures, RefusedInputs)
{
    CBondZK8Writer w;
    Bytes b(4, 1);
    // The length is passed explicitly, so the zero in the middle is part of the name and must be
    // refused instead of ending it.
    unsigned short zeroUnit[] = {'a', 0, 'b'};
    EXPECT_EQ(w.AddMemory(L"", b.data(), 4), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_BAD_NAME);
    EXPECT_EQ(w.AddMemory16(zeroUnit, 3, b.data(), 4), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_BAD_NAME);
    EXPECT_EQ(w.AddFile(L"a", (dir / "missing").c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_OPEN_SOURCE);
    EXPECT_NE(std::string(w.GetErrorText()).find("missing"), std::string::npos);
    EXPECT_EQ(w.SetMethod((BOND_ENCR_METHOD)3), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_BAD_METHOD);
    EXPECT_EQ(w.SetMethod(BOND_ENCR_USER_KEY, nullptr), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_NO_KEY);
    // None of the refused additions may leave an entry behind.
    EXPECT_EQ(w.GetEntryCount(), 0);

    // A text of ZK8_TEXT_CAPACITY characters is already too long; setting it goes unchecked here,
    // and Write has to refuse it.
    std::wstring longText(ZK8_TEXT_CAPACITY, L'x');
    SBondFileInfo::SetText(w.BookInfo().comment, longText.c_str());
    EXPECT_EQ(w.Write(target.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_BAD_BOOK_INFO);
    ExpectUntouched();
}

TEST_F(ZK8WriterFailures, SourceVanishedOrChanged)
{
    std::string src = dir / "src1";
    ASSERT_TRUE(WriteFile(src, Bytes(100, 1)));
    CBondZK8Writer w;
    ASSERT_EQ(w.AddFile(L"a", src.c_str()), 1);
    // The file loses one byte between AddFile and Write, and the size change alone must make the
    // write fail.
    ASSERT_TRUE(WriteFile(src, Bytes(99, 1)));
    EXPECT_EQ(w.Write(target.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_SOURCE_CHANGED);
    ExpectUntouched();

    // The same writer is used again after its failure, and must now report the missing source
    // instead of the earlier error.
    unlink(src.c_str());
    EXPECT_EQ(w.Write(target.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_OPEN_SOURCE);
    ExpectUntouched();
}

struct CancelAfter : IBondZK8WriteProgress
{
    int calls = 0, stopAt;
    unsigned long long last = 0, total = 0;
    bool monotonic = true;
    explicit CancelAfter(int n) : stopAt(n) {}
    int OnWriteProgress(unsigned long long done, unsigned long long all) override
    {
        // The comparison is strict, so a repeated value, or a first report of zero, counts as a
        // failure.
        monotonic = monotonic && done > last;
        last = done;
        total = all;
        // Nonzero means go on. With `stopAt` 2 the first call returns 1 and the second returns 0,
        // which cancels.
        return ++calls < stopAt;
    }
};

TEST_F(ZK8WriterFailures, ProgressAndCancel)
{
    // Large enough that progress must be reported at least twice, or the cancel on the second call
    // would not happen.
    Bytes big = Random(300000, 4);
    CBondZK8Writer w;
    ASSERT_EQ(w.AddMemory(L"big", big.data(), (unsigned)big.size()), 1);
    ASSERT_EQ(w.AddMemory(L"small", big.data(), 10), 1);
    CancelAfter cancel(2);
    w.SetProgress(&cancel);
    EXPECT_EQ(w.Write(target.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_CANCELED);
    ExpectUntouched();

    // A limit far above the number of calls, so the write runs to its end and the totals can be
    // checked: 300000 + 10 bytes.
    CancelAfter never(1 << 30);
    w.SetProgress(&never);
    ASSERT_EQ(w.Write(target.c_str()), 1);
    EXPECT_TRUE(never.monotonic);
    EXPECT_EQ(never.last, 300010u);
    EXPECT_EQ(never.total, 300010u);
    EXPECT_EQ(w.GetContentSize(), 300010u);
}

TEST_F(ZK8WriterFailures, TargetFolderMissing)
{
    CBondZK8Writer w;
    ASSERT_EQ(w.AddMemory(L"a", "x", 1), 1);
    EXPECT_EQ(w.Write((dir / "no/such/book.zk8").c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_CREATE);
    ExpectUntouched();
}

// Sparse files: nothing this large is ever written.
bool MakeSparse(const std::string& path, off_t size)
{
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    // Extending with ftruncate sets the size without writing data blocks.
    bool ok = ftruncate(fd, size) == 0;
    // close stands first so the descriptor is released even when ftruncate failed.
    return close(fd) == 0 && ok;
}

TEST_F(ZK8WriterFailures, SizeLimits)
{
    std::string two = dir / "src2g", big = dir / "srcbig";
    // 0x80000000 is one byte above the largest entry accepted; the next file, at 0x7FFFFFFF, is
    // exactly at the limit.
    ASSERT_TRUE(MakeSparse(two, 0x80000000LL));
    ASSERT_TRUE(MakeSparse(big, 0x7FFFFFFFLL));
    CBondZK8Writer w;
    EXPECT_EQ(w.AddFile(L"two", two.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_ENTRY_TOO_LARGE);
    // Each entry fits alone, but two make 0xFFFFFFFE bytes, one short of the largest 32-bit
    // number, so the chunk headers push the book over it.
    ASSERT_EQ(w.AddFile(L"a", big.c_str()), 1);
    ASSERT_EQ(w.AddFile(L"b", big.c_str()), 1);
    EXPECT_EQ(w.Write(target.c_str()), 0);
    EXPECT_EQ(w.GetLastError(), BOND_ZK8W_ERR_BOOK_TOO_LARGE);
    ExpectUntouched();
}

TEST(ZK8Writer, EmptyBookAndPermissions)
{
    TempDir dir;
    CBondZK8Writer w;
    std::string book = dir / "empty.zk8";
    ASSERT_EQ(w.Write(book.c_str()), 1);
    Bytes f = ReadFile(book);
    Node root;
    ASSERT_TRUE(Parse(f, 0, f.size(), root));
    ASSERT_EQ(root.kids.size(), 1u);
    // The header chunk still holds its list chunk, only without entries.
    EXPECT_TRUE(root.kids[0].kids[0].kids.empty());
    struct stat st;
    ASSERT_EQ(stat(book.c_str(), &st), 0);
    // The umask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // book must have mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Random GUIDs differ between books.
    std::string second = dir / "second.zk8";
    // Neither writer is given a UUID, so each has to make its own.
    CBondZK8Writer w2;
    ASSERT_EQ(w2.Write(second.c_str()), 1);
    Bytes g = ReadFile(second);
    Node root2;
    ASSERT_TRUE(Parse(g, 0, g.size(), root2));
    EXPECT_NE(*root.kids[0].Find("UUID"), *root2.kids[0].Find("UUID"));
}

}  // namespace
