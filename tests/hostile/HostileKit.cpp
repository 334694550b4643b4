/*
 * Builds damaged or lying input for the tests and watches how a decoder copes with it. Byte
 * helpers patch and search buffers, the ZIP, ZK8 and 7z writers produce well-formed archives to
 * spoil, and scratch files share one temporary directory. Allocation sizes reach NoteAllocation
 * through the sanitizer's hooks or through replaced C allocation functions, and count only while a
 * CAllocationProbe is alive. CStderrCapture redirects descriptor 2 into a scratch file until
 * Text() is called, and HasSanitizerReport then searches what was printed.
 */
#include "HostileKit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "BondZK8Writer.h"
#include "TestFiles.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro, Clang answers __has_feature. The inner test is nested because a
// preprocessor without __has_feature could not parse it on the same line.
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif

#ifdef HOSTILE_ASAN
// The sanitizer runtime's; not every compiler ships the header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace hostile {

namespace {

// Both are constant-initialized, so an allocation made before the dynamic initializers run already
// finds valid values.
std::atomic<int> g_probes{0};
std::atomic<size_t> g_largest{0};

// Runs inside the allocator, so nothing here may allocate: that would enter it again.
void NoteAllocation(size_t size)
{
    if (g_probes.load(std::memory_order_relaxed) == 0)
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored something as
    // large. With 4096 stored and threads bringing 8192 and 6000, 8192 remains whichever comes
    // first.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

} // namespace

} // namespace hostile

