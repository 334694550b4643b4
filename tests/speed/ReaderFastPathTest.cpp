// Extracting from a file into a plain memory stream takes the readers' fast
// roads; a memory stream of a derived type keeps them on their block loops.
// Both must give the same result, error code, position and written bytes for
// every archive, including damaged ones and files cut after opening.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BondEncr.h"
#include "BondZK8Writer.h"
#include "KivIO.h"
#include "KivUnBond.h"
#include "KivUnZip.h"
#include "ZipTestKit.h"

namespace {

using namespace ziptest;

// The same stream under another type: the readers use their block loops.
class CBlockLoopMemIO : public CKivMemIO
{
};

// Holds all that a caller can observe of one extraction, so the two ways can be compared as single
// values.
struct Outcome
{
    int result = 0;
    int lastErr = 0;
    long long pos = 0;
    std::string written;
};

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.result == b.result && a.lastErr == b.lastErr && a.pos == b.pos && a.written == b.written;
}

// GoogleTest calls this when a comparison fails. It prints the number of bytes instead of the
// bytes, which can run to hundreds of thousands.
void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << "{result " << o.result << ", error " << o.lastErr << ", position " << o.pos << ", "
        << o.written.size() << " bytes written}";
}

Outcome Extract(IKivExtractor& reader, CKivMemIO& out)
{
    Outcome o;
    reader.SetCurrentFile(0);
    o.result = reader.ExtractCurrentFileTo(&out);
    o.lastErr = reader.GetLastErr();
    // The position after extraction tells how far the stream was written. Only that many bytes are
    // copied, not the whole buffer, and a stream without a buffer leaves written empty.
    o.pos = out.GetPos();
    if (out.GetMemBuf())
        o.written.assign(out.GetMemBuf(), static_cast<size_t>(o.pos));
    return o;
}

// A folder of its own for each use, removed with everything in it when the object goes out of
// scope, also when an assertion returns early.
class Scratch
{
public:
    Scratch() : dir(TempFolder("speed")) {}
    ~Scratch() { RemoveTree(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

private:
    static void RemoveTree(const std::filesystem::path& p)
    {
        // Passing an error_code selects the overload that reports failures there instead of
        // throwing, which matters because this runs in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(p, ignored);
    }
    static std::filesystem::path TempFolder(const char* tag)
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, which
        // then holds the real name.
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + ".XXXXXX")).string();
        return mkdtemp(&pattern[0]) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    std::filesystem::path dir;
};

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The stream is closed on return, so the file is complete before a reader opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the archive, opens it, cuts the file to `keep` bytes when keep >= 0
// (the reader has listed it by then), and extracts entry 0 both ways.
template <class Reader>
void ExpectSameBothWays(const std::string& bytes, long long keep, const std::function<void(Reader&)>& prepare,
                        const std::string& what)
{
    Scratch scratch;
    Outcome outcomes[2];
    // Round 0 uses the block loops and round 1 the fast road. Each has its own file and reader, so
    // neither the cut nor any reader state carries over from one to the other.
    for (int fast = 0; fast < 2; ++fast) {
        const std::string path = scratch.Path("archive" + std::to_string(fast));
        WriteAll(path, bytes);
        Reader reader;
        // Preparation comes before Open; whatever has to be set afterwards needs a reader type
        // that does so in its own Open, as CKeyedUnBond does.
        prepare(reader);
        ASSERT_EQ(1, reader.Open(path.c_str())) << what;
        if (keep >= 0) {
            ASSERT_EQ(0, truncate(path.c_str(), keep)) << what;
        }
        CKivMemIO plain;
        CBlockLoopMemIO blockLoop;
        // The cast changes only the static type. The object stays a CBlockLoopMemIO, and that
        // difference is what sends the reader to its block loop.
        outcomes[fast] = Extract(reader, fast ? plain : static_cast<CKivMemIO&>(blockLoop));
    }
    const Outcome& blocks = outcomes[0];
    const Outcome& fast = outcomes[1];
    // The one case where the outcomes may differ: both must report KIV_ERR_WRITE, but the fast
    // road may have written more. What the block loop wrote has to be the beginning of it, and the
    // positions are not compared.
    if (blocks.result == 0 && blocks.lastErr == KIV_ERR_WRITE) {
        // Output beyond the declared size: the block loop stops before the
        // block that would not fit, the fast road fills the stream to its end.
        EXPECT_EQ(0, fast.result) << what;
        EXPECT_EQ(KIV_ERR_WRITE, fast.lastErr) << what;
        EXPECT_LE(blocks.written.size(), fast.written.size()) << what;
        EXPECT_EQ(blocks.written, fast.written.substr(0, blocks.written.size())) << what;
        return;
    }
    EXPECT_EQ(blocks, fast) << what;
}

