// Every way a reader's Open, selection or extraction can fail, each with the
// code it must leave: a caller (the viewer's "Err:%d", zk8tool's messages)
// always learns why, and never from an earlier failure.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostileKit.h"
#include "KivDef.h"
#include "KivIO.h"
#include "KivMan.h"
#include "ArchiveTestKit.h"
#include "KivUnArchive.h"
#include "KivUnBond.h"
#include "KivUnFolder.h"
#include "KivUnZip.h"

using hostile::Bytes;

namespace {

Bytes Text(const std::string& s, int times)
{
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

const hostile::ZipLayout& Zip()
{
    static const hostile::ZipLayout zip = hostile::WriteZip({
        {"a.txt", Text("alpha ", 20), false},
        {"b.txt", Text("bravo charlie ", 100), true},
        {"../up.txt", Text("up ", 5), false},
        {"dir/", {}, false},
    });
    return zip;
}

const Bytes& Book()
{
    static const Bytes book =
        hostile::WriteZk8({{L"a.txt", Text("alpha ", 20)}, {L"c.txt", Text("charlie\n", 40)}}, "codes.zk8");
    return book;
}

// The offset of the value of the first attribute `id` in the book.
size_t BookAttr(const char* id)
{
    return hostile::Find(Book(), id) + 8;
}

// A memory stream that cannot be sized.
class CUnsizableIO : public CKivMemIO
{
public:
    int SetSize(int) override { return 0; }
};

using Act = std::function<int(IKivExtractor&, const std::string& scratch)>;

int ExtractToMemory(IKivExtractor& r, int index)
{
    r.SetCurrentFile(index);
    CKivMemIO out;
    return r.ExtractCurrentFileTo(&out);
}

Act Memory(int index)
{
    return [index](IKivExtractor& r, const std::string&) { return ExtractToMemory(r, index); };
}

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

struct CodeCase
{
    const char* what;
    bool zip;
    std::function<Bytes()> file; // null: a file that does not exist
    Act act;                     // null: the case is about Open
    int result;
    int code;
};

void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.what;
}

Bytes ZipWith(const std::function<void(Bytes&)>& change)
{
    Bytes b = Zip().bytes;
    change(b);
    return b;
}

Bytes BookWith(const std::function<void(Bytes&)>& change)
{
    Bytes b = Book();
    change(b);
    return b;
}

const CodeCase kCases[] = {
    // ZIP: opening.
    {"zip: file cannot be opened", true, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    {"zip: three bytes", true, [] { return Bytes{'P', 'K', 3}; }, nullptr, 0, KIV_ERR_NOT_ARCHIVE},
    {"zip: central directory outside the file", true,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().end + hostile::END_DIR_OFFSET, 0x7FFFFF00); }); },
     nullptr, 0, KIV_ERR_READ_CENTRAL_DIR},
    {"zip: central directory breaks off after an entry", true,
     [] { return ZipWith([](Bytes& b) { b[Zip().central[1] + 3] = 9; }); }, nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    // ZIP: selecting and extracting.
    {"zip: index out of range", true, [] { return Zip().bytes; }, Memory(4), 0, KIV_ERR_SELECT_ENTRY},
    {"zip: negative index", true, [] { return Zip().bytes; }, Memory(-1), 0, KIV_ERR_SELECT_ENTRY},
    {"zip: name not found", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zip: wide name not found", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zip: record points at no local header", true,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[1] + hostile::CENTRAL_OFFSET, 1); }); },
     Memory(1), 0, KIV_ERR_READ_LOCAL_HEADER},
    {"zip: entry of 2 GiB or more", true,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[0] + hostile::CENTRAL_SIZE, 0x80000000u); }); },
     Memory(0), 0, KIV_ERR_UNSUPPORTED},
    {"zip: output cannot be sized", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) {
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"zip: unsafe destination name", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(2);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_INVALID_DEST_PATH},
    {"zip: extraction to a folder with nothing selected", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(9);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zip: destination file cannot be created", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zip/a.txt").c_str());
     },
     0, KIV_ERR_OPEN_DEST_FILE},
    {"zip: folder cannot be created", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(3);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zip/dir").c_str());
     },
     0, KIV_ERR_CREATE_FOLDER},
    {"zip: an earlier failure's code does not stay", true,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[0] + hostile::CENTRAL_CRC, 1); }); },
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 0));
         EXPECT_EQ(KIV_ERR_CRC, r.GetLastErr());
         return ExtractToMemory(r, 7);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zip: success after a failure leaves no code", true, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 7));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},

    // ZK8: opening.
    {"zk8: file cannot be opened", false, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    {"zk8: not a book", false, [] { return Bytes{'Z', 'K'}; }, nullptr, 0, KIV_ERR_NOT_ARCHIVE},
    // ZK8: selecting and extracting.
    {"zk8: index out of range", false, [] { return Book(); }, Memory(2), 0, KIV_ERR_SELECT_ENTRY},
    {"zk8: wide name not found", false, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zk8: 8-bit names are not supported", false, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("a.txt"); }, 0, KIV_ERR_UNSUPPORTED},
    {"zk8: entry of 2 GiB or more", false,
     [] { return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("SIZE"), 0x80000000u); }); }, Memory(0), 0,
     KIV_ERR_UNSUPPORTED},
    {"zk8: data chunk cannot be read", false,
     [] {
         return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("POS4"), (unsigned)hostile::Find(b, "charlie")); });
     },
     Memory(0), 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"zk8: output cannot be sized", false, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) {
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"zk8: unsafe destination name", false,
     [] {
         return BookWith([](Bytes& b) {
             // "a.txt" becomes "..\xt".
             const size_t at = hostile::Find(b, std::string("a\0.\0t", 5));
             b[at] = '.';
             b[at + 2] = '.';
             b[at + 4] = '\\';
         });
     },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_INVALID_DEST_PATH},
    {"zk8: destination file cannot be created", false, [] { return Book(); },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zk8/a.txt").c_str());
     },
     0, KIV_ERR_CREATE_FILE},
    {"zk8: an earlier failure's code does not stay", false,
     [] { return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("CRC3"), 1); }); },
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 0));
         EXPECT_EQ(KIV_ERR_CRC, r.GetLastErr());
         return ExtractToMemory(r, 5);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zk8: success after a failure leaves no code", false, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 5));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},
};

