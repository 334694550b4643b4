// Recognition of archive kinds: files made by the real tools, crafted
// signatures, and the extension and program-file rules.

#include <gtest/gtest.h>

#include "KivIO.h"
#include "KivMan.h"
#include "ManTestSupport.h"

namespace {

// Text that none of the signatures can match.
const char* const kPayload = "The quick brown fox jumps over the lazy dog.\n";

// The command runs inside the test's scratch folder, and `file` is relative to it. The label
// becomes part of the googletest name, so it must be unique and hold only letters, digits and
// underscores.
struct RealCase
{
    const char* label;
    const char* command; // makes `file` from ./payload.txt (and ./folder)
    const char* file;
    int kind;
};

// A compressed tar counts as its outer layer, so `a.tar.xz` is XZ. In the two self-extracting rows
// a program is put before the zip, and `zip -A` then corrects the offsets stored in the archive.
// The file `sfx` has no extension, so its name cannot give the kind away.
const RealCase kRealCases[] = {
    {"zip", "zip -q a.zip payload.txt", "a.zip", KIV_KIND_ZIP},
    {"7z", "7z a -bd a.7z payload.txt", "a.7z", KIV_KIND_7Z},
    {"gzip", "gzip -c payload.txt > a.gz", "a.gz", KIV_KIND_GZIP},
    {"bzip2", "bzip2 -c payload.txt > a.bz2", "a.bz2", KIV_KIND_BZIP2},
    {"tar", "tar cf a.tar payload.txt", "a.tar", KIV_KIND_TAR},
    {"iso", "genisoimage -quiet -o a.iso folder", "a.iso", KIV_KIND_ISO},
    {"split7z", "7z a -bd -v1k s.7z big.txt", "s.7z.001", KIV_KIND_SPLIT},
    {"cab", "gcab -c a.cab payload.txt", "a.cab", KIV_KIND_CAB},
    {"sfxzip", "zip -q inner.zip payload.txt && cat stub.exe inner.zip > sfx.exe && zip -q -A sfx.exe", "sfx.exe",
     KIV_KIND_ZIP},
    {"xz", "xz -c payload.txt > a.xz", "a.xz", KIV_KIND_XZ},
    {"zstd", "zstd -q -c payload.txt > a.zst", "a.zst", KIV_KIND_ZSTD},
    {"tarxz", "tar cJf a.tar.xz payload.txt", "a.tar.xz", KIV_KIND_XZ},
    {"cbt", "tar cf a.cbt payload.txt", "a.cbt", KIV_KIND_TAR},
    {"elfsfx", "zip -q inner.zip payload.txt && cat \"$(command -v unzipsfx)\" inner.zip > sfx && zip -q -A sfx",
     "sfx", KIV_KIND_ZIP},
    // A program holding the local header's bytes in its code, no archive.
    {"elf", "(printf '\\177ELF'; head -c 5000 /dev/zero; printf 'PK\\003\\004'; head -c 5000 /dev/zero) > prog", "prog",
     KIV_KIND_UNKNOWN},
    {"elfplain", "cp \"$(command -v ls)\" prog", "prog", KIV_KIND_UNKNOWN},
};

class RealFileKind : public testing::TestWithParam<RealCase>
{
};

TEST_P(RealFileKind, IsRecognised)
{
    const RealCase& c = GetParam();
    ScratchDir dir;
    dir.Write("payload.txt", kPayload);
    dir.Write("folder/payload.txt", kPayload);
    std::string big;
    // The changing number in front of each copy keeps the text from compressing to almost nothing,
    // so the 7z row with 1 KiB volumes has something to split.
    for (int i = 0; i < 400; ++i)
        big += std::to_string(i * 7919) + kPayload;
    dir.Write("big.txt", big);
    // A program stub: "MZ" and some kilobytes of code-like bytes.
    dir.Write("stub.exe", "MZ" + Filler(6000, '\x90'));
    // A tool that is missing or fails stops the case here, so it is not mistaken for a wrong kind.
    // Run discards the tool's output, which is why the command itself is printed.
    ASSERT_EQ(0, dir.Run(c.command)) << c.command;

    CKivMan man;
    EXPECT_EQ(c.kind, man.CheckFileFormat(dir.WPath(c.file).c_str())) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Tools, RealFileKind, testing::ValuesIn(kRealCases),
                         [](const testing::TestParamInfo<RealCase>& info) { return std::string(info.param.label); });

struct SignatureCase
{
    const char* label;
    std::string head;
    int kind;
};

class CheckSignatureTable : public testing::TestWithParam<SignatureCase>
{
};

TEST_P(CheckSignatureTable, MatchesAtStart)
{
    std::string bytes = GetParam().head;
    // CheckSignature gets a pointer without a length, so each head is padded with zeros to 16
    // bytes. The longest signature here, `nsis`, fills all 16, and `nsisCut` therefore differs
    // from it in the last byte alone.
    bytes.resize(16, '\0');
    EXPECT_EQ(GetParam().kind, CKivMan::CheckSignature(reinterpret_cast<unsigned char*>(&bytes[0])));
}

// Many rows are near misses of another row. For LZH the bytes at 2 to 4 must be `-lh` and the one
// at 6 a dash, while those at 0, 1 and 5 are free: `ab-lhX-` matches and `ab-lh5x` does not. Gzip
// needs 8 as its third byte, and ALZ needs 1 as its fourth.
INSTANTIATE_TEST_SUITE_P(
    Crafted, CheckSignatureTable,
    testing::Values(SignatureCase{"zip", std::string("PK\x03\x04", 4), KIV_KIND_ZIP},
                    SignatureCase{"zipOtherRecord", std::string("PK\x01\x02", 4), KIV_KIND_UNKNOWN},
                    SignatureCase{"alz", std::string("ALZ\x01", 4), KIV_KIND_ALZ},
                    SignatureCase{"alzWrongVersion", std::string("ALZ\x02", 4), KIV_KIND_UNKNOWN},
                    SignatureCase{"lzh", "\x20\x1c-lh5-", KIV_KIND_LZH},
                    SignatureCase{"lzhAnyMethod", "ab-lhX-", KIV_KIND_LZH},
                    SignatureCase{"lzhNoDash", "ab-lh5x", KIV_KIND_UNKNOWN},
                    SignatureCase{"rar", "Rar!\x1a\x07", KIV_KIND_RAR},
                    SignatureCase{"sevenZip", "7z\xBC\xAF\x27\x1C", KIV_KIND_7Z},
                    SignatureCase{"zk8", "ZK80", KIV_KIND_ZK8},
                    SignatureCase{"cab", "MSCF", KIV_KIND_CAB},
                    SignatureCase{"gzip", "\x1F\x8B\x08", KIV_KIND_GZIP},
                    SignatureCase{"gzipOtherMethod", "\x1F\x8B\x07", KIV_KIND_UNKNOWN},
                    SignatureCase{"bzip2", "BZh9", KIV_KIND_BZIP2},
                    SignatureCase{"nsis", "\xEF\xBE\xAD\xDENullsoftInst", KIV_KIND_NSIS},
                    SignatureCase{"nsisCut", "\xEF\xBE\xAD\xDENullsoftIns", KIV_KIND_UNKNOWN},
                    SignatureCase{"program", "MZ", KIV_KIND_UNKNOWN}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.label); });

