// Archives written at test time by real ZIP writers, each entry compared byte
// for byte with what unzip extracts. Cases whose tool is missing are skipped.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivUnZip.h"
#include "ZipTestKit.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Selects whether the reader's listing is compared with unzip's, whether unzip or 7z supplies the
// expected bytes, and which result codes pass. Whatever the value, an extraction that reports
// success must give the expected bytes, and an entry of size zero must not report success.
enum Expect
{
    kSameAsUnzip,  // every entry listed and extracted as unzip does
    kUnsupported,  // every entry with content fails with 25
    kRefused,      // every entry with content fails: 32 without, 33 or 25 with a password
    kNeverWrong,   // an entry either fails or gives unzip's bytes
    kSameAs7z,     // every entry extracted as 7z does (methods unzip lacks)
    kWrongPassword, // every entry with content fails with 33
    kNeverWrongAs7z, // an entry either gives 7z's bytes or fails, not with 33
};

struct PeerCase
{
    const char* label;
    const char* tools; // space separated
    // Besides @ARC@ it may hold @IN@ for the input names, @T@ for a temporary archive in the work
    // folder and @STUB@ for the fake program put in front of self-extracting archives.
    const char* command; // run in the source folder; @ARC@ is the archive path
    const char* password;
    Expect expect;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of PeerCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os)
{
    *os << c.label;
}

// Must name what SetUpTestSuite creates in the source folder. It goes into the command unquoted so
// that the shell splits it into four arguments; a name with a space would break that.
const char* const kInputs = "text.txt photo.bin empty.txt sub";

// Stores each file under its relative name: [2:] cuts the leading ./ so ./sub/notes.txt becomes
// sub/notes.txt. Folders get no entries. The target is a Python expression: sys.argv[1] takes the
// path a row appends after the macro, while sys.stdout.buffer feeds a pipe, where zipfile cannot
// seek back to fill in sizes and writes data descriptors.
#define PY_WRITE(mode, target)                                                                  \
    "python3 -c \"import zipfile,sys,os\n"                                                      \
    "z=zipfile.ZipFile(" target ",'w'," mode ")\n"                                              \
    "for d,_,fs in sorted(os.walk('.')):\n"                                                     \
    "  for f in sorted(fs): z.write(os.path.join(d,f)[2:])\n"                                   \
    "z.close()\""

// WinZip AES as 7z writes it is AE-2 (no CRC); this makes it AE-1: the
// version in each 0x9901 extra field becomes 1 and the CRC goes in.
#define PY_AE1                                                                                  \
    "python3 -c \"import sys,zlib,struct\n"                                                     \
    "b=bytearray(open(sys.argv[1],'rb').read())\n"                                              \
    "def patch(sig,crcAt,nameAt,lenAt,extraAt):\n"                                              \
    "  i=b.find(sig)\n"                                                                         \
    "  while i>=0:\n"                                                                           \
    "    n,e=struct.unpack_from('<H',b,i+lenAt)[0],struct.unpack_from('<H',b,i+extraAt)[0]\n"    \
    "    name=b[i+nameAt:i+nameAt+n].decode()\n"                                                \
    "    if not name.endswith('/'):\n"                                                          \
    "      struct.pack_into('<I',b,i+crcAt,zlib.crc32(open(name,'rb').read()))\n"               \
    "      j=i+nameAt+n\n"                                                                      \
    "      while j<i+nameAt+n+e:\n"                                                             \
    "        h,z=struct.unpack_from('<HH',b,j)\n"                                               \
    "        if h==0x9901: struct.pack_into('<H',b,j+4,1)\n"                                    \
    "        j+=4+z\n"                                                                          \
    "    i=b.find(sig,i+4)\n"                                                                   \
    "patch(b'PK\\x03\\x04',14,30,26,28)\n"                                                      \
    "patch(b'PK\\x01\\x02',16,46,28,30)\n"                                                      \
    "open(sys.argv[1],'wb').write(b)\""

