// zk8tool extract into a folder where links already stand: out/a.txt a link
// to a file outside, out/sub a link to a folder outside. The link to the file
// is replaced by the entry, the entry under the linked folder is refused, and
// nothing outside changes, neither bytes nor mode nor folder contents.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ArchiveTestKit.h"
#include "ToolTestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(ExtractLinks, NothingOutsideTheFolderChanges)
{
    ziptest::ZArchive zip;
    zip.entries.push_back(ziptest::Stored("a.txt", "inside a"));
    zip.entries.back().externalAttr = (S_IFREG | 0755u) << 16;
    zip.entries.push_back(ziptest::Deflated("sub/x.txt", "inside x"));
    const std::string tar = archivetest::TarEntry("a.txt", "inside a") +
                            archivetest::TarEntry("sub/x.txt", "inside x") + archivetest::TarEnd();
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"book.cbz", zip.Build()},
                                      std::pair<std::string, std::string>{"book.tar", tar}}) {
        SCOPED_TRACE(name);
        Scratch scratch;
        const std::string target = scratch.Write("outside/target.txt", "keep");
        chmod(target.c_str(), 0600);
        scratch.Write(name, bytes);
        fs::create_directories(scratch.Path("out"));
        fs::create_symlink(target, scratch.Path("out/a.txt"));
        fs::create_symlink(scratch.Path("outside"), scratch.Path("out/sub"));

        const ToolResult result = scratch.Tool({"extract", name, "out"});
        EXPECT_EQ(1, result.status) << "sub/x.txt is refused";

        struct stat info;
        ASSERT_EQ(0, stat(target.c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 07777);
        EXPECT_EQ("keep", scratch.Read("outside/target.txt"));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(scratch.Path("outside")), fs::directory_iterator()));
        EXPECT_FALSE(fs::is_symlink(scratch.Path("out/a.txt")));
        EXPECT_EQ("inside a", scratch.Read("out/a.txt"));
    }
}

} // namespace
