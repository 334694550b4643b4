// Extracting crafted entries into memory: stored and deflate data, the
// traditional decryption, the error codes, refused sizes, progress and cancel.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivIOSink.h"
#include "KivUnZip.h"
#include "ZipTestKit.h"

using namespace ziptest;

namespace {

// Builds archives in memory, extracts single entries through CKivUnZip, and compares the return
// value, the last error code and the bytes that came out. A table of crafted entries runs through
// one parameterized test, while the separate tests cover what needs several calls, such as
// passwords kept across Close and Open, selection, progress and cancelling. Extraction goes in a
// fixed order: open, select, extract, then read GetLastErr before the next extraction replaces the
// code. The block counts and sizes expected further down depend on the 20000 bytes of this shared
// text.
const std::string kText = Text(20000);

// One row of the table: the entry, the password to give (null means SetPassword is not called) and
// the two results to expect. The entry is a function, so it is built when its test runs and not
// while the table is initialized.
struct ExtractCase
{
    const char* label;
    std::function<ZEntry()> entry;
    const char* password;
    int extracted;
    int lastErr;
};

void PrintTo(const ExtractCase& c, std::ostream* os)
{
    *os << c.label;
}

ZEntry Encrypted(ZEntry e, const char* pw = "secret")
{
    e.password = pw;
    return e;
}

// Sets only the flag. For encrypted entries the flag moves the password check from the high byte
// of the CRC to the high byte of the DOS time, because a writer that uses a descriptor does not
// know the CRC yet.
ZEntry WithDescriptor(ZEntry e)
{
    e.descriptor = true;
    return e;
}

const ExtractCase kExtractCases[] = {
    {"stored", [] { return Stored("a.txt", kText); }, nullptr, 1, 0},
    {"deflate", [] { return Deflated("a.txt", kText); }, nullptr, 1, 0},
    {"deflate of incompressible data", [] { return Deflated("n.bin", Noise(30000, 1)); }, nullptr, 1, 0},
    {"encrypted stored, checked against the CRC", [] { return Encrypted(Stored("a.txt", kText)); }, "secret", 1, 0},
    {"encrypted deflate, checked against the CRC", [] { return Encrypted(Deflated("a.txt", kText)); }, "secret", 1,
     0},
    {"encrypted with a descriptor, checked against the local time",
     [] {
         ZEntry e = WithDescriptor(Encrypted(Deflated("a.txt", kText)));
         // The low 16 bits, 0x1234, are the time and the high 16 bits the date; the check byte is
         // the high byte of the time, 0x1234 >> 8 = 0x12.
         e.dosTime = 0x5A8C1234; // check byte 0x12, unlike the CRC's high byte
         return e;
     },
     "secret", 1, 0},
    {"descriptor flag ignores a check byte that matches the CRC",
     [] {
         ZEntry e = WithDescriptor(Encrypted(Deflated("a.txt", kText)));
         e.dosTime = 0x5A8C1234;
         // Forces the byte that would be right without a descriptor. The password is correct, yet
         // the reader compares with 0x12 from the time and must report a bad password.
         e.checkByte = static_cast<unsigned char>(Crc(kText) >> 24);
         return e;
     },
     "secret", 0, KIV_ERR_BAD_PASSWORD},
    {"encrypted without a password", [] { return Encrypted(Deflated("a.txt", kText)); }, nullptr, 0,
     KIV_ERR_PASSWORD_NEEDED},
    {"encrypted with a wrong password", [] { return Encrypted(Deflated("a.txt", kText)); }, "wrong", 0,
     KIV_ERR_BAD_PASSWORD},
    {"password is not needed for a plain entry", [] { return Deflated("a.txt", kText); }, "secret", 1, 0},
    {"CRC mismatch on stored data",
     [] {
         ZEntry e = Stored("a.txt", kText);
         e.crc = Crc(kText) ^ 1;
         return e;
     },
     nullptr, 0, KIV_ERR_CRC},
    {"CRC mismatch on deflate data",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         e.crc = Crc(kText) + 1;
         return e;
     },
     nullptr, 0, KIV_ERR_CRC},
    {"corrupt deflate data",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         // The first three bits of 0xFF are all ones: last block set, and block type 3, which
         // deflate reserves. Decoding therefore fails at the first byte.
         e.payload = std::string(200, '\xff');
         return e;
     },
     nullptr, 0, KIV_ERR_INFLATE},
    {"compressed bytes run out before the deflate stream ends",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         e.payload = RawDeflate(kText).substr(0, 100);
         return e;
     },
     nullptr, 0, KIV_ERR_INFLATE},
    {"deflate stream ends before the compressed bytes: the CRC decides",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         e.payload = RawDeflate(kText) + "junk after the stream";
         return e;
     },
     nullptr, 1, 0},
    {"method 12 over bytes that are not bzip2",
     [] {
         ZEntry e = Stored("a.bz2", kText);
         e.method = 12;
         return e;
     },
     nullptr, 0, KIV_ERR_INFLATE},
    {"method 14 over bytes that are not LZMA",
     [] {
         ZEntry e = Stored("a.lzma", kText);
         e.method = 14;
         return e;
     },
     nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"method 97 is not supported",
     [] {
         ZEntry e = Stored("a.wv", kText);
         e.method = 97;
         return e;
     },
     nullptr, 0, KIV_ERR_UNSUPPORTED_METHOD},
    {"deflate64 is not taken for deflate",
     [] {
         ZEntry e = Deflated("a.d64", kText);
         e.method = 9;
         // These bytes are plain deflate and would inflate without an error, so a reader that
         // treated method 9 like method 8 would return 1 and be caught here.
         e.payload = RawDeflate(kText);
         return e;
     },
     nullptr, 0, KIV_ERR_UNSUPPORTED_METHOD},
    {"inflated data longer than declared overflows the sized memory",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         // The memory is sized to the declared 5000 bytes while inflating yields 20000, so a write
         // past the end is refused with KIV_ERR_WRITE. Output to a file reports the same damage as
         // KIV_ERR_DAMAGED_ARCHIVE.
         e.usize = 5000;
         return e;
     },
     nullptr, 0, KIV_ERR_WRITE},
    {"output shorter than declared, although its CRC matches",
     [] {
         ZEntry e = Deflated("a.txt", kText);
         // 25000 is a believable size for this payload, so no early check can refuse it; the
         // missing 5000 bytes show only when inflating has ended.
         e.usize = 25000;
         return e;
     },
     nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"stored size differs from the compressed size",
     [] {
         ZEntry e = Stored("a.txt", kText);
         e.usize = 20001;
         return e;
     },
     nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"encrypted stored size is compared without the encryption header",
     [] {
         ZEntry e = Encrypted(Stored("a.txt", kText));
         // The 12 bytes of the encryption header count as packed data, so a consistent size would
         // be 20012. With 20000 the data part is 20000 - 12 = 19988, which differs from the
         // declared 20000.
         e.csize = 20000;
         return e;
     },
     "secret", 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"deflate claiming more than it can expand to",
     [] {
         ZEntry e = Deflated("bomb.bin", std::string(100, 'x'));
         // One byte below 2 GiB, so the limit tested in SizeLimits does not apply. Deflate expands
         // at most about 1032 to 1 and 100 equal characters pack into very few bytes, so the claim
         // is refused before memory is set aside.
         e.usize = 0x7FFFFFFF;
         return e;
     },
     nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"encryption header cut short",
     [] {
         ZEntry e = Encrypted(Stored("a.txt", ""));
         e.payload = std::string("abc");
         // A declared size above zero keeps this from counting as an empty entry. The three
         // payload bytes are fewer than the 12 that the encryption header needs.
         e.usize = 5;
         return e;
     },
     "secret", 0, KIV_ERR_DAMAGED_ARCHIVE},
};