// A row's position becomes the number in its test name, so inserting a row renames those after it.
// The writer's password is spelled out in the command, so the password field can differ from it on
// purpose.
const PeerCase kPeerCases[] = {
    {"zip stored", "zip", "zip -q -r -0 @ARC@ @IN@", nullptr, kSameAsUnzip},
    {"zip deflate", "zip", "zip -q -r @ARC@ @IN@", nullptr, kSameAsUnzip},
    {"zip deflate best", "zip", "zip -q -r -9 @ARC@ @IN@", nullptr, kSameAsUnzip},
    {"zip ZipCrypto deflate", "zip", "zip -q -r -P secret @ARC@ @IN@", "secret", kSameAsUnzip},
    {"zip ZipCrypto stored", "zip", "zip -q -r -0 -P secret @ARC@ @IN@", "secret", kSameAsUnzip},
    {"zip written to a pipe", "zip", "zip -q -r - @IN@ | cat > @ARC@", nullptr, kSameAsUnzip},
    {"zip written to a pipe encrypted", "zip", "zip -q -r -P secret - @IN@ | cat > @ARC@", "secret", kSameAsUnzip},
    {"zip reading a pipe", "zip", "cat text.txt | zip -q @ARC@ -", nullptr, kSameAsUnzip},
    {"zip forced ZIP64", "zip", "zip -q -r -fz @ARC@ @IN@", nullptr, kNeverWrong},
    {"zip forced ZIP64 deflate only", "zip", "zip -q -fz @ARC@ text.txt", nullptr, kNeverWrong},
    {"python stored", "python3", PY_WRITE("zipfile.ZIP_STORED", "sys.argv[1]") " @ARC@", nullptr, kSameAsUnzip},
    {"python deflate", "python3", PY_WRITE("zipfile.ZIP_DEFLATED", "sys.argv[1]") " @ARC@", nullptr, kSameAsUnzip},
    {"python deflate to a stream", "python3", PY_WRITE("zipfile.ZIP_DEFLATED", "sys.stdout.buffer") " | cat > @ARC@",
     nullptr, kSameAsUnzip},
    {"python bzip2", "python3 7z", PY_WRITE("zipfile.ZIP_BZIP2", "sys.argv[1]") " @ARC@", nullptr, kSameAs7z},
    {"python lzma", "python3 7z", PY_WRITE("zipfile.ZIP_LZMA", "sys.argv[1]") " @ARC@", nullptr, kSameAs7z},
    {"7z deflate", "7z", "7z a -tzip @ARC@ @IN@ >/dev/null", nullptr, kSameAsUnzip},
    {"7z stored", "7z", "7z a -tzip -mx0 @ARC@ @IN@ >/dev/null", nullptr, kSameAsUnzip},
    {"7z ZipCrypto", "7z", "7z a -tzip -psecret -mem=ZipCrypto @ARC@ @IN@ >/dev/null", "secret", kSameAsUnzip},
    {"7z AES-256 with the password", "7z", "7z a -tzip -psecret -mem=AES256 @ARC@ @IN@ >/dev/null", "secret",
     kSameAs7z},
    {"7z AES-192 with the password", "7z", "7z a -tzip -psecret -mem=AES192 @ARC@ @IN@ >/dev/null", "secret",
     kSameAs7z},
    {"7z AES-128 stored with the password", "7z", "7z a -tzip -mx0 -psecret -mem=AES128 @ARC@ @IN@ >/dev/null",
     "secret", kSameAs7z},
    {"AE-1 AES-256 with the password", "7z python3",
     "7z a -tzip -psecret -mem=AES256 @ARC@ @IN@ >/dev/null && " PY_AE1 " @ARC@", "secret", kSameAs7z},
    {"AE-1 AES-256 with a wrong password", "7z python3",
     "7z a -tzip -psecret -mem=AES256 @ARC@ @IN@ >/dev/null && " PY_AE1 " @ARC@", "wrong", kWrongPassword},
    {"7z AES without a password", "7z", "7z a -tzip -psecret -mem=AES256 @ARC@ @IN@ >/dev/null", nullptr, kRefused},
    {"7z AES with a wrong password", "7z", "7z a -tzip -psecret -mem=AES256 @ARC@ @IN@ >/dev/null", "wrong",
     kWrongPassword},
    {"7z deflate64", "7z", "7z a -tzip -mm=Deflate64 @ARC@ @IN@ >/dev/null", nullptr, kUnsupported},
    {"7z bzip2", "7z", "7z a -tzip -mm=BZip2 @ARC@ @IN@ >/dev/null", nullptr, kSameAs7z},
    {"7z lzma", "7z", "7z a -tzip -mm=LZMA @ARC@ @IN@ >/dev/null", nullptr, kSameAs7z},
    {"7z PPMd", "7z", "7z a -tzip -mm=PPMd @ARC@ @IN@ >/dev/null", nullptr, kSameAs7z},
    {"7z xz", "7z", "7z a -tzip -mm=xz @ARC@ @IN@ >/dev/null", nullptr, kSameAs7z},
    // libarchive fails to decompress bzip2 behind AES: the entry fails, but
    // never for a wrong password.
    {"7z bzip2 AES-256", "7z", "7z a -tzip -mm=BZip2 -psecret -mem=AES256 @ARC@ @IN@ >/dev/null", "secret",
     kNeverWrongAs7z},
    {"bsdtar deflate", "bsdtar", "bsdtar --format zip -cf @ARC@ @IN@", nullptr, kSameAsUnzip},
    {"bsdtar stored", "bsdtar", "bsdtar --format zip --options zip:compression=store -cf @ARC@ @IN@", nullptr,
     kSameAsUnzip},
    {"self-extracting zip", "zip", "zip -q -r @T@ @IN@ && cat @STUB@ @T@ > @ARC@", nullptr, kSameAsUnzip},
    {"self-extracting zip with adjusted offsets", "zip", "zip -q -r @T@ @IN@ && cat @STUB@ @T@ > @ARC@ && zip -q -A @ARC@",
     nullptr, kSameAsUnzip},
    {"self-extracting encrypted zip", "zip", "zip -q -r -P secret @T@ @IN@ && cat @STUB@ @T@ > @ARC@", "secret",
     kSameAsUnzip},
    {"self-extracting encrypted zip with adjusted offsets", "zip",
     "zip -q -r -P secret @T@ @IN@ && cat @STUB@ @T@ > @ARC@ && zip -q -A @ARC@", "secret", kSameAsUnzip},
    {"self-extracting 7z ZipCrypto", "7z",
     "7z a -tzip -psecret -mem=ZipCrypto @T@ @IN@ >/dev/null && cat @STUB@ @T@ > @ARC@", "secret", kSameAsUnzip},
    {"zip encrypted, wrong password", "zip", "zip -q -r -P secret @ARC@ @IN@", "wrong", kRefused},
};