#ifdef HOSTILE_ASAN
namespace {

void MallocHook(const volatile void*, size_t size)
{
    hostile::NoteAllocation(size);
}

// Nothing to record: the probe keeps the largest single request, which a later free does not
// lower.
void FreeHook(const volatile void*) {}

// The sanitizer allocator reports every allocation, from any library.
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);

} // namespace
#else
// Without a sanitizer the C library's allocator is wrapped: these replace
// malloc, calloc and realloc for the whole process and hand on to glibc.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept
{
    hostile::NoteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    hostile::NoteAllocation(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept
{
    hostile::NoteAllocation(size);
    return __libc_realloc(p, size);
}

// Replaced along with the others so that blocks go back to the allocator they came from.
void free(void* p) noexcept
{
    __libc_free(p);
}
}
#endif

namespace hostile {

// ---- bytes ----

void Put16(Bytes& b, size_t at, unsigned v)
{
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}

// Little-endian, low half first: 0x12345678 becomes 78 56 34 12. Overwrites in place, so at + 4
// must not exceed the buffer's size.
void Put32(Bytes& b, size_t at, unsigned v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

unsigned Get32(const Bytes& b, size_t at)
{
    // Each byte is widened to unsigned before shifting; as an int, a top byte of 0x80 or more
    // would run into the sign bit.
    return (unsigned)b[at] | (unsigned)b[at + 1] << 8 | (unsigned)b[at + 2] << 16 | (unsigned)b[at + 3] << 24;
}

void Append16(Bytes& b, unsigned v)
{
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}

void Append32(Bytes& b, unsigned v)
{
    Append16(b, v & 0xFFFF);
    Append16(b, v >> 16);
}

Bytes FromString(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

size_t Find(const Bytes& b, const std::string& what, size_t from)
{
    // The sum on the left avoids subtracting sizes, which would wrap around when the sought string
    // is longer than the buffer.
    for (size_t i = from; i + what.size() <= b.size(); ++i)
        if (std::memcmp(b.data() + i, what.data(), what.size()) == 0)
            return i;
    return std::string::npos;
}

// ---- ZIP ----

unsigned Crc(const Bytes& b)
{
    return (unsigned)crc32(crc32(0L, Z_NULL, 0), b.data(), (uInt)b.size());
}

Bytes RawDeflate(const Bytes& plain)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // Negative window bits leave out zlib's header and checksum, since ZIP wants the bare deflate
    // stream.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, one deflate call with Z_FINISH completes the stream.
    Bytes out(deflateBound(&zs, plain.size()) + 16);
    zs.next_in = const_cast<Bytef*>(plain.data());
    zs.avail_in = (uInt)plain.size();
    zs.next_out = out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The fixed part is 46 bytes, then the name. The checksum and the full size describe the unpacked
// content, packed the stored data.
Bytes CentralRecord(const ZipEntry& entry, unsigned crc, unsigned packed, unsigned localOffset)
{
    Bytes b;
    Append32(b, 0x02014b50);
    Append16(b, 0x031E);
    Append16(b, 20);
    Append16(b, 0);
    Append16(b, entry.deflate ? 8 : 0);
    Append16(b, 0x6000);
    Append16(b, 0x5821);
    Append32(b, crc);
    Append32(b, packed);
    Append32(b, (unsigned)entry.content.size());
    Append16(b, (unsigned)entry.name.size());
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, 0);
    Append32(b, 0);
    Append32(b, localOffset);
    b.insert(b.end(), entry.name.begin(), entry.name.end());
    return b;
}

// Records where each header begins so a test can patch it. One stored entry "a" of 5 bytes gives a
// local header at 0, data at 31, the central record at 36 and the end record at 83.
ZipLayout WriteZip(const std::vector<ZipEntry>& entries)
{
    ZipLayout zip;
    Bytes& b = zip.bytes;
    std::vector<Bytes> records;
    for (const ZipEntry& entry : entries) {
        const Bytes data = entry.deflate ? RawDeflate(entry.content) : entry.content;
        const unsigned crc = Crc(entry.content);
        zip.local.push_back(b.size());
        // Must come before the local header is appended, while b.size() is still that header's
        // offset.
        records.push_back(CentralRecord(entry, crc, (unsigned)data.size(), (unsigned)b.size()));
        Append32(b, 0x04034b50);
        Append16(b, 20);
        Append16(b, 0);
        Append16(b, entry.deflate ? 8 : 0);
        Append16(b, 0x6000);
        Append16(b, 0x5821);
        Append32(b, crc);
        Append32(b, (unsigned)data.size());
        Append32(b, (unsigned)entry.content.size());
        Append16(b, (unsigned)entry.name.size());
        Append16(b, 0);
        b.insert(b.end(), entry.name.begin(), entry.name.end());
        b.insert(b.end(), data.begin(), data.end());
    }
    const size_t dirOffset = b.size();
    for (const Bytes& record : records) {
        zip.central.push_back(b.size());
        b.insert(b.end(), record.begin(), record.end());
    }
    zip.end = b.size();
    Append32(b, 0x06054b50);
    Append16(b, 0);
    Append16(b, 0);
    Append16(b, (unsigned)entries.size());
    Append16(b, (unsigned)entries.size());
    Append32(b, (unsigned)(zip.end - dirOffset));
    Append32(b, (unsigned)dirOffset);
    Append16(b, 0);
    return zip;
}

// ---- ZK8 ----

Bytes WriteZk8(const std::vector<std::pair<std::wstring, Bytes>>& entries, const std::string& name)
{
    // Identifiers and times are constants, so they do not vary between runs.
    CBondZK8Writer writer;
    GUID guid;
    std::memset(&guid, 0x11, sizeof guid);
    writer.SetGuid(guid);
    std::memset(&guid, 0x42, sizeof guid);
    writer.SetUuid(guid);
    writer.SetBookTime(133000000000000000ull);
    writer.SetMethod(BOND_ENCR_COUNTER_XOR);
    for (const auto& entry : entries)
        writer.AddMemory(entry.first.c_str(), entry.second.data(), (unsigned)entry.second.size(),
                         130000000000000000ull);
    const std::string path = ScratchDir() + "/" + name;
    if (!writer.Write(path.c_str()))
        return Bytes();
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names go into the shell command unquoted, so they must be plain file names without spaces or
// shell characters. The result is empty when the command fails.
Bytes SevenZip(const std::vector<std::pair<std::string, Bytes>>& entries, const char* method)
{
    const std::string dir = ScratchDir() + "/seven";
    std::filesystem::create_directories(dir);
    std::string names;
    for (const auto& e : entries) {
        std::ofstream(dir + "/" + e.first, std::ios::binary)
            .write(reinterpret_cast<const char*>(e.second.data()), (std::streamsize)e.second.size());
        names += " " + e.first;
    }
    const std::string out = dir + ".7z";
    // The old archive is removed first because "7z a" would add to it. Only the listed names are
    // packed, so files left by an earlier call stay out.
    const std::string command = "cd '" + dir + "' && rm -f '" + out + "' && 7z a -bd -ms=on -m0=" + method + " '" +
                                out + "'" + names + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    return testfiles::ReadFile(out);
}

// ---- allocations and output ----

CAllocationProbe::CAllocationProbe()
{
    // Only the outermost probe resets the maximum; a nested one shares it and may report a larger,
    // earlier request.
    if (g_probes.fetch_add(1) == 0)
        g_largest.store(0);
}

CAllocationProbe::~CAllocationProbe()
{
    g_probes.fetch_sub(1);
}

size_t CAllocationProbe::Largest() const
{
    return g_largest.load();
}

CStderrCapture::CStderrCapture() : saved(-1), file(-1)
{
    // Text still buffered belongs to the old stderr and must leave before the switch.
    std::fflush(stderr);
    const std::string path = ScratchDir() + "/stderr.txt";
    file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return;
    saved = dup(2);
    // Switching the descriptor, not the stream, also catches direct writes and child processes
    // started from now on.
    dup2(file, 2);
}

CStderrCapture::~CStderrCapture()
{
    Text();
}

// The first call ends the capture and restores stderr; later calls, and the destructor's, find
// file at -1 and reuse the stored text.
std::string CStderrCapture::Text()
{
    if (file < 0)
        return text;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Writing through descriptor 2 moved the offset shared with file, so reading has to start over
    // from the beginning.
    lseek(file, 0, SEEK_SET);
    char block[4096];
    ssize_t n;
    while ((n = read(file, block, sizeof block)) > 0)
        text.append(block, (size_t)n);
    close(file);
    file = -1;
    return text;
}

bool HasSanitizerReport(const std::string& text)
{
    return text.find("Sanitizer") != std::string::npos || text.find("runtime error:") != std::string::npos;
}

const std::string& ScratchDir()
{
    // Never destroyed: the exit handler below still needs it.
    static const std::string* dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zk8-hostile-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        std::string* path = new std::string(made ? made : std::filesystem::temp_directory_path().string());
        // Registered only for a directory made here; after a failed mkdtemp the path is the
        // system's temporary directory, which must not be deleted.
        if (made)
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(ScratchDir(), ignored);
            });
        return path;
    }();
    return *dir;
}

std::string WriteFile(const std::string& name, const Bytes& bytes)
{
    const std::string path = ScratchDir() + "/" + name;
    // The temporary stream closes at the end of the statement, so the bytes are flushed before the
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return path;
}

} // namespace hostile