class ExtractTable : public testing::TestWithParam<ExtractCase>
{
};

TEST_P(ExtractTable, IntoMemory)
{
    const ExtractCase& c = GetParam();
    const ZEntry entry = c.entry();
    ZArchive a;
    a.entries.push_back(Stored("before.txt", "an entry before"));
    a.entries.push_back(entry);
    CKivUnZip zip;
    if (c.password)
        zip.SetPassword(c.password);
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(1);
    CKivMemIO mem;
    EXPECT_EQ(c.extracted, zip.ExtractCurrentFileTo(&mem));
    EXPECT_EQ(c.lastErr, zip.GetLastErr()) << Kiv_ErrorName(zip.GetLastErr());
    if (c.extracted) {
        // The size must be asserted first: the string below reads content.size() bytes from the
        // buffer and would run past its end if less had been written.
        ASSERT_EQ(static_cast<long long>(entry.content.size()), mem.GetSize());
        EXPECT_EQ(entry.content, std::string(mem.GetMemBuf(), entry.content.size()));
    }
    // Picks the rows whose declared size is far above the real content: 2147483647 against 100
    // bytes, and 5 against 0. The row declaring 25000 for 20000 bytes stays out, because its
    // shortfall is known only after memory was sized.
    if (c.lastErr == KIV_ERR_DAMAGED_ARCHIVE && entry.usize && *entry.usize > entry.content.size() * 2) {
        EXPECT_EQ(0, mem.GetCapacity()) << "a refused size is never allocated";
    }
}