class FailureCode : public testing::TestWithParam<CodeCase>
{
};

TEST_P(FailureCode, SaysWhy)
{
    const CodeCase& c = GetParam();
    const std::string name = c.zip ? "codes.zip" : "codes.zk8";
    const std::string path =
        c.file ? hostile::WriteFile(name, c.file()) : hostile::ScratchDir() + "/missing-" + name;
    CKivUnZip zip;
    CKivUnBond book;
    IKivExtractor& reader = c.zip ? static_cast<IKivExtractor&>(zip) : static_cast<IKivExtractor&>(book);
    hostile::CStderrCapture quiet;
    const int opened = reader.Open(Wide(path).c_str());
    if (!c.act) {
        EXPECT_EQ(c.result, opened);
        EXPECT_EQ(c.code, reader.GetLastErr()) << Kiv_ErrorName(reader.GetLastErr());
        if (opened)
            return;
        // The manager passes the reader's reason on: the viewer never shows
        // "Err:0" for a file a reader refused.
        CKivMan man;
        const int kind = man.CheckFileFormat(Wide(path).c_str());
        if (kind == KIV_KIND_ZIP || kind == KIV_KIND_ZK8) {
            man.Open(Wide(path).c_str());
            EXPECT_EQ(c.code, man.GetLastError());
        }
        return;
    }
    ASSERT_EQ(1, opened);
    EXPECT_EQ(c.result, c.act(reader, hostile::ScratchDir()));
    EXPECT_EQ(c.code, reader.GetLastErr()) << Kiv_ErrorName(reader.GetLastErr());
}

INSTANTIATE_TEST_SUITE_P(Readers, FailureCode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodeCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Every reader alike: after selecting a name that is not there, nothing is
// selected, and the next extraction fails with the selection's code instead
// of reading the entry selected before.
TEST(FailureCode, MissingNameLeavesNothingSelected)
{
    const std::string& scratch = hostile::ScratchDir();
    const Bytes tar = [] {
        const std::string s = archivetest::TarEntry("a.txt", "alpha") + archivetest::TarEnd();
        return Bytes(s.begin(), s.end());
    }();
    std::filesystem::create_directories(scratch + "/pages");
    hostile::WriteFile("pages/a.txt", Text("alpha ", 3));
    const struct
    {
        const char* what;
        std::function<IKivExtractor*()> make;
        std::string path;
    } readers[] = {
        {"zip", [] { return new CKivUnZip; }, hostile::WriteFile("codes.zip", Zip().bytes)},
        {"zk8", [] { return new CKivUnBond; }, hostile::WriteFile("codes.zk8", Book())},
        {"libarchive", [] { return new CKivUnArchive; }, hostile::WriteFile("codes.tar", tar)},
        {"folder", [] { return new CKivUnFolder; }, scratch + "/pages"},
    };
    hostile::CStderrCapture quiet;
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<IKivExtractor> reader(r.make());
        ASSERT_EQ(1, reader->Open(Wide(r.path).c_str()));
        ASSERT_EQ(1, reader->SetCurrentFile(0));
        EXPECT_EQ(0, reader->SetCurrentFile(L"nothing.txt"));
        EXPECT_EQ(KIV_ERR_SELECT_ENTRY, reader->GetLastErr());
        CKivMemIO out;
        EXPECT_EQ(0, reader->ExtractCurrentFileTo(&out));
        EXPECT_EQ(KIV_ERR_SELECT_ENTRY, reader->GetLastErr());
    }
}

} // namespace