// Resumes the search behind the inserted text, so a replacement that contains the placeholder
// itself is not expanded again. from must not be empty: an empty string is found at each position
// and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Slashes(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

class PeerTable : public testing::TestWithParam<PeerCase>
{
protected:
    static void SetUpTestSuite()
    {
        src = new ScratchDir();
        src->Write("text.txt", Text(120000));
        src->Write("photo.bin", Noise(60000, 42));
        src->Write("empty.txt", "");
        src->Write("sub/notes.txt", Text(3000));
        src->Write("sub/dir/small.dat", "small\n");
        // Placed next to the source folder, not inside, because the Python writer archives
        // whatever it finds there. That also puts it out of reach of ScratchDir's destructor, so
        // TearDownTestSuite removes it by name.
        stub = src->path().parent_path() / (src->path().filename().string() + ".stub");
        // Noise contains no P, so the 9002 stub bytes hold no ZIP signature that could be mistaken
        // for the start of the archive. The temporary stream closes at the end of the statement,
        // before a test reads the file.
        std::ofstream(stub, std::ios::binary) << "MZ" + Noise(9000, 43);
    }
    static void TearDownTestSuite()
    {
        fs::remove(stub);
        delete src;
        src = nullptr;
    }

    static ScratchDir* src;
    static fs::path stub;
};

ScratchDir* PeerTable::src = nullptr;
fs::path PeerTable::stub;

