// Files framed by compressors libarchive decodes only by running an outside
// program (lzop, lrzip, grzip, and lz4 where it lacks the library): with
// fake programs of those names first on PATH, neither the library nor any
// zk8tool command may run one, and each open fails cleanly.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/string.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"
#include "KivUnArchive.h"
#include "ToolTestSupport.h"

namespace {

struct Framing
{
    const char* program;
    std::string head; // what the program's format starts with
    bool peerRuns;    // bsdtar runs the program for it (it has no lz4 fallback here)
};

std::vector<Framing> Framings()
{
    return {
        {"lzop",
         std::string("\x89LZO\x00\r\n\x1a\n\x10\x30\x20\x60\x09\x40\x01\x05\x03\x00\x00\x01\x00\x00\x81\xa4", 25) +
             std::string(16, '\0'),
         true},
        {"lrzip", std::string("LRZI\x00\x06", 6) + std::string(18, '\0'), true},
        {"grzip", std::string("GRZipII\x00\x02\x04:)", 12) + std::string(16, '\0'), true},
        {"lz4", std::string("\x04\x22\x4d\x18\x64\x40\xa7", 7), false},
    };
}

// Fake programs in bin/ that leave ran-NAME behind when run, first on PATH
// for the test's lifetime.
class FakePrograms
{
public:
    explicit FakePrograms(const Scratch& scratch) : scratch_(scratch)
    {
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
        for (const Framing& f : Framings()) {
            const std::string script = scratch.Write(std::string("bin/") + f.program,
                                                     "#!/bin/sh\necho ran > '" + scratch.Path("ran-") + f.program +
                                                         "'\nexit 0\n");
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        setenv("PATH", (scratch.Path("bin") + ":" + saved_).c_str(), 1);
    }
    ~FakePrograms() { setenv("PATH", saved_.c_str(), 1); }

    std::vector<std::string> Ran() const
    {
        std::vector<std::string> ran;
        for (const Framing& f : Framings())
            if (std::filesystem::exists(scratch_.Path("ran-") + f.program))
                ran.push_back(f.program);
        return ran;
    }

private:
    const Scratch& scratch_;
    std::string saved_;
};

// Each framing in front of a tar of one page, under the names a tar book
// goes by.
std::vector<std::string> WriteFramedBooks(const Scratch& scratch)
{
    const std::string tar = archivetest::TarEntry("page01.png", "x") + archivetest::TarEnd();
    std::vector<std::string> books;
    for (const Framing& f : Framings())
        for (const char* extension : {".tar", ".cbt"})
            books.push_back(scratch.Write(std::string(f.program) + extension, f.head + tar));
    return books;
}

TEST(OutsidePrograms, FramingsReachTheProgramsThroughThePeer)
{
    Scratch scratch;
    if (scratch.Shell("command -v bsdtar") != 0)
        GTEST_SKIP() << "bsdtar missing";
    const std::vector<std::string> books = WriteFramedBooks(scratch);
    FakePrograms fakes(scratch);
    for (const Framing& f : Framings())
        if (f.peerRuns)
            scratch.Shell(std::string("bsdtar -tf ") + f.program + ".tar");
    EXPECT_EQ(fakes.Ran(), (std::vector<std::string>{"lzop", "lrzip", "grzip"}));
}

TEST(OutsidePrograms, LibraryRunsNone)
{
    Scratch scratch;
    const std::vector<std::string> books = WriteFramedBooks(scratch);
    FakePrograms fakes(scratch);
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        const wxString path(book);
        CKivMan man;
        EXPECT_FALSE(man.Open(path.wc_str()));
        CKivUnArchive reader;
        EXPECT_FALSE(reader.Open(path.wc_str()));
        EXPECT_NE(reader.GetLastErr(), KIV_ERR_NONE);
    }
    EXPECT_TRUE(fakes.Ran().empty());
}

// Every command on the lzop book, and list on each of the others: the
// commands share one road into the library.
TEST(OutsidePrograms, NoToolCommandRunsOne)
{
    Scratch scratch;
    const std::vector<std::string> books = WriteFramedBooks(scratch);
    FakePrograms fakes(scratch);
    const std::string lzop = scratch.Path("lzop.tar");
    const std::vector<std::vector<std::string>> commands = {
        {"kind", lzop},
        {"info", lzop},
        {"test", lzop},
        {"cat", lzop, "0"},
        {"extract", lzop, scratch.Path("out")},
        {"render", lzop, "0", "--real", "-o", scratch.Path("page.png")},
        {"thumbnail", lzop, scratch.Path("thumb.png")},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ToolResult result = scratch.Tool(command);
        // kind answers "unknown" with success; every reading command fails.
        if (command[0] == "kind") {
            EXPECT_EQ(result.status, 0);
        } else {
            EXPECT_GT(result.status, 0);
        }
    }
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        EXPECT_GT(scratch.Tool({"list", book}).status, 0);
    }
    EXPECT_TRUE(fakes.Ran().empty());
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("page.png")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("thumb.png")));
}

} // namespace
