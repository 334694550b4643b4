// Folders of pictures as books: natural order, what is left out, pages that
// vanish or change, and opening through the manager.

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"
#include "KivPictureKinds.h"
#include "KivUnFolder.h"

using namespace ziptest;
using namespace archivetest;
namespace fs = std::filesystem;

namespace {

// Collects the 8-bit names in list order, so one comparison in a test checks which entries are
// listed and how they are sorted.
std::vector<std::string> Names(IKivExtractor& reader)
{
    std::vector<std::string> names;
    for (int i = 0; i < reader.GetFileList()->GetCount(); ++i)
        names.push_back(reader.GetFileList()->GetAt(i)->fileName);
    return names;
}

TEST(FolderBook, ListsPicturesInNaturalOrder)
{
    ScratchDir dir;
    // Each file's content is its own name, so the loop below can tell from size and bytes alone
    // that an index leads to the right file. The mixed capitals and numbers test the sorting:
    // Page1 comes before page1b whatever its case, and page10 after page3 because digits compare
    // as a number.
    for (const char* name : {"page10.jpg", "page2.png", "Page1.GIF", "page1b.bmp", "cover.jxr", "page3.TIFF"})
        dir.Write(std::string("book/") + name, name);
    // Left out: hidden files, other files, sub-folders and what is in them.
    for (const char* name : {".hidden.jpg", "notes.txt", "info", "sub/page0.jpg", "jpg"})
        dir.Write(std::string("book/") + name, "x");
    // A directory whose name ends like a picture's must not be listed as a page.
    fs::create_directories(dir.path() / "book" / "folder.jpg");

    CKivMan man;
    ASSERT_EQ(1, man.Open((dir.path() / "book").wstring().c_str()));
    EXPECT_EQ(KIV_KIND_FOLDER, man.GetKind());
    IKivExtractor& reader = *man.GetExtractor();
    EXPECT_EQ((std::vector<std::string>{"cover.jxr", "Page1.GIF", "page1b.bmp", "page2.png", "page3.TIFF",
                                        "page10.jpg"}),
              Names(reader));
    EXPECT_EQ(0, reader.IsEncrypted());
    EXPECT_EQ(0, reader.IsSolidArchive());
    for (int i = 0; i < reader.GetFileList()->GetCount(); ++i) {
        SKivFileInfo* e = reader.GetFileList()->GetAt(i);
        EXPECT_EQ(static_cast<long long>(std::strlen(e->fileName)), e->uncompressedSize);
        EXPECT_EQ(std::string(e->fileName), ExtractAt(reader, i).value_or("failed"));
    }
    EXPECT_EQ(KIV_KIND_FOLDER, man.GetKind());
}

// A page of every kind in the library's table is a page of the folder, in
// capitals too.
TEST(FolderBook, ListsEveryPictureKind)
{
    ScratchDir dir;
    size_t count = 0;
    const SPictureExtension* rows = Kiv_PictureExtensions(count);
    for (size_t i = 0; i < count; ++i) {
        std::string extension;
        // Rows with an odd index are written in capitals, the others as the table has them. The
        // index in the file name keeps each row's file distinct, so the count expected below is
        // exactly the number of rows.
        for (const wchar_t* c = rows[i].extension; *c; ++c)
            extension += static_cast<char>(i % 2 ? std::toupper(*c) : *c);
        dir.Write("book/p" + std::to_string(i) + "." + extension, "x");
    }
    dir.Write("book/notes.txt", "x");
    CKivUnFolder reader;
    ASSERT_EQ(1, reader.Open((dir.path() / "book").wstring().c_str()));
    EXPECT_EQ(static_cast<int>(count), reader.GetFileList()->GetCount());
}

TEST(FolderBook, EmptyFolderOpensWithNoPages)
{
    ScratchDir dir;
    fs::create_directories(dir.path() / "empty");
    CKivUnFolder reader;
    // An existing folder without pictures is a successful open with an empty list; only the
    // missing one below fails, on the same reader.
    EXPECT_EQ(1, reader.Open((dir.path() / "empty").wstring().c_str()));
    EXPECT_EQ(0, reader.GetFileList()->GetCount());
    EXPECT_EQ(0, reader.Open((dir.path() / "missing").wstring().c_str()));
    EXPECT_EQ(KIV_ERR_OPEN_ARCHIVE, reader.GetLastErr());
}

TEST(FolderBook, PagesThatVanishOrChange)
{
    ScratchDir dir;
    dir.Write("b/1.png", "one");
    dir.Write("b/2.png", "two");
    dir.Write("b/3.png", "three");
    CKivUnFolder reader;
    ASSERT_EQ(1, reader.Open((dir.path() / "b").wstring().c_str()));

    // The folder changes after Open has listed it. Indexes keep their meaning: 1 is still 2.png
    // and now fails, while 2 yields the 15 bytes 3.png holds now, not the 5 it had when listed.
    fs::remove(dir.path() / "b" / "2.png");
    dir.Write("b/3.png", "three, and more");
    int error = 0;
    EXPECT_FALSE(ExtractAt(reader, 1, &error));
    EXPECT_EQ(KIV_ERR_READ_DATA, error);
    EXPECT_EQ("three, and more", ExtractAt(reader, 2).value_or("failed"));
    // Page 0 still reads after the failure on page 1, and the error goes back to none.
    EXPECT_EQ("one", ExtractAt(reader, 0, &error).value_or("failed"));
    EXPECT_EQ(KIV_ERR_NONE, error);

    // Unreadable (not for root, who reads everything).
    if (geteuid() != 0) {
        // This page was read successfully just before, so the failure shows that its bytes are
        // fetched again from the file each time.
        fs::permissions(dir.path() / "b" / "1.png", fs::perms::none);
        EXPECT_FALSE(ExtractAt(reader, 0, &error));
        EXPECT_EQ(KIV_ERR_READ_DATA, error);
    }
}

TEST(FolderBook, ExtractAllCopiesThePages)
{
    ScratchDir dir;
    dir.Write("b/a.jpg", "aaa");
    dir.Write("b/b.jpg", "bbb");
    CKivUnFolder reader;
    ASSERT_EQ(1, reader.Open((dir.path() / "b").wstring().c_str()));
    // The target is not created here, so ExtractAll has to make it.
    const fs::path target = dir.path() / "copy";
    EXPECT_EQ(1, reader.ExtractAll(target.wstring().c_str()));
    EXPECT_EQ("aaa", ReadFile(target / "a.jpg"));
    EXPECT_EQ("bbb", ReadFile(target / "b.jpg"));
}

} // namespace