TEST_P(PeerTable, ExtractsAsUnzipDoes)
{
    const PeerCase& c = GetParam();
    // The tool check comes before anything is created, as GTEST_SKIP returns from the test at
    // once. unzip is added because the listing comes from it even where 7z supplies the bytes.
    std::string tools = c.tools;
    tools += " unzip";
    std::istringstream names(tools);
    for (std::string tool; names >> tool;)
        if (!HasTool(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";

    ScratchDir work;
    const fs::path arc = work.path() / "archive.zip";
    // @IN@ is inserted bare, while the paths are quoted because a temporary path may hold
    // characters the shell would split or expand.
    std::string command = Replace(c.command, "@IN@", kInputs);
    command = Replace(command, "@T@", Quote((work.path() / "t.zip").string()));
    command = Replace(command, "@STUB@", Quote(stub.string()));
    command = Replace(command, "@ARC@", Quote(arc.string()));
    // The cd matters twice: the input names are relative to the source folder, and PY_AE1 opens
    // each plain file by its entry name to compute the CRC. A failure here leaves the test before
    // the reader is allocated.
    ASSERT_EQ(0, Shell("cd " + Quote(src->str()) + " && " + command)) << command;

    const std::string pwOption = c.password ? "-P " + Quote(c.password) + " " : "";
    const std::string listed = Capture("unzip -Z1 " + Quote(arc.string()) + " 2>/dev/null");

    // The archive manager's order: password and code page, then Open.
    IKivExtractor* reader = new CKivUnZip();
    if (c.password)
        reader->SetPassword(c.password);
    reader->SetCodePage(0);
    const int opened = reader->Open(arc.wstring().c_str());
    CKivFileInfoList* list = reader->GetFileList();

    // The names are compared as one joined string, so a missing, extra, renamed or reordered
    // entry, folders included, fails it. Other expectations leave Open unchecked and are judged by
    // what the entries do.
    if (c.expect == kSameAsUnzip || c.expect == kSameAs7z) {
        EXPECT_EQ(1, opened) << Kiv_ErrorName(reader->GetLastErr());
        std::string ours;
        for (int i = 0; i < list->GetCount(); ++i)
            ours += Slashes(list->GetAt(i)->fileName) + "\n";
        EXPECT_EQ(listed, ours);
    }
    int withContent = 0;
    int unsupported = 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        SKivFileInfo* e = list->GetAt(i);
        if (e->IsFolder())
            continue;
        const std::string name = Slashes(e->fileName);
        // 7z takes the password glued to -p, and the shell joins -p'secret' into -psecret; unzip
        // wants it as a separate word after -P.
        const std::string expected =
            c.expect == kSameAs7z || c.expect == kNeverWrongAs7z
                ? Capture("7z x -so " + std::string(c.password ? "-p" + Quote(c.password) + " " : "") +
                          Quote(arc.string()) + " " + Quote(name) + " 2>/dev/null")
                : Capture("unzip -p " + pwOption + Quote(arc.string()) + " " + Quote(name) + " 2>/dev/null");
        reader->SetCurrentFile(i);
        CKivMemIO mem;
        const int ok = reader->ExtractCurrentFileTo(&mem);
        const int err = reader->GetLastErr();
        // Runs for each expectation. For kNeverWrong it is, besides the empty-entry check, the
        // whole test: failing is fine, wrong bytes are not.
        if (ok) {
            EXPECT_EQ(expected, std::string(mem.GetMemBuf(), static_cast<size_t>(mem.GetSize())))
                << name << ": success must mean unzip's bytes";
        }
        // empty.txt arrives here. The continue keeps it out of withContent and away from the
        // switch, where kSameAsUnzip would demand success.
        if (e->uncompressedSize == 0) {
            EXPECT_EQ(0, ok) << name << ": an empty entry extracts nothing";
            continue;
        }
        ++withContent;
        switch (c.expect) {
        case kSameAs7z:
        case kSameAsUnzip:
            EXPECT_EQ(1, ok) << name << " " << Kiv_ErrorName(err);
            break;
        case kUnsupported:
            // A writer stores what does not compress, whatever method was asked for.
            if (e->method == 0 || e->method == 1) {
                EXPECT_EQ(1, ok) << name << " " << Kiv_ErrorName(err);
            } else {
                EXPECT_EQ(0, ok) << name;
                EXPECT_EQ(KIV_ERR_UNSUPPORTED_METHOD, err) << name << " " << Kiv_ErrorName(err);
                // Counted so that an archive in which each entry was merely stored cannot pass as
                // a test of the method.
                ++unsupported;
            }
            break;
        case kRefused:
            EXPECT_EQ(0, ok) << name;
            if (!c.password) {
                EXPECT_EQ(KIV_ERR_PASSWORD_NEEDED, err) << name;
            } else {
                // Traditional encryption checks a password with a single byte, so about one wrong
                // password in 256 gets through. The data then decrypts to garbage and the failure
                // comes from a later stage, hence the inflate and CRC codes next to the
                // bad-password one.
                EXPECT_TRUE(err == KIV_ERR_BAD_PASSWORD || err == KIV_ERR_UNSUPPORTED_METHOD ||
                            err == KIV_ERR_INFLATE || err == KIV_ERR_CRC)
                    << name << " " << Kiv_ErrorName(err);
            }
            break;
        case kWrongPassword:
            EXPECT_EQ(0, ok) << name;
            EXPECT_EQ(KIV_ERR_BAD_PASSWORD, err) << name << " " << Kiv_ErrorName(err);
            break;
        case kNeverWrongAs7z:
            // The password given is the right one, so any error but a complaint about it is
            // accepted.
            EXPECT_NE(KIV_ERR_BAD_PASSWORD, err) << name;
            break;
        case kNeverWrong:
            break;
        }
    }
    // A reader that lists no entries would skip the loop and pass unnoticed. The two kNeverWrong
    // values are exempt because refusing the whole archive is acceptable for them.
    if (c.expect != kNeverWrong && c.expect != kNeverWrongAs7z) {
        EXPECT_GT(withContent, 0) << "the case must exercise some entries";
    }
    if (c.expect == kUnsupported) {
        EXPECT_GT(unsupported, 0) << "the writer used the method asked for";
    }
    // The checks since the allocation are EXPECT macros, which carry on after a failure, so this
    // line is still reached. An ASSERT above it would return early and leave the reader undeleted.
    delete reader;
}

INSTANTIATE_TEST_SUITE_P(Writers, PeerTable, testing::ValuesIn(kPeerCases), [](const auto& info) {
    return TestName(info.index, info.param.label);
});

} // namespace