// Past one run of the fast roads, and not a multiple of any block.
const size_t kLarge = 600 * 1024 + 77;

// The entry is a function, so its data is generated only when a test asks for it and not when the
// program starts. The password is the one handed to the reader; the one used for encrypting is set
// inside the entry.
struct ZipCase
{
    const char* what;
    std::function<ZEntry()> entry;
    const char* password;
};

const ZipCase kZipCases[] = {
    {"stored, one byte", [] { return Stored("a", "x"); }, ""},
    {"stored, one block and one byte", [] { return Stored("a", Noise(8193, 1)); }, ""},
    {"stored, several runs", [] { return Stored("a", Noise(kLarge, 2)); }, ""},
    {"deflate, short", [] { return Deflated("a", Text(5000)); }, ""},
    {"deflate, several runs of input", [] { return Deflated("a", Noise(kLarge, 3)); }, ""},
    {"deflate, text", [] { return Deflated("a", Text(3 * kLarge)); }, ""},
    {"stored, encrypted",
     [] {
         ZEntry e = Stored("a", Noise(kLarge, 4));
         e.password = "pw";
         return e;
     },
     "pw"},
    {"deflate, encrypted",
     [] {
         ZEntry e = Deflated("a", Text(kLarge));
         e.password = "pw";
         return e;
     },
     "pw"},
    {"wrong password",
     [] {
         // Encrypted with one password and read with another. Which error results is not fixed
         // here, only that both ways report the same.
         ZEntry e = Stored("a", Noise(kLarge, 5));
         e.password = "pw";
         return e;
     },
     "other"},
    {"wrong CRC, stored",
     [] {
         ZEntry e = Stored("a", Noise(kLarge, 6));
         e.crc = 1234;
         return e;
     },
     ""},
    {"wrong CRC, deflate",
     [] {
         ZEntry e = Deflated("a", Text(kLarge));
         e.crc = 1234;
         return e;
     },
     ""},
    {"deflate gives more than declared",
     [] {
         ZEntry e = Deflated("a", Text(kLarge));
         // The data is kLarge, 614477 bytes, and the entry declares 614377, so the last 100 do not
         // fit. This is the situation the special branch of ExpectSameBothWays is made for.
         e.usize = static_cast<unsigned>(kLarge - 100);
         return e;
     },
     ""},
    {"deflate gives less than declared",
     [] {
         ZEntry e = Deflated("a", Text(kLarge));
         // Declares 614577 bytes, 100 more than the data gives, so the input ends before the
         // stream is full.
         e.usize = static_cast<unsigned>(kLarge + 100);
         return e;
     },
     ""},
};

std::string ZipBytes(const ZipCase& c)
{
    ZArchive a;
    a.entries.push_back(c.entry());
    return a.Build();
}

std::function<void(CKivUnZip&)> WithPassword(const char* password)
{
    // Captures the pointer and not the text; the passwords in the table are literals and outlive
    // every reader.
    return [password](CKivUnZip& zip) { zip.SetPassword(password); };
}

TEST(ReaderFastPath, ZipWholeArchives)
{
    for (const ZipCase& c : kZipCases)
        ExpectSameBothWays<CKivUnZip>(ZipBytes(c), -1, WithPassword(c.password), c.what);
}

TEST(ReaderFastPath, ZipDamagedData)
{
    for (const ZipCase& c : kZipCases) {
        const std::string whole = ZipBytes(c);
        // Positions inside the data, clear of the headers before and after.
        const size_t span = whole.size() > 400 ? whole.size() - 200 : 0;
        // An archive of 400 bytes or less has a span of 0. There span - 1 wraps to the largest
        // size_t, and the check below skips it along with every other position.
        for (size_t at : {size_t(60), span / 3, span / 2, span - 1}) {
            if (at < 60 || at >= span)
                continue;
            std::string bytes = whole;
            // XOR with a value other than zero always changes the byte, so no case passes by
            // leaving the archive intact.
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
            ExpectSameBothWays<CKivUnZip>(bytes, -1, WithPassword(c.password),
                                          std::string(c.what) + ", byte " + std::to_string(at) + " changed");
        }
    }
}

