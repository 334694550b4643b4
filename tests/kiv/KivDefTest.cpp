/*
 * Exercises the record that describes one archive entry, the list that holds such records, the
 * reader interface's built-in answer to Extract, and the lookup of error names. Records go from a
 * small helper into a list, which is then asked by index and by name. A refusal shows in two ways,
 * a return value and a line starting with "assert at:" on standard error. Tests that expect one
 * therefore start a capture before the call and end it before reading the text.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "KivDef.h"

namespace {

// The record lives on the heap and the tests never delete it: each one goes straight into
// CKivFileInfoList::Add, which leaves its release to the list.
SKivFileInfo* Entry(const char* name, unsigned attributes = 0)
{
    SKivFileInfo* e = new SKivFileInfo();
    e->SetFileName(name, 0);
    e->attributes = attributes;
    return e;
}

TEST(SKivFileInfo, NarrowNameIsNormalised)
{
    SKivFileInfo e;
    ASSERT_EQ(1, e.SetFileName("dir/sub/a.jpg\r\r", 0));
    EXPECT_STREQ("dir\\sub\\a.jpg", e.fileName);
    EXPECT_STREQ(L"dir\\sub\\a.jpg", e.GetFileNameW());
    ASSERT_EQ(1, e.SetFileName("a\n", 0));
    EXPECT_STREQ("a\n", e.fileName) << "only carriage returns are trimmed";
    ASSERT_EQ(1, e.SetFileName("caf\xE9", 0));
    EXPECT_STREQ(L"caf\u00e9", e.fileNameW) << "bytes map to the characters of the same value";
    e.Clear();
}

TEST(SKivFileInfo, WideNameIsNormalised)
{
    SKivFileInfo e;
    ASSERT_EQ(1, e.SetFileName(L"dir/\u00e9t\u00e9.png\r", 0));
    EXPECT_STREQ(L"dir\\\u00e9t\u00e9.png", e.fileNameW);
    // The narrow name is derived from the wide one: each character below 256 becomes the byte of
    // the same value, so U+00E9 turns into 0xE9.
    EXPECT_STREQ("dir\\\xE9t\xE9.png", e.fileName);
    e.Clear();
}

TEST(SKivFileInfo, EmptyOrNullNameLeavesRecordUnchanged)
{
    SKivFileInfo e;
    ASSERT_EQ(1, e.SetFileName("keep", 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, e.SetFileName("", 0));
    // The cast picks the overload; a bare nullptr would fit both the narrow and the wide form and
    // not compile.
    EXPECT_EQ(0, e.SetFileName(static_cast<const char*>(nullptr), 0));
    EXPECT_EQ(0, e.SetFileName(L"", 0));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_STREQ("keep", e.fileName);
    EXPECT_STREQ(L"keep", e.fileNameW);
    e.Clear();
    EXPECT_EQ(nullptr, e.fileName);
}

TEST(SKivFileInfo, ExtraFieldAndFolderBit)
{
    SKivFileInfo e;
    e.SetExtraFieldSize(9);
    ASSERT_NE(nullptr, e.extraField);
    EXPECT_EQ(9, e.extraFieldSize);
    // Size zero drops the field, so pointer and size go back to null and 0 together.
    e.SetExtraFieldSize(0);
    EXPECT_EQ(nullptr, e.extraField);
    EXPECT_EQ(0, e.extraFieldSize);
    // Only bit 0x10 decides: 0x11 and 0x30 contain it, while 0xFFFFFFEF below has every bit except
    // that one. The answer is 1, not the masked value 0x10.
    for (unsigned a : {0x10u, 0x11u, 0x30u, 0xFFFFFFFFu}) {
        e.attributes = a;
        EXPECT_EQ(1, e.IsFolder()) << a;
    }
    for (unsigned a : {0x0u, 0x01u, 0x20u, 0xFFFFFFEFu}) {
        e.attributes = a;
        EXPECT_EQ(0, e.IsFolder()) << a;
    }
}

TEST(CKivFileInfoList, GrowsByDoublingAndKeepsOrder)
{
    CKivFileInfoList list;
    // The first allocation holds 1024 records, so the 1025th forces exactly one doubling, to 2048.
    // Each name is its own index, which lets the second loop notice a record lost or moved by the
    // growth.
    for (int i = 0; i < 1025; ++i)
        list.Add(Entry(std::to_string(i).c_str()));
    EXPECT_EQ(1025, list.GetCount());
    EXPECT_EQ(2048, list.GetCapacity());
    for (int i = 0; i < 1025; ++i)
        ASSERT_STREQ(std::to_string(i).c_str(), list.GetAt(i)->fileName);
    list.Clear();
    EXPECT_EQ(0, list.GetCount());
    // Clear gives up the grown storage too: this Add starts again at 1024 instead of finding room
    // for 2048.
    list.Add(Entry("again"));
    EXPECT_EQ(1024, list.GetCapacity());
}

TEST(CKivFileInfoList, OutOfRangeAndNull)
{
    CKivFileInfoList list;
    list.Add(Entry("a"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, list.GetAt(-1));
    // The list holds one record, so its count is the first index past the end.
    EXPECT_EQ(nullptr, list.GetAt(list.GetCount()));
    list.Add(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // Three refused calls, two lookups and the null Add, must print one message each. The lambda
    // is called on the spot and searches on from p + 1 so that no message is counted twice.
    EXPECT_EQ(3u, [&] {
        size_t n = 0;
        for (size_t p = err.find("assert at:"); p != std::string::npos; p = err.find("assert at:", p + 1))
            ++n;
        return n;
    }());
    EXPECT_EQ(1, list.GetCount());
}

TEST(CKivFileInfoList, FindByName)
{
    CKivFileInfoList list;
    list.Add(Entry("dir/a.jpg"));
    list.Add(Entry("Pic.PNG"));
    list.Add(Entry("pic.png"));
    list.Add(Entry("\xC4.gif"));

    // Stored names have backslashes, but the key is not converted, so "dir/a.jpg" finds nothing.
    // Case is ignored for ASCII letters only: 0xE4 does not match the stored 0xC4. The first match
    // wins, hence "pic.png" gives 1 although record 2 has the exact spelling. A null wide key
    // skips the wide lookup.
    struct Case
    {
        const char* narrow;
        const wchar_t* wide;
        int expected;
    } cases[] = {
        {"DIR\\A.JPG", L"DIR\\A.JPG", 0},
        {"dir/a.jpg", L"dir/a.jpg", -1},
        {"pic.png", L"pic.png", 1},
        {"\xE4.gif", nullptr, -1},
        {"missing", L"missing", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, list.FindByFileName(c.narrow)) << c.narrow;
        if (c.wide) {
            EXPECT_EQ(c.expected, list.FindByFileName(c.wide)) << c.narrow;
        }
    }
}

// Extract is the one call used below that this class does not override, so it reaches the body in
// IKivExtractor. The other members only return fixed values to make the class complete.
class NoExtract : public IKivExtractor
{
public:
    int Open(const char*) override { return 0; }
    int Open(const wchar_t*) override { return 0; }
    void Close() override {}
    int SetCurrentFile(int) override { return 1; }
    int SetCurrentFile(const char*) override { return 0; }
    int SetCurrentFile(const wchar_t*) override { return 0; }
    int ExtractCurrentFileToPath(const wchar_t*, const wchar_t*) override { return 0; }
    int ExtractCurrentFileTo(const wchar_t*) override { return 0; }
    int ExtractCurrentFileTo(IKivIO*) override { return 0; }
    int ExtractAll(const wchar_t*) override { return 0; }
    int GetLastErr() override { return 0; }
    void SetPassword(const char*) override {}
    int IsEncrypted() override { return 0; }
    void SetCodePage(int) override {}
    CKivFileInfoList* GetFileList() override { return nullptr; }
    int IsSolidArchive() override { return 0; }
    int SetProgress(IKivProgress*) override { return 1; }
};

TEST(IKivExtractor, ExtractIsUnsupportedUnlessReplaced)
{
    NoExtract reader;
    const unsigned indexes[] = {0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, reader.Extract(indexes, 1, L"/tmp"));
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("assert at:"));
}

TEST(KivErrors, NamesForCodes)
{
    EXPECT_STREQ("KIV_ERR_CRC", Kiv_ErrorName(KIV_ERR_CRC));
    // The plain number ties the name to the value 512, so renumbering the codes would fail here. A
    // code without a name, such as 1000, gets the catch-all text.
    EXPECT_STREQ("KIV_ERR_UNSUPPORTED", Kiv_ErrorName(512));
    EXPECT_STREQ("KIV_ERR_UNKNOWN", Kiv_ErrorName(1000));
}

} // namespace