// gtest accepts only letters, digits and underscores in a test name and wants names to be unique,
// so the labels with their spaces and commas go through TestName together with the index.
INSTANTIATE_TEST_SUITE_P(Crafted, ExtractTable, testing::ValuesIn(kExtractCases), [](const auto& info) {
    return TestName(info.index, info.param.label);
});

// A wrong password passes the one-byte check about once in 256 tries; the
// data must then fail to inflate or fail its CRC, never come out as success.
TEST(UnZipExtract, WrongPasswordsThatPassTheCheckStillFail)
{
    ZArchive a;
    a.entries.push_back(Encrypted(Deflated("a.txt", kText.substr(0, 3000))));
    a.entries.push_back(Encrypted(Stored("b.txt", kText.substr(0, 3000))));
    const std::string bytes = a.Build();
    int passedCheck[2] = {0, 0};
    // At a chance of 1 in 256 for a guess, 1500 guesses let about 1500 / 256 = 5.9 through for
    // each entry, enough to expect both counters below to be above zero.
    for (int i = 0; i < 1500; ++i) {
        CKivUnZip zip;
        const std::string pw = "guess" + std::to_string(i);
        zip.SetPassword(pw.c_str());
        ASSERT_EQ(1, OpenBytes(zip, bytes));
        for (int index = 0; index < 2; ++index) {
            ASSERT_EQ(0, ExtractAt(zip, index, nullptr)) << pw;
            const int err = zip.GetLastErr();
            if (index == 0)
                ASSERT_TRUE(err == KIV_ERR_BAD_PASSWORD || err == KIV_ERR_INFLATE || err == KIV_ERR_CRC) << err;
            else
                ASSERT_TRUE(err == KIV_ERR_BAD_PASSWORD || err == KIV_ERR_CRC) << err;
            if (err != KIV_ERR_BAD_PASSWORD)
                ++passedCheck[index];
        }
    }
    // Without these two checks the test would pass even if no guess had ever got beyond the check
    // byte.
    EXPECT_GT(passedCheck[0], 0);
    EXPECT_GT(passedCheck[1], 0);
}

