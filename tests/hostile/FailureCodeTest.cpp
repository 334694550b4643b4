// Every way a reader's Open, selection or extraction can fail, each with the
// code it must leave: a caller (the viewer's "Err:%d", zk8tool's messages)
// always learns why, and never from an earlier failure. One table for the
// ZIP, ZK8, libarchive and folder readers.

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

// Joins the given number of copies of s end to end, so Text("alpha ", 20) is 120 bytes. Zero times
// gives an empty result.
Bytes Text(const std::string& s, int times)
{
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), s.begin(), s.end());
    return b;
}

// The cases address these entries by position: 0 is a.txt, 1 is b.txt, 2 the name that climbs out
// of the folder, 3 the folder. With four entries, index 4 is the first one out of range, so adding
// or reordering entries here means going through the ZIP cases again.
const hostile::ZipLayout& Zip()
{
    // Built on the first call and shared by the cases after that. The layout also keeps the
    // offsets of the records, which the damaging lambdas use to find the bytes they overwrite.
    static const hostile::ZipLayout zip = hostile::WriteZip({
        {"a.txt", Text("alpha ", 20), false},
        {"b.txt", Text("bravo charlie ", 100), true},
        {"../up.txt", Text("up ", 5), false},
        {"dir/", {}, false},
    });
    return zip;
}

// Two entries, so 0 and 1 are valid and the out-of-range case uses 2. The word "charlie" stands
// only in the second entry's data, and the case with the unreadable chunk relies on finding it
// there.
const Bytes& Book()
{
    static const Bytes book =
        hostile::WriteZk8({{L"a.txt", Text("alpha ", 20)}, {L"c.txt", Text("charlie\n", 40)}}, "codes.zk8");
    return book;
}

std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// a.txt, b.txt, ../up.txt, the folder dir/ and ln, a link to a.txt.
const Bytes& Tar()
{
    using archivetest::TarEntry;
    // The lambda runs once, when Tar() is first called, and its result is shared from then on.
    static const Bytes tar = [] {
        // The type flag '5' marks a folder and '2' a symbolic link, whose target is the last
        // argument. The entries get the indices 0 to 4 in this order: the link is 4, and 5 is the
        // first index out of range.
        const std::string s = TarEntry("a.txt", Str(Text("alpha ", 20))) + TarEntry("b.txt", Str(Text("bravo ", 50))) +
                              TarEntry("../up.txt", "up") + TarEntry("dir/", "", '5') + TarEntry("ln", "", '2', "a.txt") +
                              archivetest::TarEnd();
        return Bytes(s.begin(), s.end());
    }();
    return tar;
}

// Hands the change a copy, so the shared archive stays whole for the other cases. The case that
// breaks off cuts the copy 300 bytes after the start of b.txt's name. A tar header takes 512 bytes
// and begins with the name, so a.txt remains complete and the second header is cut short.
Bytes TarWith(const std::function<void(Bytes&)>& change)
{
    Bytes b = Tar();
    change(b);
    return b;
}

// One stored 7z entry, whose data the archive's CRC-32 covers; empty
// without 7z.
Bytes SevenZip()
{
    // "Copy" keeps the text readable in the file, which the CRC-32 case needs in order to find
    // "alpha" and change it.
    return hostile::SevenZip({{"a.txt", Text("alpha ", 20)}}, "Copy");
}

// The pages of the folder case: a.png and c.png, each holding these bytes.
Bytes Page()
{
    // 150 bytes of text and not a picture: the folder cases copy a page's bytes and never decode
    // them.
    return Text("page ", 30);
}

// Used by MakeInput to create the folder and by the cases that reach into it, so both must take
// the name from here.
const char* const kPagesFolder = "codes-pages";

// The offset of the value of the first attribute `id` in the book.
size_t BookAttr(const char* id)
{
    // The value lies 8 bytes after the start of the four-letter id. The offset is measured in the
    // unchanged book, and it holds for BookWith's copy because the changes overwrite bytes without
    // moving any.
    return hostile::Find(Book(), id) + 8;
}