// The name matters as much as the bytes, since CheckFileFormat also goes by the extension. It may
// contain a folder, which ScratchDir::Write creates.
struct FileCase
{
    const char* label;
    const char* name;
    std::string bytes;
    int kind;
};

// The signature and 40 zeros make 44 bytes, enough to pass the 16-byte minimum but not a complete
// archive.
std::string ZipHead()
{
    return std::string("PK\x03\x04", 4) + Filler(40, '\0');
}

std::string SevenZipHead()
{
    return std::string("7z\xBC\xAF\x27\x1C", 6) + Filler(40, '\0');
}

std::string IsoImage(bool descriptor)
{
    // The image is 32768 + 2048 = 34816 bytes long, so it ends right after the one 2048-byte
    // sector that can hold the descriptor.
    std::string bytes = Filler(0x8000 + 2048, '\0');
    // The literal is in two pieces because `\x01CD001` in one piece would take the following
    // characters as further hex digits of the escape.
    if (descriptor)
        bytes.replace(0x8000, 6, "\x01" "CD001");
    return bytes;
}

// A program with `inner` at `offset`.
std::string Program(size_t offset, const std::string& inner)
{
    // The two bytes of `MZ` count towards the offset: for 3000 there are 2998 filler bytes and
    // `inner` starts at 3000. The offset must be at least 2, because the unsigned subtraction
    // would wrap below that.
    std::string bytes = "MZ" + Filler(offset - 2, '\x90');
    return bytes + inner + Filler(64, '\x90');
}

class FileKindTable : public testing::TestWithParam<FileCase>
{
};

TEST_P(FileKindTable, Kind)
{
    const FileCase& c = GetParam();
    ScratchDir dir;
    dir.Write(c.name, c.bytes);
    CKivMan man;
    EXPECT_EQ(c.kind, man.CheckFileFormat(dir.WPath(c.name).c_str())) << c.label;
}