TEST(UnZipExtract, PasswordGivenBeforeOpenReachesExtraction)
{
    ZArchive a;
    a.entries.push_back(Encrypted(Deflated("a.txt", kText)));
    ScratchDir dir;
    const auto path = dir.Write("enc.zip", a.Build());

    IKivExtractor* reader = new CKivUnZip();
    reader->SetPassword("secret");
    reader->SetCodePage(0);
    ASSERT_EQ(1, reader->Open(path.wstring().c_str()));
    reader->SetCurrentFile(0);
    CKivMemIO mem;
    ASSERT_EQ(1, reader->ExtractCurrentFileTo(&mem));
    EXPECT_EQ(kText, std::string(mem.GetMemBuf(), static_cast<size_t>(mem.GetSize())));

    reader->Close();
    ASSERT_EQ(1, reader->Open(path.wstring().c_str()));
    reader->SetCurrentFile(0);
    EXPECT_EQ(1, reader->ExtractCurrentFileTo(&mem)) << "the password outlives Close and Open";
    delete reader;
}

TEST(UnZipExtract, PasswordStorage)
{
    CKivUnZip zip;
    EXPECT_EQ(0, zip.getPasswordLen());
    zip.SetPassword("secret");
    EXPECT_EQ(6, zip.getPasswordLen());
    zip.SetPassword(std::string(600, 'p').c_str());
    EXPECT_EQ(511, zip.getPasswordLen());
    zip.SetPassword("");
    EXPECT_EQ(0, zip.getPasswordLen());
    // Gives the null below something to clear; after the empty string the length is zero already
    // and the check would prove nothing.
    zip.SetPassword("x");
    zip.SetPassword(nullptr);
    EXPECT_EQ(0, zip.getPasswordLen());
}

// The scan lists encrypted entries without reading their encryption header;
// the first extraction reads it, as for a central directory entry.
TEST(UnZipExtract, EncryptedEntriesListedByTheScan)
{
    ZArchive a;
    a.prefix = "MZ" + Noise(4000, 3);
    a.entries.push_back(Encrypted(Stored("s.txt", kText)));
    a.entries.push_back(Encrypted(Deflated("d.txt", kText)));
    a.entries.push_back(Deflated("plain.txt", kText));
    CKivUnZip zip;
    zip.SetPassword("secret");
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    ASSERT_EQ(3, zip.GetFileList()->GetCount());
    SKivFileInfo* s = zip.GetFileList()->GetAt(0);
    EXPECT_EQ(20012, s->compressedSize);
    // The second round extracts entries whose header is already accounted for. Taking it off again
    // would leave 19988 bytes for the stored entry and move its data start by another 12.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            std::string out;
            ASSERT_EQ(1, ExtractAt(zip, i, &out)) << i << " round " << round << " " << zip.GetLastErr();
            EXPECT_EQ(kText, out);
        }
    }
    EXPECT_EQ(20000, s->compressedSize) << "the header is taken off once";
    // Prefix, fixed part of the local header, name and encryption header: 4002 + 30 + 5 + 12 =
    // 4049, where the entry's own data begins.
    EXPECT_EQ(static_cast<long long>(a.prefix.size() + 30 + 5 + 12), s->dataPos);
}

TEST(UnZipExtract, SizeLimits)
{
    ZArchive a;
    a.entries.push_back(Stored("empty.txt", ""));
    ZEntry huge = Stored("huge.bin", "x");
    // 2147483648 is the first size that a signed 32-bit int cannot hold, and SetSize of the output
    // takes an int.
    huge.usize = 0x80000000u;
    a.entries.push_back(huge);
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    zip.SetProgress(&progress);

    zip.SetCurrentFile(1);
    CKivMemIO mem;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem)) << "2 GiB or more";
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_EQ(KIV_ERR_UNSUPPORTED, zip.GetLastErr());

    // An earlier entry's code does not stay: an empty entry, which has
    // nothing to extract, leaves no code.
    ZArchive enc;
    enc.entries.push_back(Encrypted(Stored("e", "e")));
    enc.entries.push_back(Stored("empty.txt", ""));
    ASSERT_EQ(1, OpenBytes(zip, enc.Build()));
    zip.SetProgress(&progress);
    EXPECT_EQ(0, ExtractAt(zip, 0, nullptr));
    EXPECT_EQ(KIV_ERR_PASSWORD_NEEDED, zip.GetLastErr());
    progress.events.clear();
    // A return of 0 with KIV_ERR_NONE is no failure, so a caller must read GetLastErr to tell an
    // empty entry from a broken one. Progress stays silent as well.
    EXPECT_EQ(0, ExtractAt(zip, 1, nullptr)) << "nothing to extract";
    EXPECT_EQ(KIV_ERR_NONE, zip.GetLastErr());
    EXPECT_TRUE(progress.events.empty());
}

