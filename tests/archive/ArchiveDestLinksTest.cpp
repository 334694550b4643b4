// Extraction into a folder where links already stand: a link where an entry's
// file goes is replaced, not written through, and a link where one of its
// folders goes refuses the entry. Nothing outside the folder changes, through
// the ZIP reader's own road and the shared one the other readers take.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"

using namespace ziptest;
using namespace archivetest;
namespace fs = std::filesystem;

namespace {

struct Book
{
    const char* name;
    std::string (*bytes)();
};

std::string ZipBook()
{
    ZArchive a;
    a.entries.push_back(Stored("a.txt", "inside a"));
    a.entries.push_back(Deflated("sub/x.txt", "inside x"));
    return a.Build();
}

std::string TarBook()
{
    return TarEntry("a.txt", "inside a") + TarEntry("sub/x.txt", "inside x") + TarEnd();
}

const Book kBooks[] = {{"book.cbz", ZipBook}, {"book.tar", TarBook}};

TEST(DestLinks, NothingOutsideTheFolderChanges)
{
    for (const Book& book : kBooks) {
        SCOPED_TRACE(book.name);
        ScratchDir dir;
        const fs::path target = dir.Write("outside/target.txt", "keep");
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        const fs::path arc = dir.Write(book.name, book.bytes());
        fs::create_directories(dir.path() / "out");
        fs::create_symlink(target, dir.path() / "out/a.txt");
        fs::create_symlink(dir.path() / "outside", dir.path() / "out/sub");

        CKivMan man;
        ASSERT_EQ(1, man.Open(arc.wstring().c_str()));
        IKivExtractor& reader = *man.GetExtractor();
        reader.ExtractAll((dir.path() / "out").wstring().c_str());

        EXPECT_EQ("keep", ReadFile(target));
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(target).permissions() & fs::perms::mask);
        EXPECT_FALSE(fs::exists(dir.path() / "outside/x.txt"));
        EXPECT_FALSE(fs::is_symlink(dir.path() / "out/a.txt"));
        EXPECT_EQ("inside a", ReadFile(dir.path() / "out/a.txt"));

        // Named by the caller: the link at the path is replaced as well.
        const fs::path named = dir.path() / "named.txt";
        fs::create_symlink(target, named);
        reader.SetCurrentFile(0);
        EXPECT_EQ(1, reader.ExtractCurrentFileTo(named.wstring().c_str()));
        EXPECT_EQ("keep", ReadFile(target));
        EXPECT_FALSE(fs::is_symlink(named));
        EXPECT_EQ("inside a", ReadFile(named));
    }
}

} // namespace