// A memory stream that cannot be sized.
class CUnsizableIO : public CKivMemIO
{
public:
    // Zero reports failure. The rest of the stream works as usual, so a reader can fail here only
    // by heeding this result, and it must then report KIV_ERR_WRITE.
    int SetSize(int) override { return 0; }
};

using Act = std::function<int(IKivExtractor&, const std::string& scratch)>;

// The result of the selection is dropped on purpose. With a bad index the extraction itself must
// then fail and leave the selection's code, so one call checks both steps.
int ExtractToMemory(IKivExtractor& r, int index)
{
    r.SetCurrentFile(index);
    CKivMemIO out;
    return r.ExtractCurrentFileTo(&out);
}

// Makes the commonest act, extraction of one entry to memory. The index is captured by value
// because the lambda is stored in the table and runs long after this call has returned.
Act Memory(int index)
{
    return [index](IKivExtractor& r, const std::string&) { return ExtractToMemory(r, index); };
}

// Widens byte by byte without decoding, which is right for ASCII only. The scratch path and the
// file names passed through here must therefore be plain ASCII.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The order matters: MakeInput uses the value as an index into its list of file names.
enum class Kind
{
    Zip,
    Zk8,
    Archive,
    Folder,
};

// One row of the table: what to open, what to do with it, and the two things to check afterwards.
// The rows are filled in by position, so the order of the fields must match them.
struct CodeCase
{
    // Also becomes the test's name, so it must differ from the other rows even after punctuation
    // and spaces have turned into underscores.
    const char* what;
    Kind kind;
    // The file's bytes (for a folder: the bytes of each of its pages); null:
    // a file or folder that does not exist; empty: a tool that makes it is
    // missing, and the case is skipped.
    std::function<Bytes()> file;
    Act act;                     // null: the case is about Open
    // What Open returns when act is null, otherwise what act returns: 1 for success, 0 for
    // failure. The code below is read from the reader right after that.
    int result;
    int code;
};

// GoogleTest finds this overload through the type's namespace and prints the description in its
// messages. Without it the parameter would appear as a dump of raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.what;
}

// Changes a copy, never the shared archive. Setting the fourth byte of the second central record
// to 9 spoils its signature, so the first record still reads well and the list then breaks off. A
// size of 0x80000000 is 2147483648, one more than a signed 32-bit number can hold.
Bytes ZipWith(const std::function<void(Bytes&)>& change)
{
    Bytes b = Zip().bytes;
    change(b);
    return b;
}

// As with the ZIP, the change works on a copy, and later cases find the shared book untouched.
Bytes BookWith(const std::function<void(Bytes&)>& change)
{
    Bytes b = Book();
    change(b);
    return b;
}

