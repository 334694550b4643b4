/*
 * Writes books with CBondZK8Writer and reads them back with CKivUnBond, so the two have to agree
 * on names, sizes, CRCs and content. One fixture repeats its tests for each of four encryption
 * methods; another extracts plain books below a temporary folder and compares the files found
 * there with the exact list expected. A Recorder collects the errors, completions and cancel
 * checks that the reader reports on the way. Where a user key is needed it has to be set after
 * Open, which drops an earlier one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>

#include <zlib.h>

#include "BondTempDir.h"
#include "BondTestUtil.h"
#include "BondZK8Writer.h"
#include "KivUnBond.h"

using bondtest::Bytes;
using bondtest::TempDir;

namespace {

struct QuietStderr
{
    QuietStderr() { testing::internal::CaptureStderr(); }
    ~QuietStderr() { testing::internal::GetCapturedStderr(); }
};

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. Each draw keeps its low 8 bits.
Bytes Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = (unsigned char)rng();
    return b;
}

// Suits ASCII only: where char is signed, a byte above 0x7F would widen to a wrong character.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Returns the same key each time, so a test can rebuild it and change one byte. The CRC is
// computed once the key bytes are in place.
SBondEncrUserKey MakeKey()
{
    SBondEncrUserKey key;
    Bytes k = Random(1024, 77);
    memcpy(key.key, k.data(), 1024);
    key.CalcCRC32();
    return key;
}

TEST(Zk8Crc, BondRoutineMatchesZlib)
{
    for (unsigned seed = 0; seed < 20; seed++) {
        // Lengths run from 1 to 704. For the single byte of seed 0, half is 0, so the chained call
        // below also covers an empty first part.
        Bytes b = Random(seed * 37 + 1, seed);
        EXPECT_EQ(Crc32(0, b.data(), (unsigned)b.size()), crc32(0, b.data(), (uInt)b.size()));
        unsigned half = (unsigned)b.size() / 2;
        // Feeding the first result in as the start value must give the same CRC as one pass over
        // the whole.
        EXPECT_EQ(Crc32(Crc32(0, b.data(), half), b.data() + half, (unsigned)b.size() - half),
                  crc32(0, b.data(), (uInt)b.size()));
    }
}

// The two names differ where the writer was given a slash: "sub/002.png" is listed as
// "sub\002.png".
struct Page
{
    std::wstring name;
    std::wstring listed;  // as the reader lists it
    Bytes content;
};

class Zk8RoundTrip : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        // The sizes surround the reader's 4096-byte block: one byte less, exactly one block, one
        // byte more, a single byte, and 70001, which is 17 blocks and 369 bytes.
        pages = {{L"001.jpg", L"001.jpg", Random(4096, 1)},
                 {L"sub/002.png", L"sub\\002.png", Random(4097, 2)},
                 {L"\u00e9t\u00e9\\003.bmp", L"\u00e9t\u00e9\\003.bmp", Random(1, 3)},
                 {L"004.gif", L"004.gif", Random(70001, 4)},
                 {L"005.txt", L"005.txt", Random(4095, 5)},
                 {L"006.raw", L"006.raw", Random(10000, 6)}};
        method = (BOND_ENCR_METHOD)GetParam();
        key = MakeKey();
        CBondZK8Writer w;
        for (size_t i = 0; i < pages.size(); i++) {
            // Even indexes go in as files on disk and odd ones from memory, so both writer inputs
            // end up in one book.
            if (i % 2 == 0) {
                std::string src = dir / ("src" + std::to_string(i));
                ASSERT_TRUE(bondtest::WriteFile(src, pages[i].content));
                ASSERT_EQ(w.AddFile(pages[i].name.c_str(), src.c_str()), 1);
            } else {
                ASSERT_EQ(w.AddMemory(pages[i].name.c_str(), pages[i].content.data(),
                                      (unsigned)pages[i].content.size()),
                          1);
            }
        }
        // The key is passed for every method, though only BOND_ENCR_USER_KEY makes OpenBook hand
        // it to the reader.
        ASSERT_EQ(w.SetMethod(method, &key), 1);
        book = dir / "book.zk8";
        ASSERT_EQ(w.Write(book.c_str()), 1) << w.GetErrorText();
    }

    // A failed ASSERT leaves only this helper; the calling test carries on.
    void OpenBook(CKivUnBond& r)
    {
        ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
        ASSERT_EQ(r.GetLastErr(), 0);
        if (method == BOND_ENCR_USER_KEY)
            r.SetUserKey(&key);
    }

    // Works on whichever entry is asked for, with a new output each time, so tests can call it in
    // any order and more than once.
    void ExpectEntry(CKivUnBond& r, size_t i)
    {
        ASSERT_EQ(r.SetCurrentFile((int)i), 1);
        CKivMemIO out;
        ASSERT_EQ(r.ExtractCurrentFileTo(&out), 1) << i;
        ASSERT_EQ(out.GetSize(), (long long)pages[i].content.size());
        EXPECT_EQ(memcmp(out.GetMemBuf(), pages[i].content.data(), pages[i].content.size()), 0) << i;
    }

    TempDir dir;
    std::vector<Page> pages;
    BOND_ENCR_METHOD method;
    SBondEncrUserKey key;
    std::string book;
};

TEST_P(Zk8RoundTrip, ListsAndExtractsInAnyOrder)
{
    CKivUnBond r;
    OpenBook(r);
    CKivFileInfoList* list = r.GetFileList();
    ASSERT_EQ(list->GetCount(), (int)pages.size());
    // Only the user key method counts as encrypted; for 0, 1 and 2 the reader reports 0.
    EXPECT_EQ(r.IsEncrypted(), method == BOND_ENCR_USER_KEY ? 1 : 0);
    for (size_t i = 0; i < pages.size(); i++) {
        SKivFileInfo* e = list->GetAt((int)i);
        EXPECT_STREQ(e->fileNameW, pages[i].listed.c_str());
        EXPECT_EQ(e->uncompressedSize, (long long)pages[i].content.size());
        EXPECT_EQ(e->crc32, (unsigned)crc32(0, pages[i].content.data(), (uInt)pages[i].content.size()));
        EXPECT_EQ(e->encrypted, r.IsEncrypted());
    }
    for (size_t i = 0; i < pages.size(); i++)
        ExpectEntry(r, i);
    std::vector<size_t> order(pages.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    // Going backwards, then shuffled with each entry read twice, shows that an extraction does not
    // depend on what was read before it.
    std::reverse(order.begin(), order.end());
    for (size_t i : order)
        ExpectEntry(r, i);
    // The seed is fixed, but the resulting order may differ between standard libraries, so nothing
    // here relies on a particular one.
    std::shuffle(order.begin(), order.end(), std::mt19937(9));
    for (size_t i : order) {
        ExpectEntry(r, i);
        ExpectEntry(r, i);
    }
}

TEST_P(Zk8RoundTrip, ExtractAllToAFolder)
{
    CKivUnBond r;
    OpenBook(r);
    // This folder does not exist yet; ExtractAll has to create it.
    std::string out = dir / "out";
    // A trailing backslash on the folder adds no second one.
    ASSERT_EQ(r.ExtractAll(Wide(out + "\\").c_str()), 1);
    for (const Page& p : pages) {
        std::string rel;
        for (wchar_t c : p.listed) {
            // Rebuilds the name expected on disk: backslashes become slashes and U+00E9 becomes
            // its two UTF-8 bytes, so "sub\002.png" is looked up as "sub/002.png".
            if (c == L'\\')
                rel += '/';
            else if (c < 0x80)
                rel += (char)c;
            else
                rel += c == 0xE9 ? "\xC3\xA9" : "?";
        }
        EXPECT_EQ(bondtest::ReadFile(out + "/" + rel), p.content) << rel;
    }
}

// The extra byte makes the file one longer than the size stored in it. Open returns 0, but the
// entries it had read remain listed.
TEST_P(Zk8RoundTrip, FileSizeMismatchKeepsTheList)
{
    FILE* f = fopen(book.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputc(0, f);
    fclose(f);
    CKivUnBond r;
    QuietStderr quiet;
    EXPECT_EQ(r.Open(book.c_str()), 0);
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_DAMAGED_ARCHIVE);
    EXPECT_EQ(r.GetFileList()->GetCount(), (int)pages.size());
}

// Every TEST_P above runs once per value, and the number is cast to BOND_ENCR_METHOD in SetUp.
INSTANTIATE_TEST_SUITE_P(Methods, Zk8RoundTrip, testing::Values(0, 1, 2, 256));

TEST(Zk8UserKey, NeededAfterOpen)
{
    TempDir dir;
    SBondEncrUserKey key = MakeKey();
    Bytes content = Random(9000, 8);
    CBondZK8Writer w;
    ASSERT_EQ(w.AddMemory(L"p.jpg", content.data(), (unsigned)content.size()), 1);
    ASSERT_EQ(w.SetMethod(BOND_ENCR_USER_KEY, &key), 1);
    std::string book = dir / "key.zk8";
    ASSERT_EQ(w.Write(book.c_str()), 1);

    CKivUnBond r;
    r.SetUserKey(&key);  // dropped by Open
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    // This one selection serves all three extractions below: neither a failure nor a new key
    // clears it.
    r.SetCurrentFile(0);
    CKivMemIO out;
    {
        QuietStderr quiet;
        EXPECT_EQ(r.ExtractCurrentFileTo(&out), 0);
    }
    // A missing key has its own error, whereas a wrong key is noticed only when the decoded
    // content fails its CRC.
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_BAD_PASSWORD);

    SBondEncrUserKey wrong = MakeKey();
    // Flips a single bit of the key. The modulo keeps the index inside the 1024 key bytes.
    wrong.key[(BOND_ENCR_COUNTER_START + 5) % 1024] ^= 1;
    r.SetUserKey(&wrong);
    {
        QuietStderr quiet;
        EXPECT_EQ(r.ExtractCurrentFileTo(&out), 0);
    }
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_CRC);

    r.SetUserKey(&key);
    // The output that took part in both failed attempts is used again and must end up holding just
    // the right content.
    ASSERT_EQ(r.ExtractCurrentFileTo(&out), 1);
    EXPECT_EQ(memcmp(out.GetMemBuf(), content.data(), content.size()), 0);
}

// ---- extraction to folders ----

struct Recorder : IKivProgress
{
    std::vector<int> errors;
    std::vector<std::wstring> names;
    std::vector<int> completed;
    // checks is raised before the comparison, so it starts at 1 and the default of -1 does not
    // cancel.
    int cancelAfter = -1, checks = 0;
    void OnError(int error, const wchar_t* name, int) override
    {
        errors.push_back(error);
        // A std::wstring must not be built from a null pointer, so a missing name is recorded as
        // text and stays distinct from an empty one.
        names.push_back(name ? name : L"(null)");
    }
    void OnCompleteFile(int error) override { completed.push_back(error); }
    void OnCheckCancel(int* cancel) override
    {
        if (++checks == cancelAfter)
            *cancel = 1;
    }
};

// The book lies next to "out" and not in it, so a file that climbs one level out of the target
// folder turns up in Files() as well.
class Zk8Folders : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        folder = Wide(dir / "out");
    }
    std::string MakeBook(const std::vector<std::pair<std::wstring, Bytes>>& entries)
    {
        CBondZK8Writer w;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        for (auto& e : entries)
            EXPECT_EQ(w.AddMemory(e.first.c_str(), e.second.data(), (unsigned)e.second.size()), 1);
        std::string book = dir / "book.zk8";
        EXPECT_EQ(w.Write(book.c_str()), 1);
        return book;
    }
    // Every file under the temporary folder, relative to it.
    std::vector<std::string> Files()
    {
        std::vector<std::string> all;
        Walk(dir.Path(), "", all);
        // readdir gives no fixed order, and the tests compare against sorted lists.
        std::sort(all.begin(), all.end());
        return all;
    }
    static void Walk(const std::string& base, const std::string& rel, std::vector<std::string>& all)
    {
        std::string path = rel.empty() ? base : base + "/" + rel;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..")
                    continue;
                std::string r = rel.empty() ? n : rel + "/" + n;
                struct stat st;
                // lstat does not follow links, so a symbolic link is listed like a file and not
                // walked into. Folders are not listed themselves, so an empty one leaves no trace.
                if (lstat((base + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    Walk(base, r, all);
                else
                    all.push_back(r);
            }
            closedir(d);
        }
    }
    TempDir dir;
    std::wstring folder;
};

TEST_F(Zk8Folders, HostileNamesStayInside)
{
    Bytes x{'x'};
    std::string book = MakeBook({{L"ok.txt", x},
                                 {L"../up1", x},
                                 {L"..\\up2", x},
                                 {L"a\\..\\..\\up3", x},
                                 {L"a/b/../../../up4", x},
                                 {L"/abs5", x},
                                 {L"\\abs6", x},
                                 {L"C:up7", x},
                                 {L"..", x},
                                 {L"dots..\\refused", x},  // "..\" anywhere is refused
                                 {L"deep/ok2.txt", x}});
    CKivUnBond r;
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    Recorder rec;
    r.SetProgress(&rec);
    {
        QuietStderr quiet;
        ASSERT_EQ(r.ExtractAll(folder.c_str()), 1);
    }
    // Of the 11 entries only the first and the last are acceptable. The 9 refusals are reported
    // one by one, and ExtractAll still returns 1.
    EXPECT_EQ(rec.errors, std::vector<int>(9, KIV_ERR_INVALID_DEST_PATH));
    // The two extracted entries complete with no error, as every reader's do.
    std::vector<int> completed(9, KIV_ERR_INVALID_DEST_PATH);
    // Completions follow the order of the book: success, nine refusals, success.
    completed.insert(completed.begin(), KIV_ERR_NONE);
    completed.push_back(KIV_ERR_NONE);
    EXPECT_EQ(rec.completed, completed);
    EXPECT_EQ(Files(), (std::vector<std::string>{"book.zk8", "out/deep/ok2.txt", "out/ok.txt"}));

    // A name handed in by the caller is held to the same rule.
    r.SetCurrentFile(0);
    {
        QuietStderr quiet;
        EXPECT_EQ(r.ExtractCurrentFileToPath(folder.c_str(), L"..\\given"), 0);
    }
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_INVALID_DEST_PATH);
    EXPECT_EQ(r.ExtractCurrentFileToPath(folder.c_str(), L"given.txt"), 1);
    EXPECT_EQ(bondtest::ReadFile(dir / "out/given.txt"), x);
}

TEST_F(Zk8Folders, EmptyNameIsRefusedNotDereferenced)
{
    // The writer refuses empty names: turn the single unit of "e" into a
    // zero unit, which the reader decodes as an empty name.
    std::string book = MakeBook({{L"e", Bytes{'1'}}, {L"f", Bytes{'2'}}});
    Bytes f = bondtest::ReadFile(book);
    // The attribute's name, its length 2 in little-endian order, and the unit for "e". Searching
    // for all ten bytes keeps the NAME of entry "f" from matching.
    const unsigned char pattern[] = {'N', 'A', 'M', 'E', 2, 0, 0, 0, 'e', 0};
    auto it = std::search(f.begin(), f.end(), pattern, pattern + sizeof(pattern));
    ASSERT_NE(it, f.end());
    // Offset 8 is past the 4-byte name and the 4-byte length. Only the value changes, so the
    // lengths and the file size still hold.
    it[8] = 0;
    ASSERT_TRUE(bondtest::WriteFile(book, f));

    CKivUnBond r;
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    SKivFileInfo* e = r.GetFileList()->GetAt(0);
    ASSERT_NE(e->fileNameW, nullptr);
    EXPECT_STREQ(e->fileNameW, L"");
    Recorder rec;
    r.SetProgress(&rec);
    {
        QuietStderr quiet;
        ASSERT_EQ(r.ExtractAll(folder.c_str()), 1);
    }
    EXPECT_EQ(rec.errors, std::vector<int>{KIV_ERR_INVALID_DEST_PATH});
    EXPECT_EQ(rec.names, std::vector<std::wstring>{L""});
    EXPECT_EQ(Files(), (std::vector<std::string>{"book.zk8", "out/f"}));
    r.SetCurrentFile(0);
    CKivMemIO out;
    // Extraction to memory needs no file name, so the entry refused on disk can still be read this
    // way.
    ASSERT_EQ(r.ExtractCurrentFileTo(&out), 1);
    EXPECT_EQ(out.GetMemBuf()[0], '1');
}

TEST_F(Zk8Folders, CancelAfterTheFirstEntry)
{
    std::string book = MakeBook({{L"1", Bytes{'1'}}, {L"2", Bytes{'2'}}, {L"3", Bytes{'3'}}});
    CKivUnBond r;
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    Recorder rec;
    // The first check comes after the first entry has been written: "1" is on disk, "2" and "3"
    // are not.
    rec.cancelAfter = 1;
    r.SetProgress(&rec);
    EXPECT_EQ(r.ExtractAll(folder.c_str()), 0);
    EXPECT_EQ(r.GetLastErr(), KIV_ERR_CANCELED);
    EXPECT_EQ(Files(), (std::vector<std::string>{"book.zk8", "out/1"}));
}

TEST_F(Zk8Folders, ExtractByIndexes)
{
    std::string book = MakeBook({{L"1", Bytes{'1'}}, {L"2", Bytes{'2'}}, {L"3", Bytes{'3'}}});
    CKivUnBond r;
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    Recorder rec;
    r.SetProgress(&rec);
    // Index 7 is past the 3 entries. It costs one error and the run goes on to index 0; the cancel
    // check is made for it too, hence 3 checks.
    const unsigned indexes[] = {2, 7, 0};
    {
        QuietStderr quiet;
        EXPECT_EQ(r.Extract(indexes, 3, folder.c_str()), 1);
    }
    EXPECT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.checks, 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"book.zk8", "out/1", "out/3"}));
}

TEST_F(Zk8Folders, MissingFoldersAreCreated)
{
    std::string book = MakeBook({{L"a/b/c.txt", Bytes{'c'}}});
    CKivUnBond r;
    ASSERT_EQ(r.Open(Wide(book).c_str()), 1);
    r.SetCurrentFile(0);
    // The target is a full file path, so the entry's own folders "a/b" play no part. Its
    // backslashes act as separators, and both folders have to be created.
    std::wstring target = Wide(dir / "new\\deeper\\c.txt");
    ASSERT_EQ(r.ExtractCurrentFileTo(target.c_str()), 1);
    EXPECT_EQ(bondtest::ReadFile(dir / "new/deeper/c.txt"), Bytes{'c'});
}

}  // namespace
