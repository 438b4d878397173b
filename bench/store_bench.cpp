/*
 * Measures the key-value store in two settings: saving twenty changed keys to a real file, and
 * single integer reads and writes on an in-memory store. The file benchmark times each save by
 * hand, hands that time to the library and keeps its own samples for the percentiles. The
 * in-memory ones use the library's normal loop timing. All of them turn log echo off before the
 * store is opened.
 */
#include "engine/base/Log.h"
#include "engine/store/Store.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A real file on the disk the game would use; BUSLINE_BENCH_DIR picks another one.
fs::path BenchDir() {
    // An empty variable counts as unset and falls back to the temp directory. The process id in
    // the name keeps two runs at once from deleting each other's files.
    const char* dir = std::getenv("BUSLINE_BENCH_DIR");
    fs::path base = dir && *dir ? fs::path(dir) : fs::temp_directory_path();
    return base / fmt::format("busline-store-bench-{}", getpid());
}

std::vector<std::string> Keys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i)
        keys.push_back(fmt::format("Bus{}IsUnlock", i));
    return keys;
}

// Takes the samples by value because nth_element reorders them. The index is truncated, with no
// interpolation: four samples at 0.50 give 0.5 * 3 = 1.5, so index 1, the second smallest.
double Percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    auto nth =
        samples.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), nth, samples.end());
    return *nth;
}

// Only the save is timed; the sets before it are not. Per-save percentiles are reported as counters.
void BM_StoreSave20ChangedKeys(benchmark::State& state) {
    const fs::path dir = BenchDir();
    fs::remove_all(dir);
    engine::Log log;
    log.SetEcho(false);
    const auto keys = Keys(20);
    std::vector<double> micros;
    {
        auto store = engine::Store::OpenFile(dir / "prefs.sqlite", log);
        if (!store->IsPersistent()) {
            state.SkipWithError("cannot open the benchmark file");
            return;
        }
        // Grows on each pass, so all twenty keys differ from what the previous save wrote.
        std::int32_t value = 0;
        for (auto _ : state) {
            ++value;
            for (const auto& key : keys)
                store->SetInt(key, value);
            auto start = std::chrono::steady_clock::now();
            bool ok = store->Save();
            auto stop = std::chrono::steady_clock::now();
            if (!ok) {
                state.SkipWithError("save failed");
                // Leaves the loop rather than the function, so the directory is still removed and
                // the counters are filled from the saves that succeeded.
                break;
            }
            double seconds = std::chrono::duration<double>(stop - start).count();
            state.SetIterationTime(seconds);
            micros.push_back(seconds * 1e6);
        }
    }
    // The inner block has ended by here, so the store is destroyed before its directory is
    // deleted.
    fs::remove_all(dir);
    state.counters["p50_us"] = Percentile(micros, 0.50);
    state.counters["p90_us"] = Percentile(micros, 0.90);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["max_us"] = micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end());
}
BENCHMARK(BM_StoreSave20ChangedKeys)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_StoreGetIntHit(benchmark::State& state) {
    engine::Log log;
    log.SetEcho(false);
    auto store = engine::Store::InMemory(log);
    for (const auto& key : Keys(50))
        store->SetInt(key, 1);
    store->SetInt("Points", 125);
    for (auto _ : state) {
        std::string_view key = "Points";
        // Hides the key's value from the optimizer, so the lookup cannot be specialised for a
        // known constant.
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(store->GetInt(key));
    }
}
BENCHMARK(BM_StoreGetIntHit);

void BM_StoreSetIntExisting(benchmark::State& state) {
    engine::Log log;
    log.SetEcho(false);
    auto store = engine::Store::InMemory(log);
    for (const auto& key : Keys(50))
        store->SetInt(key, 1);
    std::int32_t value = 0;
    for (auto _ : state)
        store->SetInt("Points", ++value);
}
BENCHMARK(BM_StoreSetIntExisting);

} // namespace

BENCHMARK_MAIN();