TEST(UnZipExtract, NoSelection)
{
    ZArchive a;
    a.entries.push_back(Stored("a.txt", "a"));
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    CKivMemIO mem;
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem)) << "nothing selected after Open";
    // An index outside the list is accepted with 1, both -1 here and one past the only entry
    // below; the mistake surfaces at extraction as KIV_ERR_SELECT_ENTRY.
    EXPECT_EQ(1, zip.SetCurrentFile(-1));
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem));
    EXPECT_EQ(1, zip.SetCurrentFile(1));
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem));
    EXPECT_EQ(KIV_ERR_SELECT_ENTRY, zip.GetLastErr());
}

TEST(UnZipExtract, SelectByName)
{
    ZArchive a;
    // The first two names differ only in case. The search ignores case and takes the first match,
    // so the second of them can be reached by index but not by name.
    a.entries.push_back(Stored("Dir/Pic.JPG", "first"));
    a.entries.push_back(Stored("dir/pic.jpg", "second"));
    a.entries.push_back(Stored("other.png", "third"));
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    CKivMemIO mem;

    EXPECT_EQ(1, zip.SetCurrentFile("DIR\\PIC.jpg"));
    ASSERT_EQ(1, zip.ExtractCurrentFileTo(&mem));
    EXPECT_EQ("first", std::string(mem.GetMemBuf(), 5));

    EXPECT_EQ(1, zip.SetCurrentFile(L"OTHER.PNG"));
    ASSERT_EQ(1, zip.ExtractCurrentFileTo(&mem));
    EXPECT_EQ("third", std::string(mem.GetMemBuf(), 5));

    // The archive holds this very name with a slash, but listed names have backslashes and the
    // search does not convert its argument.
    EXPECT_EQ(0, zip.SetCurrentFile("dir/pic.jpg")) << "names use backslashes";
    EXPECT_EQ(0, zip.SetCurrentFile(L"missing"));
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem)) << "a failed search leaves nothing selected";
    EXPECT_EQ(KIV_ERR_SELECT_ENTRY, zip.GetLastErr());
}

TEST(UnZipExtract, LocalHeaderProblemsAtExtraction)
{
    ZArchive a;
    a.entries.push_back(Stored("a.txt", "aaaa"));
    ZEntry wrongOffset = Stored("b.txt", "bbbb");
    // Offset 7 lies inside the 30-byte local header of the first entry, where no header starts.
    // The entry is still listed by Open and fails only when it is extracted, without spoiling the
    // extractions after it.
    wrongOffset.localOffset = 7;
    a.entries.push_back(wrongOffset);
    a.entries.push_back(Stored(std::string(300, 'n'), "long"));
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    ASSERT_EQ(3, zip.GetFileList()->GetCount());
    EXPECT_EQ(0, ExtractAt(zip, 1, nullptr)) << "no local header at the offset";
    std::string out;
    EXPECT_EQ(1, ExtractAt(zip, 2, &out)) << "a long name is no problem";
    EXPECT_EQ("long", out);
    EXPECT_EQ(1, ExtractAt(zip, 0, &out));
    EXPECT_EQ("aaaa", out);
}

