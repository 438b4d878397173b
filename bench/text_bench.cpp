/*
 * Times text measuring, line wrapping and font loading. Measuring and wrapping share the default
 * font, the same generated 200 words and the same arguments, so their times can be compared
 * directly.
 */
#include "engine/core/Assets.h"
#include "engine/ui/Font.h"

#include <array>
#include <benchmark/benchmark.h>
#include <string>

namespace {

// 200 words of ordinary announcement text, the size of the longest alert message we expect.
std::string TwoHundredWords() {
    static constexpr std::array<const char*, 20> kWords = {
        "passengers", "please", "hold", "on",    "while",   "the",   "bus",   "is",      "moving", "and",
        "mind",       "doors",  "at",   "every", "station", "along", "route", "tickets", "ready",  "thanks"};
    std::string text;
    for (int i = 0; i < 200; ++i) {
        if (i) text += ' ';
        // Since 7 and 20 share no factor, each block of 20 steps uses every word once, and i / 20
        // shifts the next block by one. Step 0 picks "passengers", step 1 picks "is", and step 20
        // gives 141 % 20 = 1, "please".
        text += kWords[static_cast<std::size_t>(i * 7 + i / 20) % kWords.size()];
    }
    return text;
}

void BM_Measure200Words(benchmark::State& state) {
    const engine::Font& font = engine::Font::Default();
    const std::string text = TwoHundredWords();
    for (auto _ : state) {
        engine::TextLayout layout = font.Measure(text, 24, 400);
        benchmark::DoNotOptimize(layout);
    }
    // Measured once more outside the timed loop, just to report the line count.
    state.counters["lines"] = font.Measure(text, 24, 400).lines;
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Measure200Words);

void BM_Wrap200Words(benchmark::State& state) {
    const engine::Font& font = engine::Font::Default();
    const std::string text = TwoHundredWords();
    for (auto _ : state) {
        auto lines = font.Wrap(text, 24, 400);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_Wrap200Words);

void BM_LoadDefaultFace(benchmark::State& state) {
    for (auto _ : state) {
        // The result lives for one pass, so its destruction is timed along with the load.
        auto font = engine::Font::Load(engine::AssetsDir() / "fonts" / "DejaVuSans.ttf");
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_LoadDefaultFace)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
