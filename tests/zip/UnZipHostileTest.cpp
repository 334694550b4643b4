// Damaged and hostile input: every truncation and every single-bit flip of
// small archives, a stream that breaks down or misreports its size, random
// garbage with signatures sprinkled in, and outputs that refuse data. None
// may crash, hang or read outside a buffer, and a success must mean the
// entry's true bytes.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "BondAssert.h"
#include "KivUnZip.h"
#include "ZipTestKit.h"

using namespace ziptest;

namespace {

// Diagnostic lines by the thousand would only slow the runs down.
class QuietDiagnostics : public testing::Test
{
protected:
    // The flag is global, so it has to be cleared again after each test. Left set, it would also
    // silence the diagnostics that tests such as SizeLimits look for on stderr when they run in
    // the same process.
    void SetUp() override { g_diagQuiet = true; }
    void TearDown() override { g_diagQuiet = false; }
};

ZArchive Mixed()
{
    // Covers stored and deflate data, each with and without encryption, and is kept to a few
    // hundred bytes per entry because the loops below run over every byte.
    ZArchive a;
    a.entries.push_back(Stored("a.txt", Text(150)));
    a.entries.push_back(Deflated("dir/b.txt", Text(1500)));
    ZEntry c = Deflated("c.txt", Noise(200, 5));
    c.password = "pw";
    a.entries.push_back(c);
    ZEntry d = Stored("d.txt", Text(120));
    d.password = "pw";
    d.descriptor = true;
    a.entries.push_back(d);
    return a;
}

ZArchive MixedPrefixed()
{
    ZArchive a = Mixed();
    a.entries.pop_back(); // the scan cannot pass a descriptor entry
    a.prefix = "MZ" + Noise(40, 6);
    return a;
}

std::map<std::string, std::string> Contents(const ZArchive& a)
{
    std::map<std::string, std::string> m;
    for (const auto& e : a.entries) {
        // A copy, since the archive is const; its slashes become the backslashes that the reader
        // uses in listed names.
        std::string name = e.name;
        for (char& c : name)
            if (c == '/')
                c = '\\';
        m[name] = e.content;
    }
    return m;
}

// Opens the stream and extracts every listed entry; a success must give the
// content of an entry of the original archive. Returns the entries that
// extracted.
int CheckEveryEntry(CUnpleasantIO* io, const std::map<std::string, std::string>& originals, const std::string& what)
{
    CKivUnZip zip;
    zip.SetPassword("pw");
    // The result is ignored on purpose: damaged input may open or not. The file list must be
    // usable in both cases, and an empty one simply gives a count of zero.
    zip.OpenStream(io);
    int good = 0;
    for (int i = 0; i < zip.GetFileList()->GetCount(); ++i) {
        SKivFileInfo* e = zip.GetFileList()->GetAt(i);
        std::string out;
        if (!ExtractAt(zip, i, &out))
            continue;
        ++good;
        bool known = false;
        // Compares with the content of all entries and not only the one of the same name, because
        // damage to a name or an offset can make an entry lead to another entry's intact data.
        for (const auto& kv : originals)
            known = known || kv.second == out;
        EXPECT_TRUE(known) << what << ": entry " << i << " (" << (e->fileName ? e->fileName : "?")
                           << ") extracted bytes that are no entry's content";
        // The expectation above does not end the function, so -1 tells the callers to stop; they
        // assert a result of at least 0, and 0 is fine for damaged input.
        if (!known)
            return -1;
    }
    return good;
}

class Hostile : public QuietDiagnostics
{
};

TEST_F(Hostile, EveryTruncation)
{
    for (const ZArchive& a : {Mixed(), MixedPrefixed()}) {
        const std::string bytes = a.Build();
        const auto originals = Contents(a);
        // The intact archive must give up all its entries first. Otherwise the cut versions could
        // pass merely because nothing ever extracts.
        ASSERT_EQ(static_cast<int>(a.entries.size()), CheckEveryEntry(new CUnpleasantIO(bytes), originals, "whole"));
        for (size_t n = 0; n < bytes.size(); ++n)
            ASSERT_GE(CheckEveryEntry(new CUnpleasantIO(bytes.substr(0, n)), originals, "cut at " + std::to_string(n)),
                      0);
    }
}

TEST_F(Hostile, EverySingleBitFlip)
{
    for (const ZArchive& a : {Mixed(), MixedPrefixed()}) {
        const std::string bytes = a.Build();
        const auto originals = Contents(a);
        for (size_t at = 0; at < bytes.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                std::string flipped = bytes;
                // Each turn flips one bit of a fresh copy, so damage does not add up from turn to
                // turn.
                flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
                ASSERT_GE(CheckEveryEntry(new CUnpleasantIO(flipped), originals,
                                          "byte " + std::to_string(at) + " bit " + std::to_string(bit)),
                          0);
            }
        }
    }
}

TEST_F(Hostile, StreamThatBreaksDown)
{
    for (const ZArchive& a : {Mixed(), MixedPrefixed()}) {
        const std::string bytes = a.Build();
        const auto originals = Contents(a);
        for (int from = 1; from < 200; ++from) {
            CUnpleasantIO* io = new CUnpleasantIO(bytes);
            io->failFromRead = from;
            ASSERT_GE(CheckEveryEntry(io, originals, "reads fail from " + std::to_string(from)), 0);
        }
    }
}

