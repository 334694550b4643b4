// Extracting into files and folders: folder entries, batches, the names that
// must never leave the destination folder, and paths too long for the buffers.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivUnZip.h"
#include "ZipTestKit.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Extracts crafted archives into a scratch folder and compares the whole tree found there with the
// expected set of names, so a file too many is noticed as well as one too few. The helper below
// produces that set, with paths relative to the root and a slash after folders. Batch calls are
// also checked through the recorded progress events, because a batch can return success although
// some of its entries were refused. Tests of path lengths use paths built to an exact number of
// characters and look for the diagnostic on stderr.
std::set<std::string> FilesUnder(const fs::path& root)
{
    std::set<std::string> files;
    // The slash keeps an empty folder apart from a file of the same name, which would otherwise
    // give equal strings.
    for (const auto& e : fs::recursive_directory_iterator(root))
        files.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    return files;
}

TEST(UnZipFolder, ExtractAllWritesEveryEntry)
{
    ZArchive a;
    a.entries.push_back(Stored("top.txt", "top"));
    a.entries.push_back(Stored("pics/", ""));
    a.entries.push_back(Deflated("pics/deep/p.txt", Text(9000)));
    a.entries.push_back(Stored("empty.txt", ""));
    a.entries.push_back(Stored("only/folder/", ""));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    zip.SetProgress(&progress);
    ASSERT_EQ(1, zip.ExtractAll(dir.wstr().c_str()));
    EXPECT_EQ(0, progress.Count("error")) << testing::PrintToString(progress.events);
    // One check call for each of the five entries, folders and the empty file included. An empty
    // entry still gives a file of zero bytes here, and pics/deep and only are made as missing
    // parents.
    EXPECT_EQ(5, progress.Count("check"));
    const std::set<std::string> expected = {"top.txt", "pics/", "pics/deep/", "pics/deep/p.txt", "empty.txt",
                                            "only/", "only/folder/"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));
    EXPECT_EQ("top", ReadFile(dir.path() / "top.txt"));
    EXPECT_EQ(Text(9000), ReadFile(dir.path() / "pics/deep/p.txt"));
    EXPECT_EQ("", ReadFile(dir.path() / "empty.txt"));
}

TEST(UnZipFolder, NamesThatWouldLeaveTheFolderAreRefused)
{
    ScratchDir dir;
    const fs::path out = dir.path() / "out";
    // The destination is one level below the scratch folder, so a name that climbs out by one step
    // lands where the final listing of the scratch folder sees it.
    fs::create_directories(out);
    const std::string absolute = (dir.path() / "abs_evil.txt").string();
    // Both kinds of slash, rooted names, drive letters and parent steps in different places. A
    // parent step is refused even where the result would stay inside: sub/.. resolves to the
    // destination folder itself.
    const std::vector<std::string> hostile = {
        "../evil1.txt",  "..\\evil2.txt",      "a/../../evil3.txt", "a\\..\\..\\evil4.txt", absolute,
        "\\evil5.txt",   "C:\\evil6.txt",      "C:evil7.txt",       "..",                   "sub/..",
        "ok/../../evil8.txt", "./../evil9.txt",
    };
    ZArchive a;
    a.entries.push_back(Stored("good.txt", "good"));
    for (const auto& name : hostile)
        a.entries.push_back(Stored(name, "evil"));
    a.entries.push_back(Stored("last.txt", "last"));
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    zip.SetProgress(&progress);
    ASSERT_EQ(1, zip.ExtractAll(out.wstring().c_str())) << "refused entries do not stop the batch";
    // With 12 refused names among 14 entries, 12 errors are reported but 14 check calls made, so a
    // refused entry still counts as handled.
    EXPECT_EQ(static_cast<int>(hostile.size()), progress.Count("error"));
    EXPECT_EQ(static_cast<int>(a.entries.size()), progress.Count("check"));
    const std::set<std::string> expected = {"out/", "out/good.txt", "out/last.txt"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));

    // A caller's own name is held to the same rule.
    zip.SetCurrentFile(0);
    EXPECT_EQ(0, zip.ExtractCurrentFileToPath(out.wstring().c_str(), L"..\\renamed.txt"));
    EXPECT_EQ(0, zip.ExtractCurrentFileToPath(out.wstring().c_str(), L"/tmp/renamed.txt"));
    EXPECT_EQ(1, zip.ExtractCurrentFileToPath(out.wstring().c_str(), L"renamed.txt"));
    EXPECT_EQ("good", ReadFile(out / "renamed.txt"));
    EXPECT_EQ(0, zip.ExtractCurrentFileToPath(L"", nullptr)) << "no folder, no root";
}