// The rows hold functions and not bytes, so an input is built only when its test runs. A null file
// stands for a missing input and a null act for a case that ends with Open.
const CodeCase kCases[] = {
    // ZIP: opening.
    {"zip: file cannot be opened", Kind::Zip, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    {"zip: three bytes", Kind::Zip, [] { return Bytes{'P', 'K', 3}; }, nullptr, 0, KIV_ERR_NOT_ARCHIVE},
    {"zip: central directory outside the file", Kind::Zip,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().end + hostile::END_DIR_OFFSET, 0x7FFFFF00); }); },
     nullptr, 0, KIV_ERR_READ_CENTRAL_DIR},
    {"zip: central directory breaks off after an entry", Kind::Zip,
     [] { return ZipWith([](Bytes& b) { b[Zip().central[1] + 3] = 9; }); }, nullptr, 0, KIV_ERR_DAMAGED_ARCHIVE},
    // ZIP: selecting and extracting.
    {"zip: index out of range", Kind::Zip, [] { return Zip().bytes; }, Memory(4), 0, KIV_ERR_SELECT_ENTRY},
    {"zip: negative index", Kind::Zip, [] { return Zip().bytes; }, Memory(-1), 0, KIV_ERR_SELECT_ENTRY},
    {"zip: name not found", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zip: wide name not found", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zip: record points at no local header", Kind::Zip,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[1] + hostile::CENTRAL_OFFSET, 1); }); },
     Memory(1), 0, KIV_ERR_READ_LOCAL_HEADER},
    {"zip: entry of 2 GiB or more", Kind::Zip,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[0] + hostile::CENTRAL_SIZE, 0x80000000u); }); },
     Memory(0), 0, KIV_ERR_UNSUPPORTED},
    {"zip: output cannot be sized", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) {
         // The entry itself is sound, so the refused size is the only thing that can fail.
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"zip: unsafe destination name", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         // Entry 2 is "../up.txt". With a null second argument the entry's own name is used below
         // the scratch folder, and it would lead out of it.
         r.SetCurrentFile(2);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_INVALID_DEST_PATH},
    {"zip: extraction to a folder with nothing selected", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         // There are four entries, so selecting 9 fails and leaves nothing to extract. The
         // destination is a usable folder, so the code must name the selection.
         r.SetCurrentFile(9);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zip: destination file cannot be created", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         // codes.zip is the archive the case has just opened, a file and not a folder. Nothing can
         // be created beneath it, whatever rights the user running the test has.
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zip/a.txt").c_str());
     },
     0, KIV_ERR_CREATE_FILE},
    {"zip: folder cannot be created", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string& scratch) {
         // Entry 3 is the folder "dir/", so the reader tries to make a folder here. Its parent is
         // a plain file, which makes that fail too, but with the folder's own code.
         r.SetCurrentFile(3);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zip/dir").c_str());
     },
     0, KIV_ERR_CREATE_FOLDER},
    {"zip: an earlier failure's code does not stay", Kind::Zip,
     [] { return ZipWith([](Bytes& b) { hostile::Put32(b, Zip().central[0] + hostile::CENTRAL_CRC, 1); }); },
     [](IKivExtractor& r, const std::string&) {
         // The stored checksum was overwritten with 1, so this extraction has to fail first and
         // leave KIV_ERR_CRC. Only then does the next call prove that the old code is replaced.
         EXPECT_EQ(0, ExtractToMemory(r, 0));
         EXPECT_EQ(KIV_ERR_CRC, r.GetLastErr());
         return ExtractToMemory(r, 7);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zip: success after a failure leaves no code", Kind::Zip, [] { return Zip().bytes; },
     [](IKivExtractor& r, const std::string&) {
         // Index 7 does not exist and sets a code. The good extraction of b.txt after it must
         // clear that code.
         EXPECT_EQ(0, ExtractToMemory(r, 7));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},

    // ZK8: opening.
    {"zk8: file cannot be opened", Kind::Zk8, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    {"zk8: not a book", Kind::Zk8, [] { return Bytes{'Z', 'K'}; }, nullptr, 0, KIV_ERR_NOT_ARCHIVE},
    // ZK8: selecting and extracting.
    {"zk8: index out of range", Kind::Zk8, [] { return Book(); }, Memory(2), 0, KIV_ERR_SELECT_ENTRY},
    {"zk8: wide name not found", Kind::Zk8, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"zk8: 8-bit names are not supported", Kind::Zk8, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("a.txt"); }, 0, KIV_ERR_UNSUPPORTED},
    {"zk8: entry of 2 GiB or more", Kind::Zk8,
     [] { return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("SIZE"), 0x80000000u); }); }, Memory(0), 0,
     KIV_ERR_UNSUPPORTED},
    {"zk8: data chunk cannot be read", Kind::Zk8,
     [] {
         // Points the first entry at the text of c.txt, a place where no chunk begins.
         return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("POS4"), (unsigned)hostile::Find(b, "charlie")); });
     },
     Memory(0), 0, KIV_ERR_DAMAGED_ARCHIVE},
    {"zk8: output cannot be sized", Kind::Zk8, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) {
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"zk8: unsafe destination name", Kind::Zk8,
     [] {
         // Names in the book take two bytes for each character. The search text therefore contains
         // zero bytes and needs its length of 5 given, or the string would end after the "a".
         return BookWith([](Bytes& b) {
             // "a.txt" becomes "..\xt".
             const size_t at = hostile::Find(b, std::string("a\0.\0t", 5));
             // Characters sit at even offsets: 0 is "a", 2 is ".", 4 is "t". Overwriting 0, 2 and
             // 4 gives "..\" and leaves "xt" behind it. The name keeps its length, so nothing
             // after it moves.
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
    {"zk8: destination file cannot be created", Kind::Zk8, [] { return Book(); },
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.zk8/a.txt").c_str());
     },
     0, KIV_ERR_CREATE_FILE},
    {"zk8: an earlier failure's code does not stay", Kind::Zk8,
     [] { return BookWith([](Bytes& b) { hostile::Put32(b, BookAttr("CRC3"), 1); }); },
     [](IKivExtractor& r, const std::string&) {
         // The first entry's checksum is overwritten, so a real CRC failure comes before the
         // selection that fails.
         EXPECT_EQ(0, ExtractToMemory(r, 0));
         EXPECT_EQ(KIV_ERR_CRC, r.GetLastErr());
         return ExtractToMemory(r, 5);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"zk8: success after a failure leaves no code", Kind::Zk8, [] { return Book(); },
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 5));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},
    // libarchive: opening.
    {"archive: file cannot be opened", Kind::Archive, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    {"archive: not an archive", Kind::Archive, [] { return Text("hello ", 100); }, nullptr, 0, KIV_ERR_NOT_ARCHIVE},
    {"archive: header breaks off after an entry", Kind::Archive,
     [] { return TarWith([](Bytes& b) { b.resize(hostile::Find(b, "b.txt") + 300); }); }, nullptr, 0,
     KIV_ERR_DAMAGED_ARCHIVE},
    // libarchive: selecting and extracting.
    {"archive: index out of range", Kind::Archive, Tar, Memory(5), 0, KIV_ERR_SELECT_ENTRY},
    {"archive: negative index", Kind::Archive, Tar, Memory(-1), 0, KIV_ERR_SELECT_ENTRY},
    {"archive: name not found", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"archive: wide name not found", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.txt"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"archive: a link is not extracted", Kind::Archive, Tar, Memory(4), 0, KIV_ERR_UNSUPPORTED},
    {"archive: a link is not written to a file", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string& scratch) {
         // The destination could be created, so the refusal must come from the entry being a link.
         // The case above checks the same rule for a memory stream.
         r.SetCurrentFile(4);
         return r.ExtractCurrentFileTo(Wide(scratch + "/ln").c_str());
     },
     0, KIV_ERR_UNSUPPORTED},
    {"archive: data fails its CRC-32", Kind::Archive,
     [] {
         Bytes b = SevenZip();
         // Without 7z the bytes are empty and must stay so, since that is how MakeInput learns to
         // skip the case. Otherwise one bit of the data flips: "a" is 0x61 and becomes 0x60. The
         // size stays the same and only the checksum can tell.
         if (!b.empty())
             b[hostile::Find(b, "alpha")] ^= 1;
         return b;
     },
     Memory(0), 0, KIV_ERR_CRC},
    {"archive: output cannot be sized", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string&) {
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"archive: unsafe destination name", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(2);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_INVALID_DEST_PATH},
    {"archive: extraction to a folder with nothing selected", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(9);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), nullptr);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"archive: destination file cannot be created", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string& scratch) {
         // The opened archive is a file called codes.archive, so a path through it cannot be
         // created.
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.archive/a.txt").c_str());
     },
     0, KIV_ERR_CREATE_FILE},
    {"archive: folder cannot be created", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string& scratch) {
         r.SetCurrentFile(3);
         return r.ExtractCurrentFileTo(Wide(scratch + "/codes.archive/dir").c_str());
     },
     0, KIV_ERR_CREATE_FOLDER},
    {"archive: an earlier failure's code does not stay", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string&) {
         // The link serves as the earlier failure because it needs nothing but the tar, whereas a
         // checksum failure would need the 7z tool.
         EXPECT_EQ(0, ExtractToMemory(r, 4));
         EXPECT_EQ(KIV_ERR_UNSUPPORTED, r.GetLastErr());
         return ExtractToMemory(r, 7);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"archive: success after a failure leaves no code", Kind::Archive, Tar,
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 7));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},

    // Folder: opening.
    {"folder: folder cannot be opened", Kind::Folder, nullptr, nullptr, 0, KIV_ERR_OPEN_ARCHIVE},
    // Folder: selecting and extracting.
    {"folder: index out of range", Kind::Folder, Page, Memory(2), 0, KIV_ERR_SELECT_ENTRY},
    {"folder: name not found", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile("nothing.png"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"folder: wide name not found", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string&) { return r.SetCurrentFile(L"nothing.png"); }, 0, KIV_ERR_SELECT_ENTRY},
    {"folder: page gone since the folder was listed", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string& scratch) {
         // The act runs after Open, so the page is already in the reader's list when its file
         // disappears. MakeInput makes the folder afresh for each case, so the loss does not carry
         // over.
         std::filesystem::remove(scratch + "/" + kPagesFolder + "/a.png");
         return ExtractToMemory(r, 0);
     },
     0, KIV_ERR_READ_DATA},
    {"folder: output cannot be sized", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string&) {
         r.SetCurrentFile(0);
         CUnsizableIO out;
         return r.ExtractCurrentFileTo(&out);
     },
     0, KIV_ERR_WRITE},
    {"folder: unsafe destination name", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string& scratch) {
         // The page's own name is harmless here, so the bad name comes in through the second
         // argument, which replaces it.
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileToPath(Wide(scratch).c_str(), L"../up.png");
     },
     0, KIV_ERR_INVALID_DEST_PATH},
    {"folder: destination file cannot be created", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string& scratch) {
         // c.png is a page and not a folder, so no a.png can be created beneath it.
         r.SetCurrentFile(0);
         return r.ExtractCurrentFileTo(Wide(scratch + "/" + kPagesFolder + "/c.png/a.png").c_str());
     },
     0, KIV_ERR_CREATE_FILE},
    {"folder: an earlier failure's code does not stay", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string&) {
         // The earlier failure comes from the output this time, since the page files themselves
         // are good.
         CUnsizableIO unsizable;
         r.SetCurrentFile(0);
         EXPECT_EQ(0, r.ExtractCurrentFileTo(&unsizable));
         EXPECT_EQ(KIV_ERR_WRITE, r.GetLastErr());
         return ExtractToMemory(r, 7);
     },
     0, KIV_ERR_SELECT_ENTRY},
    {"folder: success after a failure leaves no code", Kind::Folder, Page,
     [](IKivExtractor& r, const std::string&) {
         EXPECT_EQ(0, ExtractToMemory(r, 7));
         return ExtractToMemory(r, 1);
     },
     1, KIV_ERR_NONE},
};