TEST_F(Hostile, StreamThatMisreportsItsSize)
{
    const ZArchive a = Mixed();
    const std::string bytes = a.Build();
    const auto originals = Contents(a);
    for (long long size : {0LL, 3LL, 4LL, 22LL, 100LL, static_cast<long long>(bytes.size()) - 1,
                           static_cast<long long>(bytes.size()) + 1, 300000LL, 1LL << 40}) {
        CUnpleasantIO* io = new CUnpleasantIO(bytes);
        // Only the reported size is false, by as little as one byte or as much as a value beyond
        // 32 bits; the bytes behind it stay whole.
        io->reportedSize = size;
        ASSERT_GE(CheckEveryEntry(io, originals, "size " + std::to_string(size)), 0);
    }
}

class Lcg
{
public:
    explicit Lcg(unsigned seed) : x(seed) {}
    unsigned Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low 8 bits are
        // dropped because they repeat after short periods, leaving 24 bits. Seed 777 gives x =
        // 2732865806 and so returns 10675257 first; a fixed seed repeats the same run, which makes
        // a failing round reproducible.
        x = x * 1103515245u + 12345u;
        return (x >> 8) & 0xFFFFFF;
    }

private:
    unsigned x;
};

// Four bytes each. The code below draws an index modulo 6 and copies exactly 4 bytes, so both
// numbers must change with this table.
const char* const kSignatures[] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x06\x06", "PK\x06\x07", "PK\x07\x08"};

TEST_F(Hostile, GarbageWithSignatures)
{
    Lcg rng(12345);
    for (int round = 0; round < 400; ++round) {
        std::string bytes(200 + rng.Next() % 3000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng.Next() & 0xFF);
        const int marks = 1 + static_cast<int>(rng.Next() % 12);
        // The position stays below size - 4, so the four bytes replaced always exist and the
        // length of the string does not change. Marks may overlap and spoil one another.
        for (int m = 0; m < marks; ++m)
            bytes.replace(rng.Next() % (bytes.size() - 4), 4, kSignatures[rng.Next() % 6], 4);
        // Odd rounds start with a local header signature, even rounds with whatever the generator
        // left there.
        if (round % 2)
            bytes.replace(0, 4, kSignatures[0], 4);
        CKivUnZip zip;
        zip.SetPassword("pw");
        zip.OpenStream(new CUnpleasantIO(bytes));
        for (int i = 0; i < zip.GetFileList()->GetCount(); ++i) {
            SKivFileInfo* e = zip.GetFileList()->GetAt(i);
            std::string out;
            if (ExtractAt(zip, i, &out)) {
                // There is no original to compare with, so a success is measured against the
                // entry's own listed size and CRC.
                EXPECT_EQ(e->uncompressedSize, static_cast<long long>(out.size())) << "round " << round;
                EXPECT_EQ(e->crc32, Crc(out)) << "round " << round;
            }
        }
    }
}

// Several fields damaged at once: random bytes, signatures and the extreme
// values of 32-bit fields written over a real archive.
TEST_F(Hostile, RandomDamage)
{
    // Includes the values on both sides of the signed 32-bit limit, 0x7FFFFFFF and 0x80000000,
    // where a size kept in an int turns negative.
    static const unsigned kExtremes[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF};
    Lcg rng(777);
    for (const ZArchive& a : {Mixed(), MixedPrefixed()}) {
        const std::string bytes = a.Build();
        const auto originals = Contents(a);
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = bytes;
            const int hits = 1 + static_cast<int>(rng.Next() % 6);
            for (int h = 0; h < hits; ++h) {
                const size_t at = rng.Next() % (damaged.size() - 4);
                switch (rng.Next() % 3) {
                case 0: damaged[at] = static_cast<char>(rng.Next() & 0xFF); break;
                case 1: damaged.replace(at, 4, kSignatures[rng.Next() % 6], 4); break;
                default: damaged.replace(at, 4, Bytes().U32(kExtremes[rng.Next() % 6]).s); break;
                }
            }
            ASSERT_GE(CheckEveryEntry(new CUnpleasantIO(damaged), originals, "round " + std::to_string(round)), 0);
        }
    }
}

// An output that refuses to be sized, or refuses a write midway.
class CRefusingOutput : public CKivMemIO
{
public:
    bool refuseSize = false;
    // The default 0 refuses nothing, because the count has already reached 1 when the first write
    // is compared.
    int refuseWrite = 0; // 1-based write that fails
    int writes = 0;
    int SetSize(int size) override { return refuseSize ? 0 : CKivMemIO::SetSize(size); }
    int Write(const void* buffer, unsigned size) override
    {
        // Refused writes are counted too, and only that one is refused. A reader that carried on
        // would raise the count above 2, which is how the test below sees that it stopped.
        return ++writes == refuseWrite ? 0 : CKivMemIO::Write(buffer, size);
    }
};

TEST(UnZipOutput, OutputThatRefuses)
{
    ZArchive a;
    a.entries.push_back(Stored("s.txt", Text(20000)));
    a.entries.push_back(Deflated("d.txt", Text(20000)));
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    for (int index : {0, 1}) {
        zip.SetCurrentFile(index);
        CRefusingOutput unsized;
        unsized.refuseSize = true;
        EXPECT_EQ(0, zip.ExtractCurrentFileTo(&unsized));
        EXPECT_EQ(0, unsized.writes);

        CRefusingOutput broken;
        broken.refuseWrite = 2;
        EXPECT_EQ(0, zip.ExtractCurrentFileTo(&broken));
        EXPECT_EQ(KIV_ERR_WRITE, zip.GetLastErr());
        EXPECT_EQ(2, broken.writes) << "the data loop stops at the refused write";
    }
}

} // namespace
