// The libarchive reader on crafted input: RAR4 and RAR5 files built from the
// header layout, tar files with lying sizes, links and escaping names, and
// the extractor interface's progress, cancel and folder extraction.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"
#include "KivUnArchive.h"

using namespace ziptest;
using namespace archivetest;
namespace fs = std::filesystem;

namespace {

const Files kPages = {{"page1.txt", "first page\n"}, {"dir/page2.txt", Text(5000)}};

// A reader over bytes in memory.
struct MemoryReader
{
    explicit MemoryReader(const std::string& bytes, const char* password = nullptr)
    {
        CKivMemIO* io = new CKivMemIO;
        io->SetSize(static_cast<int>(bytes.size()));
        io->Write(bytes.data(), static_cast<unsigned>(bytes.size()));
        io->SetPos(0, 0);
        if (password)
            reader.SetPassword(password);
        opened = reader.OpenStream(io);
    }
    CKivUnArchive reader;
    int opened;
};

struct RarCase
{
    const char* label;
    std::string (*make)(const Files&);
};

class RarTable : public testing::TestWithParam<RarCase>
{
};

TEST_P(RarTable, ListsAndExtractsStoredEntries)
{
    ScratchDir dir;
    const fs::path path = dir.Write("book.cbr", GetParam().make(kPages));
    CKivMan man;
    ASSERT_EQ(1, man.Open(path.wstring().c_str()));
    EXPECT_EQ(KIV_KIND_RAR, man.GetKind());
    IKivExtractor& reader = *man.GetExtractor();
    ASSERT_EQ(2, reader.GetFileList()->GetCount());
    EXPECT_EQ(1, reader.IsSolidArchive());
    for (int i = 0; i < 2; ++i) {
        SKivFileInfo* e = reader.GetFileList()->GetAt(i);
        EXPECT_EQ(kPages[i].first, Slashes(e->fileName));
        EXPECT_EQ(static_cast<long long>(kPages[i].second.size()), e->uncompressedSize);
    }
    EXPECT_STREQ("dir\\page2.txt", reader.GetFileList()->GetAt(1)->fileName);
    EXPECT_EQ(kPages[1].second, ExtractAt(reader, 1).value_or("failed"));
    EXPECT_EQ(kPages[0].second, ExtractAt(reader, 0).value_or("failed"));
    if (HasTool("bsdtar")) {
        EXPECT_EQ(kPages[1].second, Capture("bsdtar -xOf " + Quote(path.string()) + " dir/page2.txt"));
    }
}

TEST_P(RarTable, DamagedHeaderEndsTheList)
{
    // libarchive checks the header CRCs (it does not check the data CRC of
    // stored entries): a flipped name byte in the second header.
    std::string bytes = GetParam().make(kPages);
    const size_t at = bytes.find("dir/page2");
    ASSERT_NE(std::string::npos, at);
    bytes[at] ^= 0x20;
    MemoryReader m(bytes);
    EXPECT_EQ(0, m.opened);
    EXPECT_NE(KIV_ERR_NONE, m.reader.GetLastErr());
    ASSERT_EQ(1, m.reader.GetFileList()->GetCount());
    EXPECT_EQ(kPages[0].second, ExtractAt(m.reader, 0).value_or("failed"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RarTable, testing::Values(RarCase{"rar4", Rar4}, RarCase{"rar5", Rar5}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ArchiveCrafted, SizeClaimsBeyondTheBoundAreRefusedBeforeSizing)
{
    // 1.5 GiB claimed by a file of a few kilobytes: a decompression bomb.
    MemoryReader bomb(TarHeader("huge.bmp", 1536ULL << 20) + std::string(2048, 'x') + TarEnd());
    // The list breaks off where the data should end, after the entry.
    ASSERT_EQ(1, bomb.reader.GetFileList()->GetCount());
    bomb.reader.SetCurrentFile(0);
    CKivMemIO out;
    EXPECT_EQ(0, bomb.reader.ExtractCurrentFileTo(&out));
    EXPECT_EQ(KIV_ERR_DAMAGED_ARCHIVE, bomb.reader.GetLastErr());
    EXPECT_EQ(0, out.GetCapacity());

    // A claim under the bomb bound but beyond what the archive's bytes can
    // make: the output is sized only for bytes that arrive, and they do not.
    MemoryReader cut(TarHeader("cut.bmp", 900ULL << 20) + std::string(4096, 'y'));
    ASSERT_EQ(1, cut.reader.GetFileList()->GetCount());
    cut.reader.SetCurrentFile(0);
    CKivMemIO partial;
    EXPECT_EQ(0, cut.reader.ExtractCurrentFileTo(&partial));
    EXPECT_EQ(KIV_ERR_DAMAGED_ARCHIVE, cut.reader.GetLastErr());
    EXPECT_LE(partial.GetCapacity(), 1 << 20);
}

TEST(ArchiveCrafted, LinksAndEscapingNamesStayOutOfTheFolder)
{
    const std::string tar = TarEntry("good.txt", "good\n") + TarEntry("../evil.txt", "evil\n") +
                            TarEntry("/abs.txt", "abs\n") + TarEntry("link.txt", "", '2', "/etc/passwd") +
                            TarEntry("sub/", "", '5') + TarEntry("sub/inner.txt", "inner\n") + TarEnd();
    ScratchDir dir;
    const fs::path path = dir.Write("a.tar", tar);
    const fs::path target = dir.path() / "out";
    fs::create_directories(target);

    CKivUnArchive reader;
    ASSERT_EQ(1, reader.Open(path.wstring().c_str()));
    RecordingProgress progress;
    reader.SetProgress(&progress);
    EXPECT_EQ(1, reader.ExtractAll(target.wstring().c_str()));

    EXPECT_EQ("good\n", ReadFile(target / "good.txt"));
    EXPECT_EQ("inner\n", ReadFile(target / "sub" / "inner.txt"));
    EXPECT_TRUE(fs::is_directory(target / "sub"));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "link.txt")));
    EXPECT_EQ(1, progress.Count("error 51 ..\\evil.txt"));
    EXPECT_EQ(1, progress.Count("error 51 \\abs.txt"));
    EXPECT_EQ(1, progress.Count("error 512 link.txt"));

    // In memory a link has no bytes to show either.
    int error = 0;
    EXPECT_FALSE(ExtractAt(reader, 3, &error));
    EXPECT_EQ(KIV_ERR_UNSUPPORTED, error);
}

TEST(ArchiveCrafted, ProgressAndCancel)
{
    const std::string tar =
        TarEntry("a.txt", Text(200000)) + TarEntry("b.txt", Text(1000)) + TarEntry("c.txt", "c") + TarEnd();
    ScratchDir dir;
    const fs::path target = dir.path() / "out";

    {
        MemoryReader m(tar);
        RecordingProgress progress;
        progress.cancelOnCheckCall = 1;
        m.reader.SetProgress(&progress);
        EXPECT_EQ(0, m.reader.ExtractAll(target.wstring().c_str()));
        EXPECT_EQ(KIV_ERR_CANCELED, m.reader.GetLastErr());
        EXPECT_TRUE(fs::exists(target / "a.txt"));
        EXPECT_FALSE(fs::exists(target / "b.txt"));
    }
    {
        MemoryReader m(tar);
        RecordingProgress progress;
        progress.cancelOnProgressCall = 1;
        m.reader.SetProgress(&progress);
        int error = 0;
        EXPECT_FALSE(ExtractAt(m.reader, 0, &error));
        EXPECT_EQ(KIV_ERR_CANCELED, error);
        EXPECT_EQ(1, progress.progressCalls);
        // The reader goes on from there.
        m.reader.SetProgress(nullptr);
        EXPECT_EQ(Text(1000), ExtractAt(m.reader, 1).value_or("failed"));
        EXPECT_EQ(Text(200000), ExtractAt(m.reader, 0).value_or("failed"));
    }
}

TEST(ArchiveCrafted, SelectionAndEmptyEntries)
{
    MemoryReader m(TarEntry("Page.TXT", "page") + TarEntry("empty.txt", "") + TarEnd());
    ASSERT_EQ(1, m.opened);
    EXPECT_EQ(1, m.reader.SetCurrentFile(L"page.txt"));
    CKivMemIO out;
    EXPECT_EQ(1, m.reader.ExtractCurrentFileTo(&out));
    EXPECT_EQ(0, m.reader.SetCurrentFile("missing"));
    EXPECT_EQ(1, m.reader.SetCurrentFile(-1));
    EXPECT_EQ(0, m.reader.ExtractCurrentFileTo(&out));
    int error = -1;
    EXPECT_FALSE(ExtractAt(m.reader, 1, &error));
    EXPECT_EQ(KIV_ERR_NONE, error);
}

TEST(ArchiveCrafted, NotAnArchiveAndCutLists)
{
    MemoryReader junk(std::string(3000, 'j'));
    EXPECT_EQ(0, junk.opened);
    EXPECT_EQ(KIV_ERR_NOT_ARCHIVE, junk.reader.GetLastErr());

    // A tar cut inside its second header keeps the first entry.
    std::string tar = TarEntry("a.txt", "aaa") + TarEntry("b.txt", "bbb");
    tar.resize(512 + 512 + 100);
    MemoryReader cut(tar);
    EXPECT_EQ(1, cut.reader.GetFileList()->GetCount());
    EXPECT_EQ("aaa", ExtractAt(cut.reader, 0).value_or("failed"));
}

TEST(ArchiveCrafted, TarInsideTarIsNotTakenForAZip)
{
    // A tar whose first entry is a ZIP archive: the tar header comes first.
    ScratchDir dir;
    const std::string zip = "PK\x03\x04" + Noise(600, 7);
    const fs::path path = dir.Write("book.cbt", TarEntry("inner.zip", zip) + TarEnd());
    CKivMan man;
    EXPECT_EQ(KIV_KIND_TAR, man.CheckFileFormat(path.wstring().c_str()));
}

} // namespace