// Carries only the parameter. The plain tests further down share its name but not this fixture,
// and the parameterized ones run under the prefix "Readers/".
class FailureCode : public testing::TestWithParam<CodeCase>
{
};

// The file or folder a case opens, made afresh.
std::string MakeInput(const CodeCase& c)
{
    // Indexed by Kind, so the order must be the same. Several cases use these names as a parent
    // path that is really a file.
    const char* const names[] = {"codes.zip", "codes.zk8", "codes.archive", kPagesFolder};
    const std::string name = names[static_cast<int>(c.kind)];
    const std::string& scratch = hostile::ScratchDir();
    // No file function means a path at which nothing was made, so Open has to fail.
    if (!c.file)
        return scratch + "/missing-" + name;
    // Empty bytes lead to an empty path, which the test takes as the sign to skip.
    const Bytes bytes = c.file();
    if (bytes.empty())
        return std::string();
    if (c.kind != Kind::Folder)
        return hostile::WriteFile(name, bytes);
    // Clears what an earlier case left, including a folder with a page removed, so that each case
    // starts with exactly two pages.
    std::filesystem::remove_all(scratch + "/" + name);
    std::filesystem::create_directories(scratch + "/" + name);
    for (const char* page : {"a.png", "c.png"})
        hostile::WriteFile(name + "/" + page, bytes);
    return scratch + "/" + name;
}

