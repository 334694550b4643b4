// Extraction of one 20 MB entry into a memory stream, from ZIP archives and
// ZK8 books on disk, beside the floors it is measured against: a memcpy plus
// zlib's crc32 of the same bytes, and zlib's one-shot raw inflate plus crc32.
// ZK8 books check their bytes with the Bond layer's faster Crc32, so they
// also have a floor of their own with it.
#include "BenchSupport.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "BondCrc32.h"
#include "BondEncr.h"
#include "KivIO.h"
#include "KivUnBond.h"
#include "KivUnZip.h"

namespace {

const size_t kEntrySize = 20u << 20;

const std::string& Content()
{
    static const std::string text = bench::TextLike(kEntrySize, 2024);
    return text;
}

enum class ZipKind
{
    Stored,
    Deflate,
    ZipCrypto,
};

const std::string& ZipPath(ZipKind kind)
{
    static std::map<ZipKind, std::string> made;
    auto it = made.find(kind);
    if (it != made.end())
        return it->second;
    bench::ZipItem item;
    item.name = "pages/0001.txt";
    item.content = Content();
    item.deflate = kind == ZipKind::Deflate;
    if (kind == ZipKind::ZipCrypto)
        item.password = "open sesame";
    const std::string path = bench::ScratchPath("extract" + std::to_string(int(kind)) + ".zip");
    return made[kind] = bench::WriteZip(path, {item}) ? path : std::string();
}

const std::string& BookPath(int method)
{
    static std::map<int, std::string> made;
    auto it = made.find(method);
    if (it != made.end())
        return it->second;
    const std::string path = bench::ScratchPath("extract" + std::to_string(method) + ".zk8");
    return made[method] = bench::WriteBook(path, {{L"pages\\0001.txt", Content()}}, method) ? path : std::string();
}

// The same memory stream every time: its buffer is allocated once, so the
// figures are those of the reader and not of fresh pages from the system.
void RunExtraction(benchmark::State& state, IKivExtractor& reader)
{
    CKivMemIO out;
    for (auto _ : state) {
        reader.SetCurrentFile(0);
        if (!reader.ExtractCurrentFileTo(&out)) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(out.GetMemBuf());
    }
    if (std::memcmp(out.GetMemBuf(), Content().data(), kEntrySize) != 0)
        state.SkipWithError("extracted bytes differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void ExtractZip(benchmark::State& state, ZipKind kind)
{
    const std::string& path = ZipPath(kind);
    CKivUnZip reader;
    if (kind == ZipKind::ZipCrypto)
        reader.SetPassword("open sesame");
    if (path.empty() || !reader.Open(path.c_str())) {
        state.SkipWithError("cannot make or open the archive");
        return;
    }
    RunExtraction(state, reader);
}

void ExtractZK8(benchmark::State& state, int method)
{
    const std::string& path = BookPath(method);
    CKivUnBond reader;
    if (path.empty() || !reader.Open(path.c_str())) {
        state.SkipWithError("cannot make or open the book");
        return;
    }
    if (method == BOND_ENCR_USER_KEY) {
        SBondEncrUserKey key;
        std::memcpy(&key, bench::UserKey(), sizeof key);
        reader.SetUserKey(&key);
    }
    RunExtraction(state, reader);
}

// The whole entry copied, then checksummed.
void FloorMemcpyCrc(benchmark::State& state)
{
    const std::string& source = Content();
    std::unique_ptr<unsigned char[]> target(new unsigned char[kEntrySize]);
    std::memset(target.get(), 0, kEntrySize);
    for (auto _ : state) {
        std::memcpy(target.get(), source.data(), kEntrySize);
        benchmark::DoNotOptimize(crc32(0, target.get(), uInt(kEntrySize)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

// The same work in pieces that stay in the cache between copy and checksum:
// the cheapest way to do both, and so the stricter floor.
void FloorMemcpyCrcBlocked(benchmark::State& state)
{
    const size_t piece = 256 * 1024;
    const std::string& source = Content();
    std::unique_ptr<unsigned char[]> target(new unsigned char[kEntrySize]);
    std::memset(target.get(), 0, kEntrySize);
    for (auto _ : state) {
        uLong crc = 0;
        for (size_t at = 0; at < kEntrySize; at += piece) {
            const size_t n = kEntrySize - at < piece ? kEntrySize - at : piece;
            std::memcpy(target.get() + at, source.data() + at, n);
            crc = crc32(crc, target.get() + at, uInt(n));
        }
        benchmark::DoNotOptimize(crc);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

// The same with the Bond layer's Crc32, as ZK8 extraction checks its bytes.
void FloorMemcpyBondCrc(benchmark::State& state)
{
    const std::string& source = Content();
    std::unique_ptr<unsigned char[]> target(new unsigned char[kEntrySize]);
    std::memset(target.get(), 0, kEntrySize);
    for (auto _ : state) {
        std::memcpy(target.get(), source.data(), kEntrySize);
        benchmark::DoNotOptimize(Crc32(0, target.get(), unsigned(kEntrySize)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

void FloorInflate(benchmark::State& state)
{
    // The deflate data of the archive's entry, as the reader finds it.
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&zs, uLong(kEntrySize)), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Content().data()));
    zs.avail_in = uInt(kEntrySize);
    zs.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    zs.avail_out = uInt(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);

    std::unique_ptr<unsigned char[]> target(new unsigned char[kEntrySize]);
    std::memset(target.get(), 0, kEntrySize);
    for (auto _ : state) {
        z_stream is;
        std::memset(&is, 0, sizeof is);
        inflateInit2(&is, -MAX_WBITS);
        is.next_in = reinterpret_cast<Bytef*>(&packed[0]);
        is.avail_in = uInt(packed.size());
        is.next_out = target.get();
        is.avail_out = uInt(kEntrySize);
        const int rc = inflate(&is, Z_FINISH);
        inflateEnd(&is);
        if (rc != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            return;
        }
        benchmark::DoNotOptimize(crc32(0, target.get(), uInt(kEntrySize)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}

} // namespace

BENCHMARK_CAPTURE(ExtractZip, Stored, ZipKind::Stored)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZip, Deflate, ZipKind::Deflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZip, ZipCrypto, ZipKind::ZipCrypto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZK8, Method0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZK8, Method1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZK8, Method2, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ExtractZK8, Method256, 256)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorMemcpyCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorMemcpyCrcBlocked)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorMemcpyBondCrc)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorInflate)->Unit(benchmark::kMillisecond);
