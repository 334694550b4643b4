/*
 * Checks the free helper functions for text, time and paths, mostly through tables of input and
 * expected result. Narrow and wide forms often get the same input, since both have to agree. The
 * path tests work on real folders made by TempDir and look at the file system afterwards. Where a
 * helper reports misuse on standard error, the output is captured around the call.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "KivDef.h"
#include "TestTemp.h"

namespace {

TEST(KivText, TrimRightCarriageReturns)
{
    // Only an unbroken run of carriage returns at the very end is removed. "abc\r\n" ends in a
    // newline, so its carriage return stays.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {{"abc\r\r", "abc"}, {"abc\r\n", "abc\r\n"}, {"\r", ""}, {"", ""}, {"a\rb", "a\rb"}};
    for (const Case& c : cases) {
        std::string narrow(c.in);
        // The helper shortens the text in place by moving the terminator. The std::string still
        // has its old length, which is why the comparison goes through c_str().
        Kiv_TrimeRightCRLF(narrow.data());
        EXPECT_STREQ(c.out, narrow.c_str()) << c.in;
        std::wstring wide(narrow.begin(), narrow.end());
        // Refills the wide copy from the raw input; the narrow string has been trimmed by now and
        // would leave nothing to test.
        wide.assign(c.in, c.in + std::strlen(c.in));
        Kiv_TrimeRightCRLF(wide.data());
        EXPECT_EQ(std::wstring(c.out, c.out + std::strlen(c.out)), std::wstring(wide.c_str())) << c.in;
    }
    testing::internal::CaptureStderr();
    Kiv_TrimeRightCRLF(static_cast<char*>(nullptr));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
}

TEST(KivText, TailChar)
{
    EXPECT_EQ(L'c', Kiv_TailChar(L"abc"));
    // 0xE9 is 233, and as a signed 8-bit value 233 - 256 = -23.
    EXPECT_EQ(-23, Kiv_TailChar("caf\xE9")) << "the 8-bit form is signed";
    EXPECT_EQ(0, Kiv_TailChar(""));
    EXPECT_EQ(0, Kiv_TailChar(L""));
}

TEST(KivText, ByteAndWideConversions)
{
    // Both conversions return a new buffer that the caller has to release with free.
    wchar_t* w = Kiv_Ascii2Unicode("\xE9t\xE9", 0);
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ(L"\u00e9t\u00e9", w);
    char* n = Kiv_Unicode2Ascii(w, 0);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("\xE9t\xE9", n);
    std::free(w);
    std::free(n);

    // U+AC00 keeps only its low byte, 0x00, which acts as the terminator and hides "cd".
    n = Kiv_Unicode2Ascii(L"ab\uAC00cd", 0);
    ASSERT_NE(nullptr, n);
    EXPECT_STREQ("ab", n) << "a character whose low byte is 0 ends the copy";
    std::free(n);

    w = Kiv_Ascii2Unicode("", 0);
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ(L"", w);
    std::free(w);

    wchar_t out[4];
    // A result that does not fit is treated differently by the two directions. Widening "toolong"
    // into 4 places is refused with 0, while narrowing "abcdef" keeps three characters plus the
    // terminator and returns 3. The 1 for an empty string counts its terminator.
    EXPECT_EQ(1, _MultiByteToWideChar(0, 0, "", -1, out, 4));
    EXPECT_EQ(0, _MultiByteToWideChar(0, 0, "toolong", -1, out, 4)) << "never writes past the result";
    char small[4];
    EXPECT_EQ(3, _WideCharToMultiByte(0, 0, L"abcdef", -1, small, 4, nullptr, nullptr));
    EXPECT_STREQ("abc", small);
}

TEST(KivText, UShortNames)
{
    // 0xD83D and 0xDE00 form one surrogate pair. The conversion copies unit by unit and does not
    // join them, so four units before the zero give four wide characters.
    unsigned short units[] = {'a', 0xD83D, 0xDE00, 0x00E9, 0};
    EXPECT_EQ(4, Kiv_UShortLen(units));
    wchar_t* w = Kiv_UShort2Wstr(units);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(4u, std::wcslen(w)) << "surrogates stay two characters";
    EXPECT_EQ(0xD83D, static_cast<int>(w[1]));
    EXPECT_EQ(0xE9, static_cast<int>(w[3]));
    std::free(w);
    unsigned short empty[] = {0};
    w = Kiv_UShort2Wstr(empty);
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ(L"", w);
    std::free(w);
}

TEST(KivText, PortableComparisons)
{
    EXPECT_EQ(0, __stricmp("ABC", "abc"));
    // Case folding covers ASCII letters only, so these two bytes stay different; __strlwr below
    // leaves 0xC4 alone for the same reason.
    EXPECT_NE(0, __stricmp("\xC4", "\xE4"));
    EXPECT_LT(__stricmp("ab", "abc"), 0);
    EXPECT_GT(__stricmp("b", "A"), 0);
    // An array and not a pointer to a literal, because __strlwr changes the text in place.
    char text[] = "MiXeD\xC4";
    EXPECT_STREQ("mixed\xC4", __strlwr(text));

    std::string source(600, 'x');
    char dest[512];
    // The size counts the terminator: 512 leaves room for 511 characters, and 4 in the wide call
    // for three.
    _lstrcpynA(dest, source.c_str(), 512);
    EXPECT_EQ(511u, std::strlen(dest));
    wchar_t wdest[4];
    _lstrcpynW(wdest, L"abcdef", 4);
    EXPECT_STREQ(L"abc", wdest);
}

TEST(KivText, NaturalOrder)
{
    // a sorts before b; the byte and the wide forms agree.
    const struct {
        // Runs of digits compare by value: "page2" precedes "page10" because 2 < 10, although '1'
        // sorts before '2' as text. In "x9y" and "x10a" the number decides before the letters are
        // reached. The pair of 20 and 21 digits is beyond 64 bits, so it only passes if long
        // numbers do not overflow.
        const char* a;
        const char* b;
    } before[] = {
        {"page2", "page10"},
        {"page09", "page10"},
        {"page2.png", "page2a.png"},
        {"Page1", "page2"},
        {"a", "a1"},
        {"p007", "p7"},  // same value: the plain comparison decides
        {"x9y", "x10a"},
        {"", "a"},
        {"99999999999999999999", "100000000000000000000"},
    };
    // Each pair is also compared the other way round, so a result that ignores the argument order
    // cannot pass.
    for (const auto& c : before) {
        const std::wstring wa(c.a, c.a + std::strlen(c.a));
        const std::wstring wb(c.b, c.b + std::strlen(c.b));
        EXPECT_LT(Kiv_NaturalCompare(std::string(c.a), std::string(c.b)), 0) << c.a << " " << c.b;
        EXPECT_GT(Kiv_NaturalCompare(std::string(c.b), std::string(c.a)), 0) << c.a << " " << c.b;
        EXPECT_LT(Kiv_NaturalCompare(wa, wb), 0) << c.a << " " << c.b;
        EXPECT_GT(Kiv_NaturalCompare(wb, wa), 0) << c.a << " " << c.b;
    }
    EXPECT_EQ(0, Kiv_NaturalCompare(std::wstring(L"p10"), std::wstring(L"p10")));
}

TEST(KivTime, DosDateTime)
{
    struct Case
    {
        // From the top bit down the fields are year minus 1980, month, day, hour, minute and half
        // the seconds: 41 gives 2021 and 15 gives 30 seconds. An all-zero value has month 0 and
        // day 0; month 0 of 1980 is December 1979, and day 0 of that is 30 November.
        unsigned dos;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1979, 11, 30, 0, 0, 0},
        // 2021-06-15 13:45:30
        {((41u << 25) | (6u << 21) | (15u << 16)) | (13u << 11) | (45u << 5) | 15u, 2021, 6, 15, 13, 45, 30},
        // minutes 63 read as 59
        {((40u << 25) | (1u << 21) | (2u << 16)) | (3u << 11) | (63u << 5), 2020, 1, 2, 3, 59, 0},
    };
    for (const Case& c : cases) {
        const time_t t = Kiv_dosTime2TimeT(c.dos);
        struct tm local;
        // DOS times carry no zone and are taken as local, so the result is split up in local time
        // too.
        ASSERT_NE(nullptr, localtime_r(&t, &local));
        EXPECT_EQ(c.year, local.tm_year + 1900) << c.dos;
        EXPECT_EQ(c.month, local.tm_mon + 1) << c.dos;
        EXPECT_EQ(c.day, local.tm_mday) << c.dos;
        EXPECT_EQ(c.hour, local.tm_hour) << c.dos;
        // Minute 63 is cut to 59. Carrying it over would give 4:03 instead of 3:59.
        EXPECT_EQ(c.minute, local.tm_min) << c.dos;
        EXPECT_EQ(c.second, local.tm_sec) << c.dos;
    }
    FILETIME ft = {0x12345678u, 0x01D00000u};
    EXPECT_EQ(0, Kiv_FileTimeToTimeT(&ft));
}

TEST(KivPath, DestinationChecks)
{
    // The two checks ask different questions, and neither answer implies the other. The first
    // rejects ".." directly followed by a separator, even inside "a..\x". The second looks at
    // whole components: it accepts "a.." but rejects a component that is exactly "..", an empty
    // name, a leading separator and a drive letter.
    struct Case
    {
        const wchar_t* path;
        int valid;
        int safe;
    } cases[] = {
        {L"a\\b.jpg", 1, 1},
        {L"..\\x", 0, 0},
        {L"a/../x", 0, 0},
        {L"a..\\x", 0, 1},
        {L"ends..", 1, 1},
        {L"..", 1, 0},
        {L"a\\..", 1, 0},
        {L"/etc/passwd", 1, 0},
        {L"\\etc\\passwd", 1, 0},
        {L"C:\\x", 1, 0},
        {L"..foo\\bar", 1, 1},
        {L"", 1, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, Kiv_CheckValidDestPath(c.path)) << c.path;
        EXPECT_EQ(c.safe, Kiv_IsSafeEntryName(c.path)) << c.path;
    }
    testing::internal::GetCapturedStderr();
}

TEST(KivPath, AddPathAndEndSlash)
{
    wchar_t out[10];
    // Nine characters and the terminator fill the array completely, so any write by the refused
    // call below would show.
    std::wmemcpy(out, L"untouched", 10);
    testing::internal::CaptureStderr();
    // 3 + 1 + 6 characters and the terminator need 11 places, one too many. With "12345" the sum
    // is exactly 10 and the call succeeds.
    EXPECT_EQ(0, Kiv_AddPath(out, 10, L"abc", L"123456"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_STREQ(L"untouched", out);
    EXPECT_EQ(1, Kiv_AddPath(out, 10, L"abc", L"12345"));
    EXPECT_STREQ(L"abc\\12345", out);
    EXPECT_EQ(1, Kiv_AddPath(out, 10, L"ab\\", L"x"));
    EXPECT_STREQ(L"ab\\x", out);

    // The helper appends in place, so the arrays are larger than their text. Only a backslash
    // counts as an end separator: "a/" still gets one, and so does an empty path.
    wchar_t p[8] = L"a\\";
    Kiv_AddEndSlash(p);
    EXPECT_STREQ(L"a\\", p);
    wchar_t q[8] = L"a/";
    Kiv_AddEndSlash(q);
    EXPECT_STREQ(L"a/\\", q);
    wchar_t e[8] = L"";
    Kiv_AddEndSlash(e);
    EXPECT_STREQ(L"\\", e);
}

TEST(KivPath, FoldersAndFiles)
{
    TempDir dir;
    dir.Write("f.txt", "x");
    EXPECT_EQ(0x20u, GetFileAttributes((dir.path() / "f.txt").wstring().c_str()));
    EXPECT_EQ(0x10u, GetFileAttributes(dir.wstr().c_str()));
    // The value for a missing path has all bits set, the folder bit 0x10 included. Kiv_IsFolder
    // must rule it out before testing the bit, which the check on "none" below confirms.
    EXPECT_EQ(0xFFFFFFFFu, GetFileAttributes((dir.path() / "none").wstring().c_str()));
    EXPECT_EQ(1, Kiv_IsFile((dir.wstr() + L"\\f.txt").c_str()));
    EXPECT_EQ(1, Kiv_IsFolder(dir.wstr().c_str()));
    EXPECT_EQ(0, Kiv_IsFolder((dir.path() / "none").wstring().c_str()));
    EXPECT_EQ(0, Kiv_IsFile((dir.path() / "none").wstring().c_str()));
}

TEST(KivPath, DigPathCreatesNestedFoldersInsideTheTarget)
{
    TempDir dir;
    // Mixed separators, as the readers build them: folder from the caller,
    // entry name with backslashes.
    const std::wstring file = dir.wstr() + L"\\dir\\sub/a.jpg";
    EXPECT_EQ(0, Kiv_DigPath(file.c_str())) << "the last component is a file, not a folder";
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir" / "sub"));
    // A backslash is an ordinary file name character on Linux. An unconverted path would make one
    // folder with backslashes in its name, and this loop looks for such a folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find('\\')) << e.path();

    // The trailing separator marks "y" as a folder, so it is created as well and the result is 1.
    const std::wstring folder = dir.wstr() + L"\\x\\y\\";
    EXPECT_EQ(1, Kiv_DigPath(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "x" / "y"));
}

TEST(KivPath, DigPathWithoutSeparatorAndTooLong)
{
    TempDir dir;
    const auto old = std::filesystem::current_path();
    // "single" is a relative path, so the working directory is moved into the scratch folder
    // first. It belongs to the whole process and is put back at the end for the tests that follow.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(1, Kiv_DigPath(L"single"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "single"));
    std::wstring deep = L"d";
    // The loop stops at 1 + 107 * 3 = 322 characters and the last component makes it 324, a length
    // the helper refuses with a message.
    while (deep.size() < 320)
        deep += L"\\dd";
    deep += L"\\f";
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, Kiv_DigPath(deep.c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    std::filesystem::current_path(old);
}

} // namespace