// Returns a fresh reader, so no selection or error code carries over from one case to the next.
// The folder reader is made after the switch, which gives the function a return on every path.
std::unique_ptr<IKivExtractor> MakeReader(Kind kind)
{
    switch (kind) {
    case Kind::Zip: return std::make_unique<CKivUnZip>();
    case Kind::Zk8: return std::make_unique<CKivUnBond>();
    case Kind::Archive: return std::make_unique<CKivUnArchive>();
    case Kind::Folder: break;
    }
    return std::make_unique<CKivUnFolder>();
}

TEST_P(FailureCode, SaysWhy)
{
    const CodeCase& c = GetParam();
    // Built before the reader exists, because Open needs the finished file. The file stays in the
    // scratch folder under a name that the destination cases know.
    const std::string path = MakeInput(c);
    if (path.empty())
        GTEST_SKIP() << "7z is not installed (scripts/setup installs it)";
    const std::unique_ptr<IKivExtractor> made = MakeReader(c.kind);
    IKivExtractor& reader = *made;
    hostile::CStderrCapture quiet;
    const int opened = reader.Open(Wide(path).c_str());
    if (!c.act) {
        EXPECT_EQ(c.result, opened);
        EXPECT_EQ(c.code, reader.GetLastErr()) << Kiv_ErrorName(reader.GetLastErr());
        // Only a refused file has a reason to pass on. If Open succeeded against expectation, the
        // check above has already reported it.
        if (opened)
            return;
        // The manager passes the reader's reason on: the viewer never shows
        // "Err:0" for a file a reader refused.
        CKivMan man;
        // A file to which the manager assigns no kind is left out of the comparison. For the
        // others, its code must equal the one the reader gave when used directly.
        if (man.CheckFileFormat(Wide(path).c_str()) != KIV_KIND_UNKNOWN) {
            man.Open(Wide(path).c_str());
            EXPECT_EQ(c.code, man.GetLastError());
        }
        return;
    }
    // Stops here on failure, since an act on a reader that is not open would report misleading
    // results.
    ASSERT_EQ(1, opened);
    // The act must finish before the code is read: the next line checks what its last call left
    // behind.
    EXPECT_EQ(c.result, c.act(reader, hostile::ScratchDir()));
    EXPECT_EQ(c.code, reader.GetLastErr()) << Kiv_ErrorName(reader.GetLastErr());
}