TEST(UnZipFolder, FolderSeparatorIsNotDoubled)
{
    ZArchive a;
    a.entries.push_back(Stored("x/y.txt", "y"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);
    // The null name means that the entry's own name is used, so x/y.txt is created below a folder
    // that already ends in a separator.
    ASSERT_EQ(1, zip.ExtractCurrentFileToPath((dir.wstr() + L"\\").c_str(), nullptr));
    EXPECT_EQ("y", ReadFile(dir.path() / "x/y.txt"));
}

TEST(UnZipFolder, FolderEntryMakesAFolderAndNoFile)
{
    ZArchive a;
    a.entries.push_back(Stored("folder/", ""));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);
    // For a folder entry the path given is the folder to make, and the entry's own name is not
    // appended. The missing parent is created too.
    ASSERT_EQ(1, zip.ExtractCurrentFileTo((dir.wstr() + L"/made/here").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "made/here"));
    ASSERT_EQ(1, zip.ExtractCurrentFileTo((dir.wstr() + L"\\second\\").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "second"));
    const std::set<std::string> expected = {"made/", "made/here/", "second/"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));
}

// A folder path of n characters, in components short enough for any file system.
std::wstring PathOfLength(const ScratchDir& dir, size_t n)
{
    std::wstring p = dir.wstr();
    // Adds a separator and up to 100 characters per turn. With 102 characters left, a full part of
    // 100 would leave just one, enough for a separator with no name after it; the part shrinks to
    // 99, leaving 2 for a separator and one letter. A scratch path already at least n long is
    // returned unchanged.
    while (p.size() < n) {
        const size_t left = n - p.size();
        size_t part = left - 1 < 100 ? left - 1 : 100;
        if (left - 1 - part == 1)
            --part; // never leave room for an empty component
        p += L'/';
        p += std::wstring(part, L'd');
    }
    return p;
}

TEST(UnZipFolder, FolderEntryPathMustFitItsBuffer)
{
    ZArchive a;
    a.entries.push_back(Stored("folder/", ""));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);

    // The buffer holds 300 characters with the terminator: 299 + separator + terminator = 301 is
    // too long, while 298 + 1 + 1 = 300 just fits. A path that brings its own separator may
    // therefore have 299.
    const std::wstring tooLong = PathOfLength(dir, 299); // no room for the added separator
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(tooLong.c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_TRUE(FilesUnder(dir.path()).empty());

    const std::wstring fits = PathOfLength(dir, 298);
    EXPECT_EQ(1, zip.ExtractCurrentFileTo(fits.c_str())) << "298 characters and the added separator fit";
    EXPECT_TRUE(fs::is_directory(fs::path(fits)));
    const std::wstring ending = PathOfLength(dir, 297) + L"e\\";
    EXPECT_EQ(1, zip.ExtractCurrentFileTo(ending.c_str())) << "299 characters ending in a separator fit";
    // Drops the final backslash, which the file system library may take for a part of the name and
    // not for a separator.
    EXPECT_TRUE(fs::is_directory(fs::path(ending.substr(0, 298))));
}

TEST(UnZipFolder, DestinationPathMustFitItsBuffer)
{
    ZArchive a;
    a.entries.push_back(Stored("f.txt", "f"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);
    const std::wstring folder = PathOfLength(dir, 250);
    const std::wstring name = std::wstring(349, L'n'); // 250 + 349 + 1 = 600
    // The captured diagnostic shows that the length check refused the path, and not the file
    // system, which could also reject so long a name. Nothing is created, not even the folder.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, zip.ExtractCurrentFileToPath(folder.c_str(), name.c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
    EXPECT_TRUE(FilesUnder(dir.path()).empty());
    EXPECT_EQ(1, zip.ExtractCurrentFileToPath(folder.c_str(), L"short.txt"));
    EXPECT_EQ("f", ReadFile(fs::path(folder) / "short.txt"));
}

TEST(UnZipFolder, DestinationThatCannotBeCreated)
{
    ZArchive a;
    a.entries.push_back(Stored("f.txt", "f"));
    ScratchDir dir;
    const auto blocker = dir.Write("blocker", "a file where a folder should be");
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);
    EXPECT_EQ(0, zip.ExtractCurrentFileTo((blocker.wstring() + L"/f.txt").c_str()));
    EXPECT_EQ(KIV_ERR_CREATE_FILE, zip.GetLastErr());
}

