// Archives written at test time by the real writers, opened through the
// archive manager as the viewer opens them: the kind, the list, and every
// entry's bytes against the source files, read forward and backward. Cases
// whose tool is missing are skipped.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"
#include "KivUnArchive.h"

using namespace ziptest;
using namespace archivetest;
namespace fs = std::filesystem;

namespace {

enum Expect
{
    kSameAsSources,   // every file listed and extracted as it was put in
    kDataUnsupported, // listed, but every entry with content fails with 512
    kOpenUnsupported, // the names are encrypted: opening fails with 512
};

struct PeerCase
{
    const char* label;
    const char* tools;   // space separated
    const char* command; // run in the source folder; @ARC@ is the archive path
    const char* archive; // the archive's file name (the manager looks at it)
    int kind;
    const char* password;
    Expect expect;
};

void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.label;
}

const char* const kInputs = "p1.txt page2.bin page10.txt empty.txt sub/notes.txt";

const PeerCase kPeerCases[] = {
    {"7z copy", "7z", "7z a -bd -mx0 @ARC@ @IN@ >/dev/null", "book.cb7", KIV_KIND_7Z, nullptr, kSameAsSources},
    {"7z LZMA solid", "7z", "7z a -bd -m0=LZMA -ms=on @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, nullptr,
     kSameAsSources},
    {"7z LZMA2 not solid", "7z", "7z a -bd -m0=LZMA2 -ms=off @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, nullptr,
     kSameAsSources},
    {"7z PPMd", "7z", "7z a -bd -m0=PPMd @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, nullptr, kSameAsSources},
    {"7z BZip2", "7z", "7z a -bd -m0=BZip2 @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, nullptr, kSameAsSources},
    {"7z split into parts", "7z", "7z a -bd -v20k @STEM@ @IN@ >/dev/null", "a.7z.001", KIV_KIND_SPLIT, nullptr,
     kSameAsSources},
    {"7z encrypted data", "7z", "7z a -bd -psecret @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, "secret",
     kDataUnsupported},
    {"7z encrypted data without the password", "7z", "7z a -bd -psecret @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z,
     nullptr, kDataUnsupported},
    {"7z encrypted headers", "7z", "7z a -bd -psecret -mhe=on @ARC@ @IN@ >/dev/null", "a.7z", KIV_KIND_7Z, "secret",
     kOpenUnsupported},
    {"tar", "bsdtar", "bsdtar -cf @ARC@ @IN@", "a.tar", KIV_KIND_TAR, nullptr, kSameAsSources},
    {"tar named cbt", "bsdtar", "bsdtar -cf @ARC@ @IN@", "book.cbt", KIV_KIND_TAR, nullptr, kSameAsSources},
    {"tar gzip", "bsdtar", "bsdtar -czf @ARC@ @IN@", "a.tar.gz", KIV_KIND_GZIP, nullptr, kSameAsSources},
    {"tar bzip2", "bsdtar", "bsdtar -cjf @ARC@ @IN@", "a.tar.bz2", KIV_KIND_BZIP2, nullptr, kSameAsSources},
    {"tar xz", "bsdtar", "bsdtar -cJf @ARC@ @IN@", "a.tar.xz", KIV_KIND_XZ, nullptr, kSameAsSources},
    {"tar zstd", "bsdtar zstd", "bsdtar --zstd -cf @ARC@ @IN@", "a.tar.zst", KIV_KIND_ZSTD, nullptr,
     kSameAsSources},
    {"cab stored", "gcab", "gcab -c @ARC@ @IN@", "a.cab", KIV_KIND_CAB, nullptr, kSameAsSources},
    {"cab compressed", "gcab", "gcab -c -z @ARC@ @IN@", "a.cab", KIV_KIND_CAB, nullptr, kSameAsSources},
    {"iso genisoimage", "genisoimage", "genisoimage -quiet -R -J -o @ARC@ .", "a.iso", KIV_KIND_ISO, nullptr,
     kSameAsSources},
    {"iso xorriso", "xorriso", "xorriso -as mkisofs -quiet -R -J -o @ARC@ . 2>/dev/null", "a.iso", KIV_KIND_ISO,
     nullptr, kSameAsSources},
    {"lzh", "lha", "lha aq @ARC@ @IN@", "a.lzh", KIV_KIND_LZH, nullptr, kSameAsSources},
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class PeerTable : public testing::TestWithParam<PeerCase>
{
protected:
    static void SetUpTestSuite()
    {
        src = new ScratchDir();
        src->Write("p1.txt", Text(120000));
        src->Write("page2.bin", Noise(60000, 42));
        src->Write("page10.txt", Text(3000));
        src->Write("empty.txt", "");
        src->Write("sub/notes.txt", Text(700));
    }
    static void TearDownTestSuite()
    {
        delete src;
        src = nullptr;
    }
    static ScratchDir* src;
};

ScratchDir* PeerTable::src = nullptr;

TEST_P(PeerTable, OpensAsTheWriterMadeIt)
{
    const PeerCase& c = GetParam();
    std::istringstream names(c.tools);
    for (std::string tool; names >> tool;)
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

    ScratchDir work;
    const fs::path arc = work.path() / c.archive;
    std::string command = Replace(c.command, "@IN@", kInputs);
    command = Replace(command, "@STEM@", Quote((work.path() / "a.7z").string()));
    command = Replace(command, "@ARC@", Quote(arc.string()));
    ASSERT_EQ(0, Shell("cd " + Quote(src->str()) + " && " + command)) << command;

    CKivMan man;
    const int opened = man.Open(arc.wstring().c_str(), c.password);
    EXPECT_EQ(c.kind, opened ? man.GetKind() : man.CheckFileFormat(arc.wstring().c_str()));
    if (c.expect == kOpenUnsupported) {
        EXPECT_EQ(0, opened);
        EXPECT_EQ(KIV_ERR_UNSUPPORTED, man.GetLastError());
        return;
    }
    ASSERT_EQ(1, opened) << Kiv_ErrorName(man.GetLastError());
    IKivExtractor& reader = *man.GetExtractor();
    CKivFileInfoList* list = reader.GetFileList();

    std::set<std::string> files;
    std::vector<int> order;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (!list->GetAt(i)->IsFolder()) {
            files.insert(Slashes(list->GetAt(i)->fileName));
            order.push_back(i);
        }
    }
    EXPECT_EQ((std::set<std::string>{"empty.txt", "p1.txt", "page10.txt", "page2.bin", "sub/notes.txt"}), files);

    // Forward as a reader pages, then backward, which starts over each time.
    std::vector<int> backward(order.rbegin(), order.rend());
    for (const std::vector<int>* pass : {&order, &backward}) {
        for (int i : *pass) {
            SKivFileInfo* e = list->GetAt(i);
            const std::string name = Slashes(e->fileName);
            const std::string expected = ReadFile(src->path() / name);
            EXPECT_EQ(static_cast<long long>(expected.size()), e->uncompressedSize) << name;
            int error = 0;
            const auto got = ExtractAt(reader, i, &error);
            if (expected.empty()) {
                EXPECT_FALSE(got) << name << ": an empty entry extracts nothing";
                continue;
            }
            if (c.expect == kDataUnsupported) {
                EXPECT_FALSE(got) << name;
                EXPECT_EQ(KIV_ERR_UNSUPPORTED, error) << name << " " << Kiv_ErrorName(error);
                continue;
            }
            ASSERT_TRUE(got) << name << " " << Kiv_ErrorName(error);
            EXPECT_TRUE(*got == expected) << name << ": bytes differ";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, PeerTable, testing::ValuesIn(kPeerCases), [](const auto& info) {
    return TestName(info.index, info.param.label);
});

// The same archive through bsdtar: our bytes are libarchive's bytes, also
// for an entry read after others (solid 7z keeps its position).
TEST(ArchivePeers, SolidSevenZipMatchesBsdtarInAnyOrder)
{
    if (!HasTool("7z") || !HasTool("bsdtar"))
        GTEST_SKIP() << "7z and bsdtar are needed";
    ScratchDir work;
    for (int i = 1; i <= 12; ++i)
        work.Write("in/page" + std::to_string(i) + ".txt", Text(20000 + i * 997));
    const fs::path arc = work.path() / "book.cb7";
    ASSERT_EQ(0, Shell("cd " + Quote((work.path() / "in").string()) + " && 7z a -bd -ms=on " + Quote(arc.string()) +
                       " . >/dev/null"));
    CKivUnArchive reader;
    ASSERT_EQ(1, reader.Open(arc.wstring().c_str()));
    EXPECT_EQ(1, reader.IsSolidArchive());
    const int count = reader.GetFileList()->GetCount();
    ASSERT_EQ(12, count);
    const int order[] = {0, 1, 2, 5, 3, 11, 4, 4, 10, 0, 7};
    for (int i : order) {
        const std::string name = reader.GetFileList()->GetAt(i)->fileName;
        const auto got = ExtractAt(reader, i);
        ASSERT_TRUE(got) << name;
        EXPECT_TRUE(*got == Capture("bsdtar -xOf " + Quote(arc.string()) + " " + Quote(name))) << name;
    }
}

// A stream that counts the archive's bytes read from it.
class CountingSource : public CKivMemIO
{
public:
    int Read(void* buffer, unsigned size) override
    {
        bytesRead += size;
        return CKivMemIO::Read(buffer, size);
    }
    long long bytesRead = 0;
};

// A destination that is not a plain memory stream, as the reader process's
// stream that sends the bytes on is not.
class SendingSink : public CKivMemIO
{
};

// Bytes that do not compress, different for each seed.
std::string Noise(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    return out;
}

// Paging as the viewer reads ahead (each page, the next, the previous) goes
// through a solid archive about once, also when the pages go to a stream
// that sends them on: the pages just read are kept for going back.
TEST(ArchivePeers, SolidSevenZipPagedWithNeighboursIsReadAboutOnce)
{
    if (!HasTool("7z"))
        GTEST_SKIP() << "7z is needed";
    ScratchDir work;
    const int pages = 12;
    for (int i = 1; i <= pages; ++i)
        work.Write("in/page" + std::to_string(100 + i) + ".bin", Noise(40000, unsigned(i)));
    const fs::path arc = work.path() / "book.cb7";
    ASSERT_EQ(0, Shell("cd " + Quote((work.path() / "in").string()) + " && 7z a -bd -ms=on -mx=1 " +
                       Quote(arc.string()) + " . >/dev/null"));
    std::ifstream file(arc, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The reader owns its stream.
    CountingSource& source = *new CountingSource;
    ASSERT_EQ(1, source.SetSize(int(bytes.size())));
    ASSERT_EQ(1, source.Write(bytes.data(), unsigned(bytes.size())));
    source.SetPos(0, 0);
    CKivUnArchive reader;
    ASSERT_EQ(1, reader.OpenStream(&source));
    ASSERT_EQ(pages, reader.GetFileList()->GetCount());
    const long long opened = source.bytesRead;
    for (int i = 0; i < pages; ++i) {
        for (int page : {i, i + 1, i - 1}) {
            if (page < 0 || page >= pages)
                continue;
            const std::string name = reader.GetFileList()->GetAt(page)->fileName;
            SendingSink out;
            reader.SetCurrentFile(page);
            ASSERT_EQ(1, reader.ExtractCurrentFileTo(&out)) << name;
            const int written = std::stoi(name.substr(name.find("page") + 4, 3)) - 100;
            EXPECT_TRUE(std::string(out.GetMemBuf(), size_t(out.GetSize())) == Noise(40000, unsigned(written))) << name;
        }
    }
    EXPECT_LE(source.bytesRead - opened, 2 * source.GetSize());
}

} // namespace