// GoogleTest allows only letters, digits and underscores in these names and wants each one to be
// unique. "zip: three bytes" becomes "zip__three_bytes".
INSTANTIATE_TEST_SUITE_P(Readers, FailureCode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodeCase>& info) {
                             std::string name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can have.
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// One book for each reader, its first entry a.txt (a.png in the folder).
struct SReaderCase
{
    const char* what;
    Kind kind;
    std::string path;
};

// Writes the four inputs anew on each call and returns their paths. The folder is separate from
// the one in the table and holds a single page, so index 0 is a.png.
std::vector<SReaderCase> FourReaders()
{
    const std::string& scratch = hostile::ScratchDir();
    std::filesystem::create_directories(scratch + "/pages");
    hostile::WriteFile("pages/a.png", Text("alpha ", 3));
    return {
        {"zip", Kind::Zip, hostile::WriteFile("codes.zip", Zip().bytes)},
        {"zk8", Kind::Zk8, hostile::WriteFile("codes.zk8", Book())},
        {"libarchive", Kind::Archive, hostile::WriteFile("codes.tar", Tar())},
        {"folder", Kind::Folder, scratch + "/pages"},
    };
}

// Every reader alike: after selecting a name that is not there, nothing is
// selected, and the next extraction fails with the selection's code instead
// of reading the entry selected before.
TEST(FailureCode, MissingNameLeavesNothingSelected)
{
    hostile::CStderrCapture quiet;
    for (const SReaderCase& r : FourReaders()) {
        SCOPED_TRACE(r.what);
        const std::unique_ptr<IKivExtractor> reader = MakeReader(r.kind);
        ASSERT_EQ(1, reader->Open(Wide(r.path).c_str()));
        // Something must be selected first, or a reader that kept its old selection would go
        // unnoticed.
        ASSERT_EQ(1, reader->SetCurrentFile(0));
        // The wide form is used because the ZK8 reader answers 8-bit names with
        // KIV_ERR_UNSUPPORTED, which would hide the code this test is after.
        EXPECT_EQ(0, reader->SetCurrentFile(L"nothing.txt"));
        EXPECT_EQ(KIV_ERR_SELECT_ENTRY, reader->GetLastErr());
        CKivMemIO out;
        EXPECT_EQ(0, reader->ExtractCurrentFileTo(&out));
        EXPECT_EQ(KIV_ERR_SELECT_ENTRY, reader->GetLastErr());
    }
}

// Every reader tells progress alike: the start, the bytes done, the end with
// its code; a cancel on the start ends the entry with KIV_ERR_CANCELED and
// nothing more told, a cancel on progress is told as the end.
TEST(FailureCode, CancelIsToldAlike)
{
    // Writes down the calls in order, so that a missing, extra or misplaced one shows up when the
    // lists are compared.
    struct CRecorder : IKivProgress
    {
        int cancelOn = 0; // 1: on the start, 2: on the first progress call
        std::vector<std::string> events;
        void OnStartFile(SKivFileInfo*, int* cancel) override
        {
            events.push_back("start");
            *cancel = cancelOn == 1;
        }
        void OnProgress(long long, int* cancel) override
        {
            // Folds repeated progress calls into one event, because their number may depend on how
            // a reader splits its data. Looking at the last event requires that the start was told
            // first.
            if (events.back() != "progress")
                events.push_back("progress");
            *cancel = cancelOn == 2;
        }
        void OnCompleteFile(int error) override { events.push_back("complete " + std::to_string(error)); }
    };
    // The number in "complete 23" is the cancel code written out, so it must change along with the
    // constant. In the second row the list ends at the start: no end is told there.
    const struct
    {
        int cancelOn;
        int result;
        int code;
        std::vector<std::string> events;
    } cases[] = {
        {0, 1, KIV_ERR_NONE, {"start", "progress", "complete 0"}},
        {1, 0, KIV_ERR_CANCELED, {"start"}},
        {2, 0, KIV_ERR_CANCELED, {"start", "progress", "complete 23"}},
    };
    hostile::CStderrCapture quiet;
    for (const SReaderCase& r : FourReaders()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.what) + " cancel " + std::to_string(c.cancelOn));
            // A new reader for each pair, so a cancelled run cannot influence the next one.
            const std::unique_ptr<IKivExtractor> reader = MakeReader(r.kind);
            ASSERT_EQ(1, reader->Open(Wide(r.path).c_str()));
            CRecorder progress;
            progress.cancelOn = c.cancelOn;
            // Must come before the extraction. The reader is given a pointer, so the recorder has
            // to stay alive until the extraction is over.
            reader->SetProgress(&progress);
            EXPECT_EQ(c.result, ExtractToMemory(*reader, 0));
            EXPECT_EQ(c.code, reader->GetLastErr());
            EXPECT_EQ(c.events, progress.events);
        }
    }
}

} // namespace
