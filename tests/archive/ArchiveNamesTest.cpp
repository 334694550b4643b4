// Names outside ASCII through every kind libarchive reads for us, under the C
// locale and a UTF-8 one: listed as stored, selected by name, read back as
// the writer was given them. Cases whose writer is missing are skipped.

#include <clocale>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "ArchiveTestKit.h"
#include "KivMan.h"
#include "RemoteArchive.h"

using namespace ziptest;
using namespace archivetest;

namespace {

const char* const kName = "Bild-\xc3\xa4-\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8" "05.png"; // Bild-ä-ページ05.png

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// 313 bytes in folders of their own, each short enough for the file system
// the tools pack from: Bände-ページ…/Épisode-漫画…/Bild-ä-ページ06.png.
const std::string kLongName = "B\xc3\xa4nde-" + Repeat("\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8", 20) +
                              "/\xc3\x89pisode-" + Repeat("\xe6\xbc\xab\xe7\x94\xbb", 15) +
                              "/Bild-\xc3\xa4-\xe3\x83\x9a\xe3\x83\xbc\xe3\x82\xb8" "06.png";

struct NameCase
{
    const char* label;
    const char* tools;   // space separated
    const char* command; // run in the folder holding the page; @ARC@ is the archive
    const char* archive;
    const char* password;
    // Joliet alone cuts a name to 64 characters: it carries only the short one.
    bool longNames = true;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.label;
}

const NameCase kNameCases[] = {
    {"7z", "7z", "7z a -bd @ARC@ . >/dev/null", "a.cb7", nullptr},
    {"7z PPMd not solid", "7z", "7z a -bd -m0=PPMd -ms=off @ARC@ . >/dev/null", "a.7z", nullptr},
    {"cab", "gcab", "gcab -c -z @ARC@ *", "a.cab", nullptr},
    {"iso Rock Ridge and Joliet", "genisoimage", "genisoimage -quiet -R -J -o @ARC@ .", "a.iso", nullptr},
    {"iso Joliet", "genisoimage", "genisoimage -quiet -J -o @ARC@ .", "a.iso", nullptr, false},
    {"iso xorriso", "xorriso", "xorriso -as mkisofs -quiet -R -J -o @ARC@ . 2>/dev/null", "a.iso", nullptr},
    {"tar pax", "bsdtar", "bsdtar --format pax -cf @ARC@ *", "a.cbt", nullptr},
    {"zip bzip2", "7z", "7z a -bd -tzip -mm=BZip2 @ARC@ . >/dev/null", "a.cbz", nullptr},
    {"zip LZMA", "7z", "7z a -bd -tzip -mm=LZMA @ARC@ . >/dev/null", "a.cbz", nullptr},
    {"zip AES", "7z", "7z a -bd -tzip -psecret -mem=AES256 @ARC@ . >/dev/null", "a.cbz", "secret"},
    // 7z writes no zstd ZIP: the entry is framed here around zstd's output.
    {"zip zstd", "zstd", "", "a.cbz", nullptr},
    {"rar5", "", "", "a.cbr", nullptr},
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LocaleScope
{
public:
    explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr))
    {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

class NameTable : public testing::TestWithParam<NameCase>
{
};

TEST_P(NameTable, ReadsTheNameInEveryLocale)
{
    const NameCase& c = GetParam();
    std::istringstream names(c.tools);
    for (std::string tool; names >> tool;)
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

    ScratchDir work;
    const Files files = c.longNames ? Files{{kName, Noise(5000, 7)}, {kLongName, Noise(4000, 8)}}
                                    : Files{{kName, Noise(5000, 7)}};
    std::vector<std::filesystem::path> written;
    for (const auto& f : files)
        written.push_back(work.Write("in/" + f.first, f.second));
    const std::filesystem::path arc = work.path() / c.archive;
    if (std::string(c.label) == "zip zstd") {
        ZArchive zip;
        for (size_t i = 0; i < files.size(); ++i) {
            ZEntry e = Stored(files[i].first, files[i].second);
            e.method = 93;
            e.payload = Capture("zstd -q -c " + Quote(written[i].string()));
            ASSERT_FALSE(e.payload->empty());
            zip.entries.push_back(e);
        }
        work.Write(c.archive, zip.Build());
    } else if (std::string(c.label) == "rar5") {
        work.Write(c.archive, Rar5(files));
    } else {
        const std::string command = Replace(c.command, "@ARC@", Quote(arc.string()));
        ASSERT_EQ(0, Shell("cd " + Quote((work.path() / "in").string()) + " && " + command)) << command;
    }

    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        LocaleScope scope(locale);
        ASSERT_TRUE(scope.ok());
        CKivMan man;
        ASSERT_EQ(1, man.Open(arc.wstring().c_str(), c.password)) << Kiv_ErrorName(man.GetLastError());
        IKivExtractor& reader = *man.GetExtractor();
        CKivFileInfoList* list = reader.GetFileList();
        // The same through a confined reader process, as the tools and the
        // viewer read books.
        CRemoteArchive remote;
        ASSERT_EQ(1, remote.Open(arc.wstring().c_str(), c.password)) << Kiv_ErrorName(remote.GetLastError());
        CKivFileInfoList* names = remote.GetFileList();
        ASSERT_EQ(names->GetCount(), list->GetCount());
        for (const auto& [stored, page] : files) {
            SCOPED_TRACE(stored);
            // Entries are listed with the library's folder separator.
            const std::string name = Replace(stored, "/", "\\");
            const wxString wide = wxString::FromUTF8(name.c_str());
            // The ZIP reader keeps a name's stored bytes as its 8-bit form;
            // the libarchive reader keeps the decoded name as its wide form.
            const bool zip = man.GetKind() == KIV_KIND_ZIP;
            const auto named = [&](const SKivFileInfo* e) {
                return zip ? e->fileName && name == e->fileName
                           : e->fileNameW && std::wstring(wide.wc_str()) == e->fileNameW;
            };
            int found = -1;
            for (int i = 0; i < list->GetCount(); ++i)
                if (!list->GetAt(i)->IsFolder() && named(list->GetAt(i)))
                    found = i;
            ASSERT_GE(found, 0);
            ASSERT_EQ(1, zip ? reader.SetCurrentFile(name.c_str()) : reader.SetCurrentFile(wide.wc_str()));
            CKivMemIO mem;
            ASSERT_EQ(1, reader.ExtractCurrentFileTo(&mem)) << Kiv_ErrorName(reader.GetLastErr());
            EXPECT_TRUE(std::string(mem.GetMemBuf(), static_cast<size_t>(mem.GetSize())) == page);

            EXPECT_TRUE(named(names->GetAt(found)));
            CKivMemIO through;
            ASSERT_EQ(1, remote.GetExtractor()->SetCurrentFile(found));
            ASSERT_EQ(1, remote.GetExtractor()->ExtractCurrentFileTo(&through))
                << Kiv_ErrorName(remote.GetExtractor()->GetLastErr());
            EXPECT_TRUE(std::string(through.GetMemBuf(), static_cast<size_t>(through.GetSize())) == page);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, NameTable, testing::ValuesIn(kNameCases), [](const auto& info) {
    return TestName(info.index, info.param.label);
});

// A non-solid PPMd 7z paged forward, then its last entry alone, against
// 7z's own extraction.
TEST(ArchiveNames, PpmdNotSolidMatchesSevenZip)
{
    if (!HasTool("7z"))
        GTEST_SKIP() << "7z is needed";
    ScratchDir work;
    for (int i = 1; i <= 4; ++i)
        work.Write("in/page" + std::to_string(i) + ".png", i % 2 ? Noise(9000 * i, i) : Text(7000 * i));
    const std::filesystem::path arc = work.path() / "a.7z";
    ASSERT_EQ(0, Shell("cd " + Quote((work.path() / "in").string()) + " && 7z a -bd -m0=PPMd -ms=off " +
                       Quote(arc.string()) + " . >/dev/null"));
    CKivMan man;
    ASSERT_EQ(1, man.Open(arc.wstring().c_str()));
    IKivExtractor& reader = *man.GetExtractor();
    ASSERT_EQ(4, reader.GetFileList()->GetCount());
    for (int i : {0, 1, 2, 3, 3}) {
        const std::string name = Slashes(reader.GetFileList()->GetAt(i)->fileName);
        int error = 0;
        const auto got = ExtractAt(reader, i, &error);
        ASSERT_TRUE(got) << name << " " << Kiv_ErrorName(error);
        EXPECT_TRUE(*got == Capture("7z x -so " + Quote(arc.string()) + " " + Quote(name) + " 2>/dev/null")) << name;
    }
}

// Non-solid PPMd 7z archives in which a page's packed stream has a symbol
// straddling the end of a 32 KB read block: libarchive 3.6.2 misreads it
// ("Failed to decode PPMd" on the second page of the first, "Truncated 7z
// file data" on the last page of the second, with 7z 26.02). Every page, in
// turn, alone and behind, into memory and into files, against 7z's own
// extraction.
TEST(ArchiveNames, PpmdSymbolAcrossReadBlocks)
{
    if (!HasTool("7z"))
        GTEST_SKIP() << "7z is needed";
    for (unsigned seed : {14u, 25u}) {
        SCOPED_TRACE(seed);
        ScratchDir work;
        for (unsigned i = 1; i <= 4; ++i)
            work.Write("in/page" + std::to_string(i) + ".png", Noise(40000 + (seed * 7919 + i * 104729) % 60000, seed * 10 + i));
        const std::filesystem::path arc = work.path() / "a.7z";
        ASSERT_EQ(0, Shell("cd " + Quote((work.path() / "in").string()) + " && 7z a -bd -m0=PPMd -ms=off " +
                           Quote(arc.string()) + " . >/dev/null"));
        const auto sevenZip = [&](const std::string& name) {
            return Capture("7z x -so " + Quote(arc.string()) + " " + Quote(name) + " 2>/dev/null");
        };
        for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 1, 2}}) {
            CKivMan man;
            ASSERT_EQ(1, man.Open(arc.wstring().c_str()));
            IKivExtractor& reader = *man.GetExtractor();
            ASSERT_EQ(4, reader.GetFileList()->GetCount());
            for (int i : order) {
                const std::string name = Slashes(reader.GetFileList()->GetAt(i)->fileName);
                int error = 0;
                const auto got = ExtractAt(reader, i, &error);
                ASSERT_TRUE(got) << name << " " << Kiv_ErrorName(error);
                EXPECT_TRUE(*got == sevenZip(name)) << name;
            }
        }
        // Files, which cannot take back bytes written by a failed try.
        CKivMan man;
        ASSERT_EQ(1, man.Open(arc.wstring().c_str()));
        const std::filesystem::path out = work.path() / "out";
        ASSERT_EQ(1, man.GetExtractor()->ExtractAll(out.wstring().c_str()));
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "page" + std::to_string(i) + ".png";
            EXPECT_TRUE(ReadFile(out / name) == sevenZip(name)) << name;
        }
    }
}

} // namespace