TEST(ReaderFastPath, ZipFileCutAfterOpening)
{
    for (const ZipCase& c : kZipCases) {
        const std::string bytes = ZipBytes(c);
        // The shares place the cut from early in the archive to near its end, so the missing bytes
        // are met at different stages of the extraction.
        for (double share : {0.1, 0.35, 0.6, 0.97}) {
            const long long keep = static_cast<long long>(static_cast<double>(bytes.size()) * share);
            ExpectSameBothWays<CKivUnZip>(bytes, keep, WithPassword(c.password),
                                          std::string(c.what) + ", cut to " + std::to_string(keep));
        }
    }
}

// ---- ZK8 ----

const SBondEncrUserKey& TestKey()
{
    // Made once from a fixed seed, so the writer and every reader use the same key, and runs are
    // repeatable. The checksum is calculated after the bytes are copied in.
    static SBondEncrUserKey key = [] {
        SBondEncrUserKey k;
        const std::string bytes = Noise(sizeof k.key, 77);
        std::memcpy(k.key, bytes.data(), sizeof k.key);
        k.CalcCRC32();
        return k;
    }();
    return key;
}

// Writes a book with a single page and returns its bytes. The result is read before the scratch
// folder is removed, and a failed write gives an empty string, which the tests assert against.
std::string BookBytes(int method, const std::string& content)
{
    Scratch scratch;
    const std::string path = scratch.Path("book.zk8");
    CBondZK8Writer writer;
    writer.AddMemory(L"page.bin", content.data(), static_cast<unsigned>(content.size()), 1);
    writer.SetMethod(static_cast<BOND_ENCR_METHOD>(method), &TestKey());
    if (!writer.Write(path.c_str()))
        return std::string();
    return ReadFile(path);
}

std::function<void(CKivUnBond&)> NoSetup()
{
    return [](CKivUnBond&) {};
}

// The key goes in after Open, which drops any key given before.
class CKeyedUnBond : public CKivUnBond
{
public:
    // Returns the result of the base Open, so the caller's check for 1 still works. The key is
    // copied because TestKey hands out a const reference and SetUserKey is given a pointer to a
    // modifiable key.
    int Open(const char* path) override
    {
        const int ok = CKivUnBond::Open(path);
        SBondEncrUserKey key = TestKey();
        SetUserKey(&key);
        return ok;
    }
};

TEST(ReaderFastPath, Zk8EveryMethodAndSize)
{
    for (int method : {0, 1, 2, 256}) {
        // The sizes 4095 and 4097 lie on either side of 4096, 256 * 1024 is a whole number of such
        // blocks, and kLarge leaves a remainder of 77.
        for (size_t size : {size_t(1), size_t(4095), size_t(4097), size_t(256 * 1024), kLarge}) {
            // The seed depends on size and method, so each combination gets its own content and
            // the same content again in the next run.
            const std::string content = Noise(size, static_cast<unsigned>(size + method));
            const std::string bytes = BookBytes(method, content);
            ASSERT_FALSE(bytes.empty());
            const std::string what = "method " + std::to_string(method) + ", " + std::to_string(size) + " bytes";
            ExpectSameBothWays<CKeyedUnBond>(bytes, -1, [](CKeyedUnBond&) {}, what);
            // Reads the same book through the plain class, which is given no key, so both ways
            // must also agree on the outcome without one.
            if (method == 256)
                ExpectSameBothWays<CKivUnBond>(bytes, -1, NoSetup(), what + ", no key");
        }
    }
}

TEST(ReaderFastPath, Zk8DamagedOrCut)
{
    for (int method : {0, 2, 256}) {
        const std::string bytes = BookBytes(method, Noise(kLarge, 9));
        ASSERT_FALSE(bytes.empty());
        const std::string what = "method " + std::to_string(method);
        // Counted from the end of the file: the last byte, one 5000 back, and one 307238 back,
        // which is half the content.
        for (size_t back : {size_t(1), size_t(5000), kLarge / 2}) {
            std::string damaged = bytes;
            damaged[damaged.size() - back] = static_cast<char>(damaged[damaged.size() - back] ^ 0x33);
            ExpectSameBothWays<CKeyedUnBond>(damaged, -1, [](CKeyedUnBond&) {},
                                             what + ", byte " + std::to_string(back) + " from the end changed");
        }
        // Cuts the undamaged bytes, so each case has a single cause. The cut happens after Open,
        // when the reader has already listed the page.
        for (double share : {0.2, 0.5, 0.99}) {
            const long long keep = static_cast<long long>(static_cast<double>(bytes.size()) * share);
            ExpectSameBothWays<CKeyedUnBond>(bytes, keep, [](CKeyedUnBond&) {},
                                             what + ", cut to " + std::to_string(keep));
        }
    }
}

} // namespace
