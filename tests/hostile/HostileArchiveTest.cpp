// Archives that lie: truncated at every offset, bytes flipped, sizes claiming
// gigabytes, entries sharing or pointing into each other, a central directory
// outside the file, a ZK8 entry table pointing past the end, chunk nesting a
// hundred thousand deep; small 7z, tar and RAR files cut and flipped the
// same way. Each is read from memory by the reader and from a
// file through the archive manager, as the viewer does, and must end with a
// defined result: an entry either extracts to exactly what was stored or
// fails, and no allocation exceeds what the file's own size can produce.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveTestKit.h"
#include "BondChunk.h"
#include "FuzzSupport.h"
#include "HostileKit.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivMan.h"
#include "KivUnArchive.h"
#include "KivUnBond.h"
#include "KivUnZip.h"
#include "RemoteArchive.h"
#include "TestFiles.h"

using hostile::Bytes;

namespace {

// Buffers of fixed size any reader may take: stdio's buffer, zlib's state and
// window, the ZK8 header's text buffer, list growth.
const size_t kFixedOverhead = 64 * 1024;

// What one extraction left behind. The content stays empty unless the reader reported success, so
// a failed entry can't be mistaken for an extracted one.
struct EntryResult
{
    int ok = 0;
    int err = 0;
    Bytes content;
};

// One pass over an archive, opening included. The two maxima answer different questions: the
// capacity covers the output buffers handed to the reader, the allocation whatever the probe saw
// while the archive was opened and read.
struct Outcome
{
    int opened = 0;
    int openErr = 0;
    std::vector<EntryResult> entries;
    // Capacity rather than size: an output that was sized from a false header shows up here even
    // if nothing was ever written to it.
    long long largestCapacity = 0;
    size_t largestAllocation = 0;
};

// Walks whatever the reader listed and records each attempt. The memory path calls it even when
// opening failed, since a ZIP with a broken end record can still list entries; a null list simply
// yields no results.
void ExtractAll(IKivExtractor* reader, Outcome& outcome)
{
    CKivFileInfoList* list = reader->GetFileList();
    for (int i = 0; list && i < list->GetCount(); ++i) {
        reader->SetCurrentFile(i);
        // A new output for each entry, so the capacity measured below belongs to this extraction
        // and not to a larger one before it.
        CKivMemIO out;
        EntryResult result;
        result.ok = reader->ExtractCurrentFileTo(&out);
        // Taken before the next entry is tried, because the code describes the reader's latest
        // failure.
        result.err = reader->GetLastErr();
        // Bytes written before a failure are dropped; the comparison with the stored contents is
        // only meant for extractions that claim success.
        if (result.ok)
            result.content.assign(out.GetMemBuf(), out.GetMemBuf() + out.GetSize());
        // Outside the success branch on purpose: an entry that fails after reserving gigabytes is
        // just what the limit has to catch.
        if (out.GetCapacity() > outcome.largestCapacity)
            outcome.largestCapacity = out.GetCapacity();
        outcome.entries.push_back(result);
    }
}

// Chooses the reader in ReadFromMemory. DamageEverywhere and CheckCase also pick a default file
// name from it, and those names only tell ZIP from ZK8.
enum class Format
{
    Zip,
    Zk8,
    Archive, // what libarchive reads
};

// The reader on a memory stream.
Outcome ReadFromMemory(Format format, const Bytes& bytes)
{
    Outcome outcome;
    // Set up before the reader exists, so allocations made while opening and listing count as well
    // as those made while extracting.
    hostile::CAllocationProbe probe;
    if (format == Format::Zip) {
        CKivUnZip zip;
        CKivMemIO* io = new CKivMemIO;
        // Until OpenStream is called the stream belongs to this function, hence the delete on this
        // path; afterwards nothing here frees it. The early return leaves a default outcome: not
        // opened and no entries.
        if (!fuzz::FillMemIO(*io, bytes.data(), bytes.size())) {
            delete io;
            return outcome;
        }
        outcome.opened = zip.OpenStream(io);
        outcome.openErr = zip.GetLastErr();
        // Not conditional on opened: a case may expect a failed open together with entries that
        // still extract.
        ExtractAll(&zip, outcome);
    } else if (format == Format::Zk8) {
        CKivUnBond book;
        // The stream goes straight to the reader and no pointer is kept, so there is nothing to
        // delete here whatever OpenStream returns.
        outcome.opened = book.OpenStream(new fuzz::CMemBondIO(bytes.data(), bytes.size()));
        outcome.openErr = book.GetLastErr();
        ExtractAll(&book, outcome);
    } else {
        // Same order as the ZIP branch: fill the stream, hand it over, take the opening code, then
        // extract. Taking the code after ExtractAll would report the last entry's failure instead.
        CKivUnArchive reader;
        CKivMemIO* io = new CKivMemIO;
        if (!fuzz::FillMemIO(*io, bytes.data(), bytes.size())) {
            delete io;
            return outcome;
        }
        outcome.opened = reader.OpenStream(io);
        outcome.openErr = reader.GetLastErr();
        ExtractAll(&reader, outcome);
    }
    outcome.largestAllocation = probe.Largest();
    return outcome;
}

// A file read through a reader process, as the viewer and zk8tool open an
// archive. Damage must end in the reader's own codes: a reader that
// crashes, hangs or lies on it is a fault, even though it is contained.
Outcome ReadThroughManager(const Bytes& bytes, const char* name)
{
    // The name matters beyond this test, since its extension helps the manager recognise the
    // format. The path is widened one byte at a time, which is right for ASCII names.
    const std::string path = hostile::WriteFile(name, bytes);
    const std::wstring wide(path.begin(), path.end());
    Outcome outcome;
    hostile::CAllocationProbe probe;
    CRemoteArchive man;
    outcome.opened = man.Open(wide.c_str());
    outcome.openErr = man.GetLastError();
    // Unlike the memory path, the extractor is asked for only after a successful open, so a
    // refused archive gives an outcome without entries.
    if (outcome.opened)
        ExtractAll(man.GetExtractor(), outcome);
    outcome.largestAllocation = probe.Largest();
    // Checked here and not in ExpectDefined because this code only has a meaning when a separate
    // process does the reading. The loop below holds the individual entries to the same rule, even
    // those that succeeded.
    EXPECT_NE(outcome.openErr, KIV_ERR_READER_FAILED);
    for (const EntryResult& entry : outcome.entries)
        EXPECT_NE(entry.err, KIV_ERR_READER_FAILED);
    return outcome;
}

// Whatever the damage: no output beyond the file's size for stored data
// (the deflate bound for the rest), no allocation beyond what the file can
// produce, every error code a named one, and every extracted entry exactly
// one of the stored contents.
void ExpectDefined(const Outcome& outcome, size_t fileSize, const std::vector<Bytes>& stored,
                   const std::string& what, bool dataChecked = true)
{
    // Puts the case's description, such as the offset and mask, in front of any failure below;
    // without it thousands of cases would report the same line.
    SCOPED_TRACE(what);
    // Deflate can't expand data by more than about 1032 to 1, and the extra 1024 leaves room for
    // tiny files. A 100-byte file justifies 104224 bytes, an empty one 1024. The cast comes first
    // so that the product is computed in 64 bits.
    const long long justified = (long long)fileSize * 1032 + 1024;
    EXPECT_LE(outcome.largestCapacity, justified);
    // The fixed overhead is added only here, as it covers the readers' own buffers and not their
    // output. For an empty file the limit is 65536 + 1024 = 66560 bytes.
    EXPECT_LE(outcome.largestAllocation, kFixedOverhead + (size_t)justified);
    // This is the name given to a code outside the known list, so a stray or uninitialised value
    // fails here.
    EXPECT_STRNE(Kiv_ErrorName(outcome.openErr), "KIV_ERR_UNKNOWN");
    for (const EntryResult& entry : outcome.entries) {
        EXPECT_STRNE(Kiv_ErrorName(entry.err), "KIV_ERR_UNKNOWN");
        // Formats without a data checksum stop here: their damaged contents may differ from the
        // stored ones, but the limits and codes above still apply to them.
        if (!entry.ok || !dataChecked)
            continue;
        // Compared with all the stored contents rather than the one at the same index, because
        // damage to a directory or header can drop an entry and shift those behind it.
        bool known = false;
        for (const Bytes& content : stored)
            known = known || content == entry.content;
        EXPECT_TRUE(known) << "an extraction succeeded with bytes that were never stored";
    }
}

// Repeats the pattern until it covers the size, then cuts the surplus. The 33-byte phrase used for
// b.txt is added 61 times, giving 2013 bytes, and is cut to 2000. The pattern must not be empty
// unless the size is 0, or the loop never ends.
Bytes Text(const std::string& pattern, size_t size)
{
    Bytes b;
    while (b.size() < size)
        b.insert(b.end(), pattern.begin(), pattern.end());
    b.resize(size);
    return b;
}

// The ZIP cases address these by index: 0 and 2 are stored, 1 is deflated. Changing the order, the
// storage or the names moves the offsets and expectations in the table of lies.
std::vector<hostile::ZipEntry> ZipEntries()
{
    Bytes binary;
    // The product wraps at 256, so i = 37 gives 259 and stores 3. As 7 is odd, the 64 bytes are
    // all different, which makes a shifted or misplaced read visible.
    for (int i = 0; i < 64; ++i)
        binary.push_back((unsigned char)(i * 7));
    return {
        {"a.txt", Text("alpha alpha alpha\n", 54), false},
        {"b.txt", Text("bravo charlie delta echo foxtrot ", 2000), true},
        {"c.bin", binary, false},
    };
}

// Just the bytes, in entry order, as the list of acceptable results for ExpectDefined.
std::vector<Bytes> Contents(const std::vector<hostile::ZipEntry>& entries)
{
    std::vector<Bytes> contents;
    for (const hostile::ZipEntry& entry : entries)
        contents.push_back(entry.content);
    return contents;
}

// The ZK8 cases count on three entries in this order. The contents must not contain the attribute
// tags that AttrValue searches for, since it matches raw bytes.
std::vector<std::pair<std::wstring, Bytes>> Zk8Entries()
{
    return {
        {L"a.txt", Text("alpha alpha alpha\n", 54)},
        {L"b.bin", Text("\x01\x02\x03\xfe\xff", 1000)},
        {L"c.txt", Text("charlie\n", 40)},
    };
}

std::vector<Bytes> Contents(const std::vector<std::pair<std::wstring, Bytes>>& entries)
{
    std::vector<Bytes> contents;
    for (const auto& entry : entries)
        contents.push_back(entry.second);
    return contents;
}

// ---- truncation and flipped bytes ----

// Through a reader process (a file and a process per case) every fourth
// offset of a small archive, and every `fileStride`-th of a larger one;
// from memory every offset. dataChecked: the format (or its
// reader) checks the data, so damage can never pass for stored bytes.
void DamageEverywhere(Format format, const Bytes& original, const std::vector<Bytes>& stored,
                      const char* name = nullptr, bool dataChecked = true)
{
    // The default covers only ZIP and ZK8; a caller testing the libarchive formats has to pass a
    // name with the right extension.
    if (!name)
        name = format == Format::Zip ? "damaged.zip" : "damaged.zk8";
    // Each file case costs a process, so an archive above 1500 bytes is sampled more thinly. A
    // 1600-byte archive gets 100 truncations through the manager instead of 400.
    const size_t fileStride = original.size() > 1500 ? 16 : 4;
    // Starts with an empty file and stops one byte short of the whole, which the calling tests
    // have already read intact.
    for (size_t length = 0; length < original.size(); ++length) {
        const Bytes cut(original.begin(), original.begin() + (long)length);
        const std::string what = "truncated to " + std::to_string(length) + " bytes";
        ExpectDefined(ReadFromMemory(format, cut), cut.size(), stored, what + " (memory)", dataChecked);
        if (length % fileStride == 0)
            ExpectDefined(ReadThroughManager(cut, name), cut.size(), stored, what + " (file)", dataChecked);
        // Stops at the first bad case, since the following offsets would mostly repeat the same
        // failure.
        if (testing::Test::HasFailure())
            return;
    }
    for (size_t at = 0; at < original.size(); ++at) {
        // All bits, the lowest and the highest: a byte of 0x05 becomes 0xFA, 0x04 and 0x85. That
        // turns sizes and counts into wildly wrong, nearly right and very large values.
        for (unsigned char mask : {0xFF, 0x01, 0x80}) {
            // A new copy each time, so exactly one byte differs from the intact archive.
            Bytes flipped = original;
            flipped[at] ^= mask;
            const std::string what = "byte " + std::to_string(at) + " xor " + std::to_string(mask);
            ExpectDefined(ReadFromMemory(format, flipped), flipped.size(), stored, what + " (memory)", dataChecked);
            // One mask is enough through the manager; the other two are tried from memory only, to
            // keep the number of processes down.
            if (mask == 0xFF && at % fileStride == 0)
                ExpectDefined(ReadThroughManager(flipped, name), flipped.size(), stored, what + " (file)",
                              dataChecked);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(HostileZip, TruncatedAtEveryOffsetAndFlippedAnywhere)
{
    const auto entries = ZipEntries();
    const hostile::ZipLayout zip = hostile::WriteZip(entries);
    // The intact archive is read first because the damage checks accept failure: a reader that
    // refused everything would pass them all.
    const Outcome intact = ReadFromMemory(Format::Zip, zip.bytes);
    ASSERT_EQ(intact.opened, 1);
    ASSERT_EQ(intact.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(intact.entries[i].content, entries[i].content);
    DamageEverywhere(Format::Zip, zip.bytes, Contents(entries));
}

TEST(HostileZk8, TruncatedAtEveryOffsetAndFlippedAnywhere)
{
    const auto entries = Zk8Entries();
    const Bytes book = hostile::WriteZk8(entries, "intact.zk8");
    ASSERT_FALSE(book.empty());
    // Same baseline as for ZIP: extraction has to work on the undamaged book before failures on
    // damaged ones mean anything.
    const Outcome intact = ReadFromMemory(Format::Zk8, book);
    ASSERT_EQ(intact.opened, 1);
    ASSERT_EQ(intact.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(intact.entries[i].content, entries[i].second);
    DamageEverywhere(Format::Zk8, book, Contents(entries));
}

// Small archives of the kinds read through libarchive, each with the three
// entries and the name the manager recognises it by.
struct LibarchiveCase
{
    const char* label;
    const char* name;
    // Returns an empty archive when it can't be made, which the test takes as a reason to skip.
    Bytes (*make)(const std::vector<std::pair<std::string, Bytes>>& entries);
    // tar has no data checksum, and libarchive does not check the one of a
    // stored RAR entry: damaged data there passes with its length intact.
    bool dataChecked;
};

// Entries are written in the given order, which the index-by-index check of the intact archive
// relies on.
Bytes Tar(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    std::string tar;
    for (const auto& e : entries)
        tar += archivetest::TarEntry(e.first, std::string(e.second.begin(), e.second.end()));
    tar += archivetest::TarEnd();
    return hostile::FromString(tar);
}

// Copies by iterator range, so a zero byte in the contents would not cut the string short.
archivetest::Files AsFiles(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    archivetest::Files files;
    for (const auto& e : entries)
        files.push_back({e.first, std::string(e.second.begin(), e.second.end())});
    return files;
}

Bytes Rar4(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    return hostile::FromString(archivetest::Rar4(AsFiles(entries)));
}

Bytes Rar5(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    return hostile::FromString(archivetest::Rar5(AsFiles(entries)));
}

// Compressed, where the variant below stores the data as it is; between them damage reaches both
// the decoder and the plain copy path.
Bytes SevenZipLzma2(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    return hostile::SevenZip(entries, "LZMA2");
}

Bytes SevenZipCopy(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    return hostile::SevenZip(entries, "Copy");
}

// The label becomes part of the test's name, so it must be unique and limited to letters, digits
// and underscores. The two RAR versions can share a file name because each is recognised by its
// contents and run separately.
const LibarchiveCase kLibarchiveCases[] = {
    {"tar", "damaged.tar", Tar, false},
    {"rar4", "damaged.rar", Rar4, false},
    {"rar5", "damaged.rar", Rar5, false},
    {"7z_lzma2", "damaged.7z", SevenZipLzma2, true},
    {"7z_copy", "damaged.7z", SevenZipCopy, true},
};

class HostileLibarchive : public testing::TestWithParam<LibarchiveCase>
{
};

TEST_P(HostileLibarchive, TruncatedAtEveryOffsetAndFlippedAnywhere)
{
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"a.txt", Text("alpha alpha alpha\n", 54)},
        {"b.txt", Text("bravo charlie delta echo foxtrot ", 700)},
        {"c.bin", Text("\x01\x02\x03\xfe\xff", 100)},
    };
    // Only the 7z makers need an outside program, so the skip below leaves the tar and RAR cases
    // running.
    const Bytes archive = GetParam().make(entries);
    if (archive.empty())
        GTEST_SKIP() << "7z is not installed (scripts/setup installs it)";
    std::vector<Bytes> stored;
    for (const auto& e : entries)
        stored.push_back(e.second);
    const Outcome intact = ReadFromMemory(Format::Archive, archive);
    ASSERT_EQ(intact.opened, 1);
    ASSERT_EQ(intact.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(intact.entries[i].content, stored[i]);
    DamageEverywhere(Format::Archive, archive, stored, GetParam().name, GetParam().dataChecked);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileLibarchive, testing::ValuesIn(kLibarchiveCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- lying archives, one table per format ----

struct ExpectedEntry
{
    int ok;
    int err;
};

// One lie and its expected end. The function edits a copy of the intact archive and may change its
// length; the number of expected entries is also the number that must be listed.
struct LieCase
{
    const char* name;
    std::function<void(Bytes&)> lie;
    // What OpenStream returns, which is separate from the entries: it may be 0 while entries are
    // still listed, as with the overlong end record comment.
    int opened;
    int openErr;
    std::vector<ExpectedEntry> entries;
};

const ExpectedEntry OK = {1, KIV_ERR_NONE};

// Found by GoogleTest when it prints a parameter; without it a failure would show the struct's raw
// bytes.
void PrintTo(const LieCase& c, std::ostream* os)
{
    *os << c.name;
}

// Applies the lie once and reads the result both ways, from memory and through the manager,
// holding each to the general limits before the exact expectations.
void CheckCase(Format format, const LieCase& c, const Bytes& original, const std::vector<Bytes>& stored)
{
    // The original may be the shared static book, so the lie must only touch a copy.
    Bytes bytes = original;
    c.lie(bytes);
    const Outcome outcome = ReadFromMemory(format, bytes);
    ExpectDefined(outcome, bytes.size(), stored, "memory");
    EXPECT_EQ(outcome.opened, c.opened);
    EXPECT_EQ(outcome.openErr, c.openErr);
    // Has to be fatal: the loop below indexes both lists by the same number.
    ASSERT_EQ(outcome.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        EXPECT_EQ(outcome.entries[i].ok, c.entries[i].ok) << "entry " << i;
        // A reader's code tells why the last failure failed; a success may
        // leave an earlier one standing.
        if (!c.entries[i].ok) {
            EXPECT_EQ(outcome.entries[i].err, c.entries[i].err) << "entry " << i;
        }
    }

    // The manager opens what lists at least one entry; the entries then fare
    // as they did from memory.
    const Outcome managed = ReadThroughManager(bytes, format == Format::Zip ? "lie.zip" : "lie.zk8");
    ExpectDefined(managed, bytes.size(), stored, "file");
    // The conditional applies to the whole "or". With the overlong end record comment, opened is 0
    // from memory but three entries are listed, so the manager is expected to return 1.
    EXPECT_EQ(managed.opened, c.opened || !c.entries.empty() ? 1 : 0);
    ASSERT_EQ(managed.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i)
        EXPECT_EQ(managed.entries[i].ok, c.entries[i].ok) << "entry " << i << " (file)";
}

// Rewrites the central directory as the given records, keeping the entries.
void SetDirectory(Bytes& b, const hostile::ZipLayout& zip, const std::vector<Bytes>& records)
{
    Bytes directory;
    for (const Bytes& record : records)
        directory.insert(directory.end(), record.begin(), record.end());
    // The end record is saved before the resize cuts it off together with the old directory.
    Bytes end(b.begin() + (long)zip.end, b.end());
    // Everything from the first central record on goes, which leaves the local headers and data at
    // their old offsets. The new directory starts at the same place, so the directory offset in
    // the end record stays right.
    b.resize(zip.central[0]);
    b.insert(b.end(), directory.begin(), directory.end());
    // The end record holds the entry count twice, for this disk and in total, two bytes apart.
    // Both are set so that the only lie is in the records themselves.
    hostile::Put16(end, hostile::END_ENTRIES - 2, (unsigned)records.size());
    hostile::Put16(end, hostile::END_ENTRIES, (unsigned)records.size());
    hostile::Put32(end, hostile::END_DIR_SIZE, (unsigned)directory.size());
    b.insert(b.end(), end.begin(), end.end());
}

class HostileZipCase : public testing::TestWithParam<LieCase>
{
};

TEST_P(HostileZipCase, EndsDefined)
{
    const auto entries = ZipEntries();
    // The archive is built anew from the same entries as Zip(), so the offsets the lies take from
    // Zip() fit this copy too.
    CheckCase(Format::Zip, GetParam(), hostile::WriteZip(entries).bytes, Contents(entries));
}

// Built on first use and then shared. The lies have no captures and get their offsets from here.
const hostile::ZipLayout& Zip()
{
    static const hostile::ZipLayout zip = hostile::WriteZip(ZipEntries());
    return zip;
}

// An intact central record, ready to be put back by SetDirectory. It runs to the start of the next
// one, or to the end record for the last.
Bytes Record(size_t entry)
{
    const hostile::ZipLayout& zip = Zip();
    const size_t end = entry + 1 < zip.central.size() ? zip.central[entry + 1] : zip.end;
    return Bytes(zip.bytes.begin() + (long)zip.central[entry], zip.bytes.begin() + (long)end);
}

const ExpectedEntry DAMAGED = {0, KIV_ERR_DAMAGED_ARCHIVE};

INSTANTIATE_TEST_SUITE_P(
    Lies, HostileZipCase,
    testing::Values(
        LieCase{"stored entry claims 2 GiB",
                [](Bytes& b) {
                    // All four fields get the same value, so the headers agree with each other and
                    // packed equals unpacked, as it must for a stored entry. Only the file's
                    // length can expose the claim.
                    for (size_t at : {Zip().local[0] + hostile::LOCAL_PACKED, Zip().local[0] + hostile::LOCAL_SIZE,
                                      Zip().central[0] + hostile::CENTRAL_PACKED,
                                      Zip().central[0] + hostile::CENTRAL_SIZE})
                        hostile::Put32(b, at, 0x7FFFFFFF);
                },
                1, KIV_ERR_NONE, {DAMAGED, OK, OK}},
        LieCase{"deflate entry claims 2 GiB from its few bytes",
                [](Bytes& b) { hostile::Put32(b, Zip().central[1] + hostile::CENTRAL_SIZE, 0x7FFFFFFF); }, 1,
                KIV_ERR_NONE, {OK, DAMAGED, OK}},
        LieCase{"deflate entry claims 2 GiB of packed data",
                [](Bytes& b) {
                    // Packed and unpacked sizes differ by just 15 bytes, so the expansion ratio
                    // looks harmless and the packed size has to be checked against the file.
                    hostile::Put32(b, Zip().central[1] + hostile::CENTRAL_PACKED, 0x7FFFFFF0);
                    hostile::Put32(b, Zip().central[1] + hostile::CENTRAL_SIZE, 0x7FFFFFFF);
                },
                1, KIV_ERR_NONE, {OK, DAMAGED, OK}},
        LieCase{"stored entry claims 4 GiB",
                [](Bytes& b) {
                    // ZIP reserves this value to say that the real size is in a ZIP64 field, so
                    // the entry is expected to be unsupported rather than damaged.
                    hostile::Put32(b, Zip().central[2] + hostile::CENTRAL_PACKED, 0xFFFFFFFF);
                    hostile::Put32(b, Zip().central[2] + hostile::CENTRAL_SIZE, 0xFFFFFFFF);
                },
                1, KIV_ERR_NONE, {OK, OK, {0, KIV_ERR_UNSUPPORTED}}},
        LieCase{"two directory records share one local header",
                [](Bytes& b) {
                    // An honest record under another name: checksum and sizes are those of entry
                    // 1, whose local header it points to. Sharing alone is no damage, so both
                    // names must extract to the same 2000 bytes.
                    hostile::ZipEntry twin = ZipEntries()[1];
                    twin.name = "twin.txt";
                    const Bytes data = hostile::RawDeflate(twin.content);
                    SetDirectory(b, Zip(),
                                 {Record(0), Record(1), Record(2),
                                  hostile::CentralRecord(twin, hostile::Crc(twin.content), (unsigned)data.size(),
                                                         (unsigned)Zip().local[1])});
                },
                1, KIV_ERR_NONE, {OK, OK, OK, OK}},
        LieCase{"a record with another entry's sizes over a shared header",
                [](Bytes& b) {
                    // The record is true for entry 0 but points to entry 1's header. Its 54 bytes
                    // fit easily in the file, so it is left to the checksum to refuse them.
                    const hostile::ZipEntry first = ZipEntries()[0];
                    SetDirectory(b, Zip(),
                                 {Record(0), Record(1), Record(2),
                                  hostile::CentralRecord(first, hostile::Crc(first.content),
                                                         (unsigned)first.content.size(), (unsigned)Zip().local[1])});
                },
                1, KIV_ERR_NONE, {OK, OK, OK, {0, KIV_ERR_CRC}}},
        LieCase{"a record pointing into another entry's data",
                [](Bytes& b) {
                    // The offset goes 39 bytes past entry 2's header, beyond the 30 fixed bytes
                    // and the five of "c.bin". No header signature stands there, so the entry must
                    // fail before any data is read.
                    const hostile::ZipEntry first = ZipEntries()[0];
                    SetDirectory(b, Zip(),
                                 {Record(0), Record(1), Record(2),
                                  hostile::CentralRecord(first, hostile::Crc(first.content),
                                                         (unsigned)first.content.size(),
                                                         (unsigned)Zip().local[2] + 30 + 9)});
                },
                1, KIV_ERR_NONE, {OK, OK, OK, {0, KIV_ERR_READ_LOCAL_HEADER}}},
        LieCase{"central directory past the end of the file",
                [](Bytes& b) { hostile::Put32(b, Zip().end + hostile::END_DIR_OFFSET, (unsigned)b.size() + 100); },
                0, KIV_ERR_READ_CENTRAL_DIR, {}},
        LieCase{"central directory near 4 GiB",
                [](Bytes& b) { hostile::Put32(b, Zip().end + hostile::END_DIR_OFFSET, 0xFFFFFFF0); }, 0,
                KIV_ERR_READ_CENTRAL_DIR, {}},
        LieCase{"central directory inside a local header",
                [](Bytes& b) { hostile::Put32(b, Zip().end + hostile::END_DIR_OFFSET, 4); }, 0,
                KIV_ERR_READ_CENTRAL_DIR, {}},
        LieCase{"end record claims a hundred entries",
                [](Bytes& b) {
                    // Both counts agree on 100 while three records exist. The reader has to stop
                    // at the last real record and keep those three, without trusting the count.
                    hostile::Put16(b, Zip().end + hostile::END_ENTRIES - 2, 100);
                    hostile::Put16(b, Zip().end + hostile::END_ENTRIES, 100);
                },
                1, KIV_ERR_NONE, {OK, OK, OK}},
        LieCase{"end record comment runs past the end",
                [](Bytes& b) { hostile::Put16(b, Zip().end + hostile::END_COMMENT, 0xFFFF); }, 0,
                KIV_ERR_READ_END_OF_CENTRAL_DIR, {OK, OK, OK}},
        LieCase{"local name length past the end",
                [](Bytes& b) { hostile::Put16(b, Zip().local[2] + 26, 0xFFFF); }, 1, KIV_ERR_NONE,
                {OK, OK, {0, KIV_ERR_READ_FILE_NAME}}},
        LieCase{"local extra field past the end",
                [](Bytes& b) { hostile::Put16(b, Zip().local[2] + 28, 0xFFFF); }, 1, KIV_ERR_NONE,
                {OK, OK, {0, KIV_ERR_READ_EXTRA_FIELD}}}),
    [](const testing::TestParamInfo<LieCase>& info) {
        // Test names may hold only letters, digits and underscores, so "stored entry claims 2 GiB"
        // becomes stored_entry_claims_2_GiB. Two cases differing only in punctuation would clash.
        // The cast matters because isalnum is undefined for negative values.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum((unsigned char)*p) ? *p : '_';
        return name;
    });

// ---- ZK8 ----

const Bytes& Book()
{
    // Made once and shared. It can come back empty, so the tests check it before a lie computes
    // offsets in it.
    static const Bytes book = hostile::WriteZk8(Zk8Entries(), "lies.zk8");
    return book;
}

// The offset of the value of the n-th attribute `id` (entry n's record).
size_t AttrValue(const char* id, int n)
{
    // Each search after the first starts one byte past the last match, or it would find the same
    // tag again. The value lies eight bytes after the tag's start: a tag at 100 gives 108. The
    // search runs on the intact book, so the offsets fit a copy that was changed only in place.
    size_t at = 0;
    for (int i = 0; i <= n; ++i)
        at = hostile::Find(Book(), id, i == 0 ? 0 : at + 1);
    return at + 8;
}

class HostileZk8Case : public testing::TestWithParam<LieCase>
{
};

TEST_P(HostileZk8Case, EndsDefined)
{
    ASSERT_FALSE(Book().empty());
    CheckCase(Format::Zk8, GetParam(), Book(), Contents(Zk8Entries()));
}

// POS4 gives the offset of an entry's data chunk. Eight bytes before the end is too late for a
// 16-byte chunk header, so that entry is damaged; an offset to "LIST" finds a real header, so only
// the checksum refuses it. The record that loses its tag ends the list, leaving one good entry and
// a damage code from an open that still returns 1.
INSTANTIATE_TEST_SUITE_P(
    Lies, HostileZk8Case,
    testing::Values(
        LieCase{"POS4 past the end", [](Bytes& b) { hostile::Put32(b, AttrValue("POS4", 0), (unsigned)b.size() + 1000); },
                1, KIV_ERR_NONE, {DAMAGED, OK, OK}},
        LieCase{"POS4 near 4 GiB", [](Bytes& b) { hostile::Put32(b, AttrValue("POS4", 1), 0xFFFFFFF0); }, 1,
                KIV_ERR_NONE, {OK, DAMAGED, OK}},
        LieCase{"POS4 at the last bytes", [](Bytes& b) { hostile::Put32(b, AttrValue("POS4", 2), (unsigned)b.size() - 8); },
                1, KIV_ERR_NONE, {OK, OK, DAMAGED}},
        LieCase{"POS4 into the entry table",
                [](Bytes& b) { hostile::Put32(b, AttrValue("POS4", 0), (unsigned)hostile::Find(b, "LIST")); }, 1,
                KIV_ERR_NONE, {{0, KIV_ERR_CRC}, OK, OK}},
        LieCase{"SIZE claims 2 GiB", [](Bytes& b) { hostile::Put32(b, AttrValue("SIZE", 1), 0x7FFFFFFF); }, 1,
                KIV_ERR_NONE, {OK, DAMAGED, OK}},
        LieCase{"SIZE claims 4 GiB", [](Bytes& b) { hostile::Put32(b, AttrValue("SIZE", 1), 0xFFFFFFFF); }, 1,
                KIV_ERR_NONE, {OK, {0, KIV_ERR_UNSUPPORTED}, OK}},
        LieCase{"CRC3 of another entry", [](Bytes& b) { hostile::Put32(b, AttrValue("CRC3", 2), 0x12345678); }, 1,
                KIV_ERR_NONE, {OK, OK, {0, KIV_ERR_CRC}}},
        LieCase{"a record without POS4 ends the table",
                [](Bytes& b) { std::memcpy(&b[AttrValue("POS4", 1) - 8], "XXXX", 4); }, 1,
                KIV_ERR_DAMAGED_ARCHIVE, {OK}},
        LieCase{"entry table chunk claims more than the header holds",
                [](Bytes& b) { hostile::Put32(b, hostile::Find(b, "LIST") + 8, 0x7FFFFFF0); }, 0,
                KIV_ERR_DAMAGED_ARCHIVE, {}}),
    [](const testing::TestParamInfo<LieCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum((unsigned char)*p) ? *p : '_';
        return name;
    });

TEST(HostileZk8, DataChunkClaimingAHugeSubChunkIsNotRead)
{
    // Entry 1's data chunk claims 3.75 GB of sub-chunks, the first of which
    // claims a 1.25 GB data block: the sub-chunk block must be bounded by the
    // file before any sub-chunk trusts it.
    Bytes bytes = Book();
    ASSERT_FALSE(bytes.empty());
    const size_t chunk = hostile::Get32(bytes, AttrValue("POS4", 1));
    // Keeps the writes below inside the buffer: 48 bytes hold the chunk's header, the child's
    // header and up to 16 bytes between them.
    ASSERT_LT(chunk + 48, bytes.size());
    // Sub-chunks follow the 16-byte header and a block whose length is at offset 4, so the first
    // one starts after both.
    const size_t child = chunk + 16 + hostile::Get32(bytes, chunk + 4);
    hostile::Put32(bytes, chunk + 8, 0xF0000000);
    // Forges a complete header over what was there. The two zeros leave the child's data size as
    // its only claim.
    std::memcpy(&bytes[child], "KIDS", 4);
    hostile::Put32(bytes, child + 4, 0);
    hostile::Put32(bytes, child + 8, 0);
    hostile::Put32(bytes, child + 12, 0x50000000);

    const Outcome outcome = ReadFromMemory(Format::Zk8, bytes);
    ExpectDefined(outcome, bytes.size(), Contents(Zk8Entries()), "memory");
    ASSERT_EQ(outcome.entries.size(), 3u);
    // Only the failure is fixed here, not its code; ExpectDefined sees to it that the code is a
    // named one and that nothing large was allocated.
    EXPECT_EQ(outcome.entries[1].ok, 0);
    const Outcome managed = ReadThroughManager(bytes, "kids.zk8");
    ExpectDefined(managed, bytes.size(), Contents(Zk8Entries()), "file");
    ASSERT_EQ(managed.entries.size(), 3u);
    EXPECT_EQ(managed.entries[1].ok, 0);
}

// ---- nesting ----

// `depth` chunks, each the only sub-chunk of the one before.
Bytes Nested(const char* name, unsigned depth, const Bytes& innermost)
{
    Bytes b;
    b.reserve((size_t)depth * 16 + innermost.size());
    for (unsigned i = 0; i < depth; ++i) {
        b.insert(b.end(), name, name + 4);
        hostile::Append32(b, 0);
        // The size of what is nested inside: with depth 3 and nothing innermost the chunks say 32,
        // 16 and 0. Each size is honest, so the depth is the only thing a reader can object to.
        hostile::Append32(b, (depth - 1 - i) * 16 + (unsigned)innermost.size());
        hostile::Append32(b, 0);
    }
    b.insert(b.end(), innermost.begin(), innermost.end());
    return b;
}

TEST(HostileBond, HundredThousandDeepNestingIsRefused)
{
    const Bytes deep = Nested("DEEP", 100000, Bytes());
    fuzz::CMemBondIO io(deep.data(), deep.size());
    CBondChunk chunk;
    // Created after the 1.6 MB input, so building that doesn't count.
    hostile::CAllocationProbe probe;
    EXPECT_EQ(chunk.ReadChunk(&io), 0);
    // A refusal must not leave part of the tree behind in the chunk.
    EXPECT_EQ(chunk.GetSubChunkCount(), 0);
    EXPECT_LE(probe.Largest(), kFixedOverhead);
}

TEST(HostileZk8, HundredThousandDeepEntryTableIsRefused)
{
    // A book whose "HEAD" holds a "LIST" nested a hundred thousand deep.
    const Bytes list = Nested("LIST", 100000, Bytes());
    Bytes head = hostile::FromString("HEAD");
    hostile::Append32(head, 0);
    hostile::Append32(head, (unsigned)list.size());
    hostile::Append32(head, 0);
    head.insert(head.end(), list.begin(), list.end());
    Bytes book = hostile::FromString("ZK80");
    hostile::Append32(book, 0);
    hostile::Append32(book, (unsigned)head.size());
    hostile::Append32(book, 0);
    book.insert(book.end(), head.begin(), head.end());

    const Outcome outcome = ReadFromMemory(Format::Zk8, book);
    EXPECT_EQ(outcome.opened, 0);
    EXPECT_EQ(outcome.openErr, KIV_ERR_DAMAGED_ARCHIVE);
    EXPECT_TRUE(outcome.entries.empty());
    // Much tighter than the limit in ExpectDefined: one copy of the file plus the fixed overhead,
    // 1665568 bytes here, so a reader can't hold a large structure for the nesting.
    EXPECT_LE(outcome.largestAllocation, kFixedOverhead + book.size());
    const Outcome managed = ReadThroughManager(book, "deep.zk8");
    EXPECT_EQ(managed.opened, 0);
    EXPECT_EQ(managed.openErr, KIV_ERR_DAMAGED_ARCHIVE);
}

// ---- the local-header scan ----

TEST(HostileZip, ScannedEntryWhosePackedSizeRunsPastTheEnd)
{
    // Data in front of the archive makes the reader scan its local headers;
    // the first claims 15 MB made from 3.7 GB of packed data. The scan skips
    // to the end of the file and the entry's output is never sized. (Zeros
    // behind the archive let the manager's 1024-byte scan find it.)
    const auto entries = ZipEntries();
    const size_t junk = 500;
    // The filler contains no signature, so the first header the scan can find is the archive's
    // own. Offsets from the layout need the filler's length added from here on.
    Bytes bytes(junk, 'j');
    const hostile::ZipLayout zip = hostile::WriteZip(entries);
    bytes.insert(bytes.end(), zip.bytes.begin(), zip.bytes.end());
    bytes.resize(bytes.size() + 600, 0);
    hostile::Put32(bytes, junk + zip.local[0] + hostile::LOCAL_PACKED, 0xE9E90000);
    // Less than the packed size claimed above, so the expansion ratio raises no suspicion; the
    // packed size has to be compared with the file.
    hostile::Put32(bytes, junk + zip.local[0] + hostile::LOCAL_SIZE, 0xECE9F0);
    // Entry 0 was written as stored, where the two sizes would have to be equal. Method 8 is
    // deflate, which makes the differing sizes believable.
    hostile::Put16(bytes, junk + zip.local[0] + hostile::LOCAL_METHOD, 8);

    const Outcome memory = ReadFromMemory(Format::Zip, bytes);
    ExpectDefined(memory, bytes.size(), Contents(entries), "memory");
    // The number of entries is left open; what matters is that the first one is listed and
    // refused.
    ASSERT_FALSE(memory.entries.empty());
    EXPECT_EQ(memory.entries[0].ok, 0);
    EXPECT_EQ(memory.entries[0].err, KIV_ERR_DAMAGED_ARCHIVE);
    // The maximum runs over all the listed entries, so 0 means that no output buffer was reserved
    // for any of them.
    EXPECT_EQ(memory.largestCapacity, 0);

    const Outcome file = ReadThroughManager(bytes, "scanned.zip");
    ExpectDefined(file, bytes.size(), Contents(entries), "file");
    ASSERT_FALSE(file.entries.empty());
    EXPECT_EQ(file.entries[0].err, KIV_ERR_DAMAGED_ARCHIVE);
    // Through the manager the output must stay untouched as well, so the refusal has to come
    // before the receiving side sizes its buffer from the claimed 15 MB.
    EXPECT_EQ(file.largestCapacity, 0);
}

} // namespace
