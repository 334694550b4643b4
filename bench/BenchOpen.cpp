// Opening (listing) archives of 1,000 and 70,000 small entries: a ZIP from its
// central directory, a prefixed ZIP by scanning its local headers, and a ZK8
// book. The counter per_entry is the time per listed entry; it must not grow
// with the number of entries.
#include "BenchSupport.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "KivUnBond.h"
#include "KivUnZip.h"

namespace {

enum class Kind
{
    Zip,
    ZipScan,
    Zk8,
};

std::string PageName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "book/chapter%02d/page%05d.jpg", i / 1000, i);
    return name;
}

const std::string& ArchivePath(Kind kind, int entries)
{
    static std::map<std::pair<Kind, int>, std::string> made;
    const auto key = std::make_pair(kind, entries);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    const std::string path =
        bench::ScratchPath("open" + std::to_string(int(kind)) + "_" + std::to_string(entries) +
                           (kind == Kind::Zk8 ? ".zk8" : ".zip"));
    bool ok;
    if (kind == Kind::Zk8) {
        std::vector<bench::BookItem> items(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            const std::string name = PageName(i);
            items[size_t(i)].name.assign(name.begin(), name.end());
            items[size_t(i)].content = bench::TextLike(48, unsigned(i));
        }
        ok = bench::WriteBook(path, items, 0);
    } else {
        std::vector<bench::ZipItem> items(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            items[size_t(i)].name = PageName(i);
            items[size_t(i)].content = bench::TextLike(48, unsigned(i));
        }
        // A program in front, as in a self-extracting archive: the reader
        // then lists the archive by scanning its local headers.
        const std::string prefix = kind == Kind::ZipScan ? bench::TextLike(4096, 7) : std::string();
        ok = bench::WriteZip(path, items, prefix);
    }
    return made[key] = ok ? path : std::string();
}

template <class Reader>
void RunOpen(benchmark::State& state, Kind kind, int entries)
{
    const std::string& path = ArchivePath(kind, entries);
    if (path.empty()) {
        state.SkipWithError("cannot make the archive");
        return;
    }
    // Only the opening is timed; the reader releases its list untimed.
    for (auto _ : state) {
        Reader* reader = new Reader;
        const int opened = reader->Open(path.c_str());
        benchmark::DoNotOptimize(reader->GetFileList());
        state.PauseTiming();
        const int listed = reader->GetFileList()->GetCount();
        delete reader;
        state.ResumeTiming();
        if (!opened || listed != entries) {
            state.SkipWithError("open failed or listed another count");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * entries);
    state.counters["per_entry"] =
        benchmark::Counter(double(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OpenZip(benchmark::State& state, int entries)
{
    RunOpen<CKivUnZip>(state, Kind::Zip, entries);
}

void OpenZipScan(benchmark::State& state, int entries)
{
    RunOpen<CKivUnZip>(state, Kind::ZipScan, entries);
}

void OpenZK8(benchmark::State& state, int entries)
{
    RunOpen<CKivUnBond>(state, Kind::Zk8, entries);
}

} // namespace

BENCHMARK_CAPTURE(OpenZip, Entries1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenZip, Entries70000, 70000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenZipScan, Entries1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenZipScan, Entries70000, 70000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenZK8, Entries1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenZK8, Entries70000, 70000)->Unit(benchmark::kMillisecond);
