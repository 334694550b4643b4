/*
 * Builds ZK8 books in memory, many of them damaged in one exact place, and pins down how
 * CKivUnBond answers. Opening cases sit in a table: each one is written to a temporary file and
 * opened by a fresh reader, then the return value, last error and entry count are compared
 * together. Extraction cases feed the reader from a memory stream, select an entry and then
 * extract it, in that order, because extraction works on the current selection. The last test
 * breaks the input at many points and checks only that a success delivers the listed size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BondTempDir.h"
#include "KivUnBond.h"
#include "Zk8TestBook.h"

using namespace zk8test;
using bondtest::TempDir;

namespace {

// Quiets the expected diagnostic lines of a failing case.
struct QuietStderr
{
    // Google Test allows one stderr capture at a time, so two of these objects must not be alive
    // together. Failure messages go to stdout and stay visible.
    QuietStderr() { testing::internal::CaptureStderr(); }
    ~QuietStderr() { testing::internal::GetCapturedStderr(); }
};

// The sound baseline: a case changes one thing in it, so a different outcome comes from that
// change alone.
TBook ThreeEntries()
{
    TBook b;
    b.entries = {Plain(L"a.jpg", Bytes(10, 'a')), Plain(L"b.jpg", Bytes(20, 'b')),
                 Plain(L"c.jpg", Bytes(30, 'c'))};
    return b;
}

// The spoiled entry has index 2, with two sound entries on either side. A reader that stops there
// lists 2 entries; one that skipped it and went on would list 4.
TBook FiveWithBadThird(void (*spoil)(TEntry&))
{
    TBook b;
    for (int i = 0; i < 5; i++)
        b.entries.push_back(Plain(std::wstring(1, L'a' + i), Bytes(5, (unsigned char)i)));
    spoil(b.entries[2]);
    return b;
}

// Built from the inside out: every pass wraps the tree so far in one more chunk, so Deep(100) is a
// LEAF under 100 NEST chunks.
Bytes Deep(int levels)
{
    Bytes b = Chunk("LEAF");
    for (int i = 0; i < levels; i++)
        b = Chunk("NEST", {}, {b});
    return b;
}

struct OpenCase
{
    const char* what;
    Bytes file;
    int result;
    int error;
    int entries;
};

// The bytes are built here and now, so a caller may go on changing the same TBook for its next
// case.
OpenCase Case(const char* what, const TBook& b, int result, int error, int entries)
{
    return OpenCase{what, BuildBook(b), result, error, entries};
}

std::vector<OpenCase> OpenCases()
{
    std::vector<OpenCase> c;
    c.push_back({"empty file", {}, 0, KIV_ERR_NOT_ARCHIVE, 0});
    c.push_back({"ten bytes", Bytes(10, 'Z'), 0, KIV_ERR_NOT_ARCHIVE, 0});
    c.push_back({"root attribute block cut short",
                 RawChunk("ZK80", 100, 0, 0, Attr("VERS", U32(1))), 0, KIV_ERR_DAMAGED_ARCHIVE, 0});
    c.push_back(Case("well formed", ThreeEntries(), 1, 0, 3));
    {
        TBook b = ThreeEntries();
        // Each assignment replaces the whole attribute list, so the three cases differ only in
        // VERS.
        b.rootAttrs = {Attr("VERS", U32(0x20090114))};
        c.push_back(Case("version too new", b, 0, KIV_ERR_UNSUPPORTED, 0));
        b.rootAttrs = {Attr("VERS", Bytes{0xFF, 0xFF})};
        c.push_back(Case("2-byte version is not tested", b, 1, 0, 3));
        b.rootAttrs = {};
        c.push_back(Case("no version", b, 1, 0, 3));
    }
    // A root without children is damaged, while a LIST without records, tested further down, is a
    // valid book of 0 entries.
    c.push_back({"empty root", Chunk("ZK80", {Attr("VERS", U32(1))}), 0, KIV_ERR_DAMAGED_ARCHIVE, 0});
    {
        TBook b = ThreeEntries();
        b.beforeHead = {Chunk("JUNK")};
        c.push_back(Case("HEAD not first", b, 0, KIV_ERR_DAMAGED_ARCHIVE, 0));
        b = ThreeEntries();
        b.beforeHead = {Deep(100)};
        c.push_back(Case("deep tree instead of HEAD", b, 0, KIV_ERR_DAMAGED_ARCHIVE, 0));
    }
    {
        TBook b = ThreeEntries();
        b.withList = false;
        c.push_back(Case("missing LIST", b, 0, KIV_ERR_DAMAGED_ARCHIVE, 0));
        // A default TBook still writes its LIST, only with nothing in it.
        b = TBook();
        c.push_back(Case("empty LIST", b, 1, 0, 0));
    }
    // A bad record does not fail the opening: Open returns 1, the records before it stay listed,
    // and the damage shows only in GetLastErr. A caller that looks at the return value alone would
    // miss it.
    c.push_back(Case("third FINF without POS4", FiveWithBadThird([](TEntry& e) { e.withPos = false; }), 1,
                     KIV_ERR_DAMAGED_ARCHIVE, 2));
    c.push_back(Case("third FINF with 2-byte POS4", FiveWithBadThird([](TEntry& e) { e.pos = Bytes{1, 0}; }), 1,
                     KIV_ERR_DAMAGED_ARCHIVE, 2));
    c.push_back(Case("third record not FINF", FiveWithBadThird([](TEntry& e) { e.recordName = "FIMF"; }), 1,
                     KIV_ERR_DAMAGED_ARCHIVE, 2));
    c.push_back(Case("third FINF without NAME", FiveWithBadThird([](TEntry& e) { e.withName = false; }), 1,
                     KIV_ERR_DAMAGED_ARCHIVE, 2));
    // Here Open does return 0, but the list keeps what was read before the refused record: 2
    // entries with COMP on index 2, and 1 entry with PSWD on index 1.
    c.push_back(Case("COMP set on the last record", [] {
                         TBook b = ThreeEntries();
                         b.entries[2].extra = {Attr("COMP", U32(1))};
                         return b;
                     }(),
                     0, KIV_ERR_UNSUPPORTED, 2));
    c.push_back(Case("PSWD set", [] {
                         TBook b = ThreeEntries();
                         b.entries[1].extra = {Attr("PSWD", U32(1))};
                         return b;
                     }(),
                     0, KIV_ERR_UNSUPPORTED, 1));
    c.push_back(Case("COMP of 2 bytes is ignored", [] {
                         TBook b = ThreeEntries();
                         b.entries[1].extra = {Attr("COMP", Bytes{1, 0})};
                         return b;
                     }(),
                     1, 0, 3));
    // The second argument shifts the stored file size by one. All 3 entries are listed although
    // the opening fails.
    c.push_back({"FSIZ one byte off", BuildBook(ThreeEntries(), 1), 0, KIV_ERR_DAMAGED_ARCHIVE, 3});
    {
        TBook b = ThreeEntries();
        // The builder's own FSIZ is switched off so that the 8-byte one stands alone. Its value of
        // 1 cannot match the real size, so a successful opening shows that it was not compared.
        b.withFsiz = false;
        b.rootAttrs.push_back(Attr("FSIZ", U64(1)));
        c.push_back(Case("8-byte FSIZ is ignored", b, 1, 0, 3));
    }
    // 3 and 257 lie just above accepted values, and 0xFFFFFFFF would be -1 as a signed int. The
    // refusal comes with 0 entries, unlike the refusals caused by a single record.
    for (uint32_t m : {3u, 257u, 300u, 0xFFFFFFFFu}) {
        TBook b = ThreeEntries();
        b.headAttrs = {Attr("ENCR", U32(m))};
        c.push_back(Case("unknown method", b, 0, KIV_ERR_UNSUPPORTED, 0));
    }
    // No key is set in this test, so method 256 shows that opening and listing work without one.
    for (uint32_t m : {0u, 1u, 2u, 256u}) {
        TBook b = ThreeEntries();
        b.headAttrs = {Attr("ENCR", U32(m))};
        c.push_back(Case("known method", b, 1, 0, 3));
    }
    return c;
}

TEST(Zk8Open, MalformedBooks)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    int n = 0;
    for (const OpenCase& c : OpenCases()) {
        std::string path = dir / ("case" + std::to_string(n++) + ".zk8");
        ASSERT_TRUE(bondtest::WriteFile(path, c.file));
        // Widening char by char is right only while the temporary path is plain ASCII.
        std::wstring wpath(path.begin(), path.end());
        CKivUnBond r;
        QuietStderr quiet;
        EXPECT_EQ(r.Open(wpath.c_str()), c.result) << c.what;
        EXPECT_EQ(r.GetLastErr(), c.error) << c.what;
        // The list must be usable after a failed opening too, since it is dereferenced here in
        // every case.
        EXPECT_EQ(r.GetFileList()->GetCount(), c.entries) << c.what;
    }
}

// Both overloads are tried on one reader, so the second call also shows that a failed Open can be
// followed by another.
TEST(Zk8Open, MissingFile)
{
    CKivUnBond r;
    QuietStderr quiet;
    EXPECT_EQ(r.Open(L"/nonexistent/book.zk8"), 0);
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_OPEN_ARCHIVE);
    EXPECT_EQ(r.Open("/nonexistent/book.zk8"), 0);
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_OPEN_ARCHIVE);
}

TEST(Zk8Open, EntryRecordsAndHeader)
{
    TBook b = ThreeEntries();
    // Filled differently from GUID, so the Data1 check below would fail if the reader took its
    // value from UUID.
    Bytes uuid(16, 0x44);
    b.headAttrs = {Attr("GUID", Bytes(16, 0x33)), Attr("UUID", uuid), Attr("ENCR", U32(256)),
                   Attr("TITL", Text16(L"Book"))};
    Bytes nameWithZero = Text16(L"dir/a.jpg");
    // Adds a zero unit and then an "x". The expected name ends at the zero, so the "x" must not
    // appear.
    Append(nameWithZero, Bytes{0, 0, 'x', 0});
    b.entries[0].name = nameWithZero;
    // The time is stored in the book, yet fileTime is expected to stay 0.
    b.entries[0].extra = {Attr("MTIM", U64(0x01D0000000000000ull))};
    // Five bytes hold two whole 16-bit units and one spare byte. The spare byte is dropped, which
    // leaves "od".
    b.entries[1].name = Bytes{'o', 0, 'd', 0, 'd'};
    b.entries[2].name = {};
    b.entries[2].size = Bytes{5, 0};  // too short to be a size
    CKivUnBond r;
    QuietStderr quiet;
    ASSERT_EQ(r.OpenStream(new bondtest::CMemBondIO(BuildBook(b))), 1);
    EXPECT_EQ(r.IsEncrypted(), 1);
    EXPECT_EQ(r.IsSolidArchive(), 0);
    // Data1 covers the first four of the 16 bytes, all 0x33.
    EXPECT_EQ(r.GetGuid().Data1, 0x33333333u);
    EXPECT_STREQ(r.GetBookInfo().title, L"Book");
    CKivFileInfoList* list = r.GetFileList();
    ASSERT_EQ(list->GetCount(), 3);
    SKivFileInfo* a = list->GetAt(0);
    EXPECT_STREQ(a->fileNameW, L"dir\\a.jpg");
    EXPECT_STREQ(a->fileName, "dir\\a.jpg");
    EXPECT_EQ(a->uncompressedSize, 10);
    EXPECT_EQ(a->crc32, RefCrc(Bytes(10, 'a')));
    EXPECT_EQ(a->fileTime, 0);
    EXPECT_EQ(a->encrypted, 1);
    EXPECT_EQ(a->method, 0);
    EXPECT_EQ(a->attributes, 0u);
    EXPECT_STREQ(list->GetAt(1)->fileNameW, L"od");
    SKivFileInfo* c = list->GetAt(2);
    // An entry without a name must list empty strings and not null pointers, as callers use them
    // directly as C strings.
    ASSERT_NE(c->fileNameW, nullptr);
    ASSERT_NE(c->fileName, nullptr);
    EXPECT_STREQ(c->fileNameW, L"");
    EXPECT_EQ(c->uncompressedSize, 0);

    // Selection by wide name ignores case; the 8-bit form is not supported.
    EXPECT_EQ(r.SetCurrentFile(L"DIR\\A.JPG"), 1);
    EXPECT_EQ(r.SetCurrentFile("dir\\a.jpg"), 0);
    // The list holds the name with a backslash, so the stored spelling with a slash finds nothing.
    EXPECT_EQ(r.SetCurrentFile(L"dir/a.jpg"), 0);
    r.Close();
    // Close empties the list and resets the header values, so the entry pointers fetched above are
    // not used after it.
    EXPECT_EQ(r.GetFileList()->GetCount(), 0);
    EXPECT_EQ(r.IsEncrypted(), 0);
    EXPECT_EQ(r.GetGuid().Data1, 0u);
}

struct ExtractCase
{
    const char* what;
    void (*spoil)(TEntry&);
    int result;
    int error;       // lastErr afterwards (it starts at 0)
    bool sized;      // the output was sized
};

TEST(Zk8Extract, CraftedEntries)
{
    const Bytes content = {'h', 'e', 'l', 'l', 'o', ' ', 'z', 'k', '8'};
    // The order of the reader's checks shows in the last column. Size and position are judged
    // before the output is sized, but the CRC only after the data is written, so a CRC failure
    // leaves the full content in the output. A missing or short CRC3 counts as a mismatch, and a
    // zero or short SIZE fails without setting an error. In the last case the entry's own size of
    // 9 wins over the 3 in the data chunk.
    const ExtractCase cases[] = {
        {"well formed", [](TEntry&) {}, 1, 0, true},
        {"CRC mismatch", [](TEntry& e) { e.crc = U32(1); }, 0, KIV_ERR_CRC, true},
        {"no CRC3 for nonzero content", [](TEntry& e) { e.withCrc = false; }, 0, KIV_ERR_CRC, true},
        {"CRC3 of 2 bytes", [](TEntry& e) { e.crc = Bytes{1, 2}; }, 0, KIV_ERR_CRC, true},
        {"SIZE 0", [](TEntry& e) { e.size = U32(0); }, 0, 0, false},
        {"SIZE of 2 bytes", [](TEntry& e) { e.size = Bytes{9, 0}; }, 0, 0, false},
        {"SIZE of 2 GiB", [](TEntry& e) { e.size = U32(0x80000000u); }, 0, KIV_ERR_UNSUPPORTED, false},
        {"SIZE beyond the file", [](TEntry& e) { e.size = U32(0x10000); }, 0, KIV_ERR_DAMAGED_ARCHIVE, false},
        {"POS4 beyond the file", [](TEntry& e) { e.pos = U32(0xFFFFFF00u); }, 0, KIV_ERR_DAMAGED_ARCHIVE, false},
        {"data chunk size differs", [](TEntry& e) { e.dataSize = 3; }, 1, 0, true},
    };
    for (const ExtractCase& c : cases) {
        TBook b;
        b.entries = {Plain(L"x.bin", content)};
        c.spoil(b.entries[0]);
        Bytes file = BuildBook(b);
        CKivUnBond r;
        QuietStderr quiet;
        // Every spoiled entry still has to open: these faults surface at extraction only.
        ASSERT_EQ(r.OpenStream(new bondtest::CMemBondIO(file)), 1) << c.what;
        r.SetCurrentFile(0);
        CKivMemIO out;
        EXPECT_EQ(r.ExtractCurrentFileTo(&out), c.result) << c.what;
        EXPECT_EQ(r.GetLastErr(), c.error) << c.what;
        EXPECT_EQ(out.GetMemBuf() != nullptr, c.sized) << c.what;
        if (c.sized) {
            // Asserted first, because the memcmp below would read past a shorter buffer.
            ASSERT_EQ(out.GetSize(), (long long)content.size()) << c.what;
            EXPECT_EQ(memcmp(out.GetMemBuf(), content.data(), content.size()), 0) << c.what;
        }
    }
}

// Progress as the other readers report it: start, bytes done, completion
// with the code; a cancel on start or on progress stops with
// KIV_ERR_CANCELED, reported as the completion after progress and not at
// all after a cancelled start.
TEST(Zk8Extract, ProgressAndCancel)
{
    struct Recorder : IKivProgress
    {
        int cancelOn = 0; // 1: on start, 2: on the first progress call
        // -1 stands for "no completion was reported", as it is not among the codes expected below.
        int starts = 0, completes = 0, lastError = -1;
        long long done = 0;
        void OnStartFile(SKivFileInfo*, int* cancel) override
        {
            ++starts;
            if (cancelOn == 1)
                *cancel = 1;
        }
        void OnProgress(long long bytes, int* cancel) override
        {
            // Overwritten by each call, so the last reported total remains.
            done = bytes;
            if (cancelOn == 2)
                *cancel = 1;
        }
        void OnCompleteFile(int error) override
        {
            ++completes;
            lastError = error;
        }
    };
    const Bytes content(10000, 'p');
    TBook b;
    b.entries = {Plain(L"p.jpg", content)};
    const Bytes file = BuildBook(b);
    // Progress comes after each block of 4096 bytes. Cancelling on the first call therefore leaves
    // done at 4096 of 10000, and cancelling on start leaves it at 0.
    const struct
    {
        int cancelOn, result, error, completes;
        long long done;
    } cases[] = {{0, 1, KIV_ERR_NONE, 1, 10000}, {1, 0, KIV_ERR_CANCELED, 0, 0}, {2, 0, KIV_ERR_CANCELED, 1, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelOn);
        CKivUnBond r;
        ASSERT_EQ(r.OpenStream(new bondtest::CMemBondIO(file)), 1);
        Recorder progress;
        progress.cancelOn = c.cancelOn;
        r.SetProgress(&progress);
        r.SetCurrentFile(0);
        CKivMemIO out;
        EXPECT_EQ(c.result, r.ExtractCurrentFileTo(&out));
        EXPECT_EQ(c.error, r.GetLastErr());
        EXPECT_EQ(1, progress.starts);
        EXPECT_EQ(c.completes, progress.completes);
        EXPECT_EQ(c.completes ? c.error : -1, progress.lastError);
        EXPECT_EQ(c.done, progress.done);
    }
}

// Selecting an index is not checked against the list: 99 and -1 are accepted, and the extraction
// that follows fails. Such a failure does not stick, since index 2 then extracts from the same
// reader.
TEST(Zk8Extract, NoSelection)
{
    CKivUnBond r;
    QuietStderr quiet;
    ASSERT_EQ(r.OpenStream(new bondtest::CMemBondIO(BuildBook(ThreeEntries()))), 1);
    CKivMemIO out;
    EXPECT_EQ(r.ExtractCurrentFileTo(&out), 0);
    EXPECT_EQ(r.SetCurrentFile(99), 1);
    EXPECT_EQ(r.ExtractCurrentFileTo(&out), 0);
    EXPECT_EQ(r.SetCurrentFile(-1), 1);
    EXPECT_EQ(r.ExtractCurrentFileTo(&out), 0);
    EXPECT_EQ(r.SetCurrentFile(2), 1);
    EXPECT_EQ(r.ExtractCurrentFileTo(&out), 1);
}

// A book read through a stream that fails after every possible byte count,
// and cut at every length: each attempt ends in a defined outcome.
TEST(Zk8Extract, UnpleasantStreams)
{
    TBook b = ThreeEntries();
    b.headAttrs = {Attr("ENCR", U32(2))};
    b.entries[1].stored = Bytes(5000, 'q');
    Bytes file = BuildBook(b);
    QuietStderr quiet;
    // The cut moves in steps of 7 bytes: 0, 7, 14 and so on, up to the file's size.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
        for (int mode = 0; mode < 2; mode++) {
            // Mode 0 keeps the whole file but lets the stream fail after cut bytes; mode 1 hands
            // over a file that really ends there.
            bondtest::CMemBondIO* io =
                new bondtest::CMemBondIO(mode ? Bytes(file.begin(), file.begin() + (long)cut) : file);
            if (!mode)
                io->failAfter = cut;
            CKivUnBond r;
            // The result is left unchecked because either outcome is allowed. Whatever entries
            // were listed are then tried, even after a failed opening.
            r.OpenStream(io);
            for (int i = 0; i < r.GetFileList()->GetCount(); i++) {
                r.SetCurrentFile(i);
                CKivMemIO out;
                if (r.ExtractCurrentFileTo(&out)) {
                    ASSERT_EQ(out.GetSize(), r.GetFileList()->GetAt(i)->uncompressedSize);
                }
            }
        }
    }
}

}  // namespace