// Data that runs past the end of a scanned archive.
TEST(UnZipExtract, DataCutByTheEndOfTheFile)
{
    for (unsigned method : {0u, 8u}) {
        ZArchive a;
        ZEntry e = method ? Deflated("a.txt", kText) : Stored("a.txt", kText);
        a.entries.push_back(e);
        // With neither a central directory nor an end record, the entry can be found only by
        // scanning local headers. Its data is then the last thing in the file, so the cut below
        // removes 100 bytes of data.
        a.centralDir = false;
        a.endRecord = false;
        std::string bytes = a.Build();
        bytes.resize(bytes.size() - 100);
        CKivUnZip zip;
        ASSERT_EQ(1, OpenBytes(zip, bytes)) << "the scan stops at the end of the file";
        EXPECT_EQ(0, ExtractAt(zip, 0, nullptr));
        // One cut, two codes: deflate runs out of input and reports a read error, while stored
        // data comes out short and is caught by its CRC.
        EXPECT_EQ(method ? KIV_ERR_READ_DATA : KIV_ERR_CRC, zip.GetLastErr()) << method;
    }
}

// ---- progress and cancel ----

std::string ThreeEntries()
{
    ZArchive a;
    a.entries.push_back(Stored("s.txt", kText));
    a.entries.push_back(Deflated("d.txt", kText));
    ZEntry odd = Stored("m.wv", "x");
    odd.method = 97;
    a.entries.push_back(odd);
    return a.Build();
}

TEST(UnZipProgress, EventsOfOneExtraction)
{
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, ThreeEntries()));
    RecordingProgress progress;
    EXPECT_EQ(1, zip.SetProgress(&progress));

    std::string out;
    ASSERT_EQ(1, ExtractAt(zip, 0, &out));
    EXPECT_EQ(kText, out);
    const std::vector<std::string> stored = {"start s.txt", "progress 8192", "complete 0"};
    EXPECT_EQ(stored, progress.events);
    EXPECT_EQ(3, progress.progressCalls) << "8192 + 8192 + 3616 bytes";

    // Resets the recorder in place. The reader still points at the same object, so SetProgress
    // need not be called again.
    progress = RecordingProgress();
    ASSERT_EQ(1, ExtractAt(zip, 1, &out));
    EXPECT_EQ(kText, out);
    EXPECT_EQ("start d.txt", progress.events.front());
    EXPECT_EQ("complete 0", progress.events.back());
    EXPECT_GE(progress.progressCalls, 5);

    progress = RecordingProgress();
    EXPECT_EQ(0, ExtractAt(zip, 2, nullptr));
    EXPECT_EQ(KIV_ERR_UNSUPPORTED_METHOD, zip.GetLastErr());
    const std::vector<std::string> unsupported = {"start m.wv", "complete 25"};
    EXPECT_EQ(unsupported, progress.events);
}

TEST(UnZipProgress, CancelAtStart)
{
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, ThreeEntries()));
    RecordingProgress progress;
    progress.cancelOnStart = true;
    zip.SetProgress(&progress);
    EXPECT_EQ(0, ExtractAt(zip, 0, nullptr));
    EXPECT_EQ(KIV_ERR_CANCELED, zip.GetLastErr());
    const std::vector<std::string> events = {"start s.txt"};
    EXPECT_EQ(events, progress.events) << "no completion call after a cancelled start";
}

TEST(UnZipProgress, CancelAfterTheFirstBlock)
{
    for (int index : {0, 1}) {
        CKivUnZip zip;
        ASSERT_EQ(1, OpenBytes(zip, ThreeEntries()));
        RecordingProgress progress;
        progress.cancelOnProgressCall = 1;
        zip.SetProgress(&progress);
        zip.SetCurrentFile(index);
        CKivMemIO mem;
        EXPECT_EQ(0, zip.ExtractCurrentFileTo(&mem));
        EXPECT_EQ(KIV_ERR_CANCELED, zip.GetLastErr());
        EXPECT_EQ(1, progress.progressCalls);
        EXPECT_EQ("complete 23", progress.events.back());
        // Stored data is written in blocks of 8192 bytes, so the amount is exact here; for deflate
        // it is left open. Bytes written before the cancel stay in the output.
        if (index == 0) {
            EXPECT_EQ(8192, mem.GetPos()) << "one block written";
        }
    }
}