TEST(UnZipFolder, FileOutputStopsAtTheDeclaredSize)
{
    ZArchive a;
    ZEntry e = Deflated("big.txt", Text(200000));
    e.usize = 5000;
    a.entries.push_back(e);
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    zip.SetCurrentFile(0);
    const fs::path target = dir.path() / "big.txt";
    EXPECT_EQ(0, zip.ExtractCurrentFileTo(target.wstring().c_str()));
    EXPECT_EQ(KIV_ERR_DAMAGED_ARCHIVE, zip.GetLastErr());
    // The output may pass the declared size by at most one block of 4096 bytes, far from the
    // 200000 that the data would give. The partial file remains after the failure, since file_size
    // throws for a missing file.
    EXPECT_LE(fs::file_size(target), 5000u + 4096u);
}

TEST(UnZipFolder, ExtractChosenEntries)
{
    ZArchive a;
    a.entries.push_back(Stored("a.txt", "a"));
    a.entries.push_back(Stored("b.txt", "b"));
    a.entries.push_back(Stored("c.txt", "c"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    zip.SetProgress(&progress);
    // Index 7 does not exist. It costs one error event and its check call, but the batch goes on
    // and still returns 1, as it also does for a count of zero.
    const unsigned picks[] = {2, 7, 0};
    EXPECT_EQ(1, zip.Extract(picks, 3, dir.wstr().c_str()));
    const std::set<std::string> expected = {"a.txt", "c.txt"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));
    ASSERT_EQ(1, progress.Count("error"));
    EXPECT_EQ(3, progress.Count("check"));
    EXPECT_EQ(1, zip.Extract(picks, 0, dir.wstr().c_str()));
}

TEST(UnZipFolder, ExtractAllExceptSkipsListedExtensions)
{
    ZArchive a;
    a.entries.push_back(Stored("a.JPG", "a"));
    a.entries.push_back(Stored("b.jpg", "b"));
    a.entries.push_back(Stored("c.txt", "c"));
    a.entries.push_back(Stored("d.Png", "d"));
    a.entries.push_back(Stored("noext", "e"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    RecordingProgress progress;
    zip.SetProgress(&progress);
    // Extensions are separated by semicolons and compared without regard to case in either
    // direction; a name without an extension matches none.
    ASSERT_EQ(1, zip.ExtractAllExcept(dir.wstr().c_str(), ".jpg;.PNG"));
    const std::set<std::string> expected = {"c.txt", "noext"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));
    EXPECT_EQ(2, progress.Count("check")) << "skipped entries cause no progress call";
}

TEST(UnZipFolder, ExtractAllExceptStopsAtTheFirstFailure)
{
    ZArchive a;
    a.entries.push_back(Stored("a.txt", "a"));
    ZEntry locked = Stored("locked.txt", "l");
    locked.password = "pw";
    a.entries.push_back(locked);
    a.entries.push_back(Stored("c.txt", "c"));
    ScratchDir dir;
    CKivUnZip zip;
    ASSERT_EQ(1, OpenBytes(zip, a.Build()));
    // Unlike a batch that meets refused names or a bad index, this call ends with 0 at the first
    // entry that fails. The locked entry leaves no file behind, and c.txt is not reached.
    EXPECT_EQ(0, zip.ExtractAllExcept(dir.wstr().c_str(), ".jpg"));
    EXPECT_EQ(KIV_ERR_PASSWORD_NEEDED, zip.GetLastErr());
    const std::set<std::string> expected = {"a.txt"};
    EXPECT_EQ(expected, FilesUnder(dir.path()));
}

} // namespace
