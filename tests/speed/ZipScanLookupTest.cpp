// A prefixed ZIP is listed by scanning its local headers; its central
// directory records then find their entries by local header offset and add
// the attributes only they carry. The lookup must find the right entry in any
// record order, and none for an offset where no header starts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivDef.h"
#include "KivUnZip.h"
#include "ZipTestKit.h"

namespace {

using namespace ziptest;

const char* const kNames[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
const size_t kCount = sizeof kNames / sizeof kNames[0];
const std::string kPrefix = "MZ" + Noise(3000, 11);

std::string Content(size_t i)
{
    return Text(100 + 37 * i);
}

// Where entry i's local header starts: the prefix, then each stored entry's
// 30-byte header, name and data.
unsigned OffsetOf(size_t i)
{
    size_t at = kPrefix.size();
    for (size_t k = 0; k < i; ++k)
        at += 30 + std::string(kNames[k]).size() + Content(k).size();
    return static_cast<unsigned>(at);
}

struct LookupCase
{
    const char* what;
    // The entry whose header each central directory record names (-1: an
    // offset inside data), and whether that record marks it read-only.
    std::vector<int> target;
    std::vector<bool> readOnly;
    // Entries expected read-only after listing.
    std::vector<bool> expected;
};

const LookupCase kCases[] = {
    {"records in file order", {0, 1, 2, 3, 4}, {false, true, false, false, true}, {false, true, false, false, true}},
    {"records in reverse order", {4, 3, 2, 1, 0}, {true, false, false, false, false}, {false, false, false, false, true}},
    {"records shuffled", {2, 0, 4, 1, 3}, {false, true, false, true, false}, {true, true, false, false, false}},
    {"two records name one header", {1, 1, 2, 3, 4}, {true, false, false, false, false}, {false, true, false, false, false}},
    {"a record names no header", {-1, 1, 2, 3, 4}, {true, false, false, false, false}, {false, false, false, false, false}},
};

TEST(ZipScanLookup, CentralRecordsFindTheirEntries)
{
    for (const LookupCase& c : kCases) {
        ZArchive a;
        a.prefix = kPrefix;
        for (size_t i = 0; i < kCount; ++i) {
            ZEntry e = Stored(kNames[i], Content(i));
            e.localOffset = c.target[i] < 0 ? OffsetOf(2) + 40 : OffsetOf(static_cast<size_t>(c.target[i]));
            e.externalAttr = c.readOnly[i] ? 0x01 : 0x00;
            a.entries.push_back(e);
        }
        CKivUnZip zip;
        ASSERT_EQ(1, OpenBytes(zip, a.Build())) << c.what;
        ASSERT_EQ(static_cast<int>(kCount), zip.GetFileList()->GetCount()) << c.what;
        for (size_t i = 0; i < kCount; ++i) {
            const SKivFileInfo* entry = zip.GetFileList()->GetAt(static_cast<int>(i));
            EXPECT_EQ(kNames[i], NameAt(zip, static_cast<int>(i))) << c.what;
            EXPECT_EQ(c.expected[i], (entry->attributes & KIV_ATTR_READONLY) != 0) << c.what << ", entry " << i;
        }
    }
}

} // namespace