TEST(UnZipProgress, CancelBetweenBatchEntries)
{
    ZArchive a;
    a.entries.push_back(Stored("one.txt", "1"));
    a.entries.push_back(Stored("two.txt", "2"));
    a.entries.push_back(Stored("three.txt", "3"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    // The check call comes after an entry is finished, so cancelling at the first one leaves
    // one.txt complete and two.txt not yet created.
    progress.cancelOnCheckCall = 1;
    zip.SetProgress(&progress);
    EXPECT_EQ(0, zip.ExtractAll(dir.wstr().c_str()));
    EXPECT_EQ(KIV_ERR_CANCELED, zip.GetLastErr());
    EXPECT_EQ(1, progress.checkCalls);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "one.txt")) << "entries already written stay";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "two.txt"));

    progress = RecordingProgress();
    progress.cancelOnCheckCall = 2;
    zip.SetProgress(&progress);
    // Entries are extracted in the order given: three.txt, then one.txt, after which the second
    // check call cancels and index 1 is not reached.
    const unsigned picks[] = {2, 0, 1};
    EXPECT_EQ(0, zip.Extract(picks, 3, dir.wstr().c_str()));
    EXPECT_EQ(KIV_ERR_CANCELED, zip.GetLastErr());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "three.txt"));
    EXPECT_EQ(2, progress.checkCalls);
    for (const auto& e : progress.events)
        EXPECT_EQ(std::string::npos, e.find("dirty")) << e;
}

// Into a sink the bytes pass straight through, in order, and a CRC-32 that
// fails at the end fails the extraction after they have gone.
TEST(UnZipExtract, IntoASinkStreamsEveryMethod)
{
    const std::string big = Noise(300000, 5);
    ZArchive a;
    a.entries.push_back(Stored("stored.bin", big));
    a.entries.push_back(Deflated("deflated.txt", kText));
    a.entries.push_back(Encrypted(Deflated("secret.txt", kText)));
    ZEntry bad = Stored("bad.bin", big);
    bad.crc = Crc(big) ^ 1;
    a.entries.push_back(bad);
    CKivUnZip zip;
    zip.SetPassword("secret");
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    const std::string expected[] = {big, kText, kText, big};
    for (int i = 0; i < 4; ++i) {
        FILE* file = std::tmpfile();
        ASSERT_NE(nullptr, file);
        CKivSinkIO sink(file);
        zip.SetCurrentFile(i);
        EXPECT_EQ(i < 3 ? 1 : 0, zip.ExtractCurrentFileTo(&sink)) << i;
        EXPECT_EQ(i < 3 ? KIV_ERR_NONE : KIV_ERR_CRC, zip.GetLastErr()) << i;
        // Closing the sink leaves the FILE open; the test still rewinds it, reads it and closes it
        // itself.
        EXPECT_EQ(1, sink.Close());
        EXPECT_EQ(static_cast<long long>(expected[i].size()), sink.GetSize());
        // Room for one byte more than expected, so surplus output makes the string longer and the
        // comparison below fails instead of missing it.
        std::string out(expected[i].size() + 1, '\0');
        std::rewind(file);
        out.resize(std::fread(&out[0], 1, out.size(), file));
        EXPECT_TRUE(out == expected[i]) << i;
        std::fclose(file);
    }

    // Nothing kept: a null stream only counts; one that refuses writes stops
    // the reader with its own reason kept.
    CKivSinkIO counter(nullptr);
    zip.SetCurrentFile(1);
    EXPECT_EQ(1, zip.ExtractCurrentFileTo(&counter));
    EXPECT_EQ(static_cast<long long>(kText.size()), counter.GetPos());
    FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(nullptr, readOnly);
    // Has to come before any other operation on the stream. Without a buffer the bytes cannot wait
    // in memory, so the refusal shows at the write and not at a later flush.
    std::setvbuf(readOnly, nullptr, _IONBF, 0);
    CKivSinkIO refusing(readOnly);
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(&refusing));
    EXPECT_EQ(KIV_ERR_WRITE, zip.GetLastErr());
    EXPECT_NE(0, refusing.GetError());
    std::fclose(readOnly);
}

} // namespace