// The rows also fix which rule wins. A `.001` name beats the 7z signature but not the zip one, and
// an ISO needs both its extension and its descriptor. A shifted zip is found in the file of 1007 +
// 44 + 1000 = 2051 bytes, but not in the one of 100 + 44 = 144. Inside a program a zip at 500000
// is found and one at 614400 is not.
INSTANTIATE_TEST_SUITE_P(
    Crafted, FileKindTable,
    testing::Values(
        FileCase{"alz", "a.alz", "ALZ\x01" + Filler(60), KIV_KIND_ALZ},
        FileCase{"lzh", "a.lzh", "\x22\x5b-lh5-" + Filler(60), KIV_KIND_LZH},
        FileCase{"rar", "a.rar", "Rar!\x1a\x07" + std::string(1, '\0') + Filler(60), KIV_KIND_RAR},
        FileCase{"nsisRaw", "a.bin", "\xEF\xBE\xAD\xDENullsoftInst" + Filler(60), KIV_KIND_NSIS},
        FileCase{"nsisInProgram", "setup.exe",
                 Program(70000, "\xEF\xBE\xAD\xDENullsoftInst"), KIV_KIND_NSIS},
        // The 1024-byte scan finds a signature up to offset 1007.
        FileCase{"zipAfter1007", "a.zip", Filler(1007) + ZipHead() + Filler(1000), KIV_KIND_ZIP},
        FileCase{"zipAfter1008", "a.zip", Filler(1008) + ZipHead() + Filler(1000), KIV_KIND_UNKNOWN},
        FileCase{"zipPrefixShortFile", "a.zip", Filler(100) + ZipHead(), KIV_KIND_UNKNOWN},
        // Under 16 bytes nothing is recognised, whatever the name says.
        FileCase{"shortZip", "a.zip", std::string("PK\x03\x04", 4) + Filler(8), KIV_KIND_UNKNOWN},
        FileCase{"shortTar", "a.tar", Filler(15), KIV_KIND_UNKNOWN},
        FileCase{"shortSplit", "a.001", Filler(15), KIV_KIND_UNKNOWN},
        FileCase{"tarByName", "x.tar", Filler(100), KIV_KIND_TAR},
        FileCase{"tarAnyCase", "x.TAR", Filler(100), KIV_KIND_TAR},
        FileCase{"tarFourChars", "x.tarx", Filler(100), KIV_KIND_TAR},
        FileCase{"tarDotInFolder", "dir.tar/file", Filler(100), KIV_KIND_TAR},
        FileCase{"noExtension", "plain", Filler(100), KIV_KIND_UNKNOWN},
        FileCase{"splitByName", "x.001", Filler(100), KIV_KIND_SPLIT},
        FileCase{"split7z", "part.7z.001", SevenZipHead(), KIV_KIND_SPLIT},
        FileCase{"splitZipKeepsSignature", "part.zip.001", ZipHead(), KIV_KIND_ZIP},
        FileCase{"iso", "x.iso", IsoImage(true), KIV_KIND_ISO},
        FileCase{"isoWithoutDescriptor", "x.iso", IsoImage(false), KIV_KIND_UNKNOWN},
        FileCase{"isoShort", "x.iso", Filler(100), KIV_KIND_UNKNOWN},
        FileCase{"isoDescriptorWithoutName", "x.img", IsoImage(true), KIV_KIND_UNKNOWN},
        FileCase{"programWithZip", "a.exe", Program(500000, ZipHead()), KIV_KIND_ZIP},
        FileCase{"programZipPast614400", "a.exe", Program(614400, ZipHead()), KIV_KIND_UNKNOWN},
        FileCase{"programWithout", "a.exe", Program(3000, ""), KIV_KIND_UNKNOWN},
        // A program is never classified by its name.
        FileCase{"programNamedTar", "a.tar", Program(3000, ""), KIV_KIND_UNKNOWN}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.label); });

// With a null name there is no extension to go by, so the bytes of the stream alone must decide.
TEST(CheckFileFormat, ExaminesFromTheStreamPosition)
{
    CKivMemIO io;
    // After the 100 filler bytes there are 44 + 1100 = 1144 bytes left, more than the 1024 of the
    // signature scan.
    std::string bytes = Filler(100) + ZipHead() + Filler(1100);
    ASSERT_TRUE(io.SetSize(static_cast<int>(bytes.size())));
    ASSERT_TRUE(io.Write(bytes.data(), static_cast<unsigned>(bytes.size())));
    io.SetPos(100, 0);
    CKivMan man;
    EXPECT_EQ(KIV_KIND_ZIP, man.CheckFileFormat(&io, nullptr));
}

// The `.zip` in the name must not count when the file cannot be opened.
TEST(CheckFileFormat, MissingFileIsUnknownWithDiagnostic)
{
    ScratchDir dir;
    CKivMan man;
    // The capture has to start before the call that complains. Fetching the text ends the capture,
    // so it can be done only once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(KIV_KIND_UNKNOWN, man.CheckFileFormat(dir.WPath("missing.zip").c_str()));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("assert at:"));
}

} // namespace
