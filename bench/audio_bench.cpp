// The mixer's device callback: one second of audio with 16 voices, beside a bare loop summing 16 buffers.

#include "AllocationCounter.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Assets.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 1024; // frames per callback, as the window opens its device
constexpr int kVoices = 16;

// Sixteen of the shipped clips, all looping so every voice sounds for the whole second; every other one
// off its recorded pitch, as the engine note is, so the resampler does real work.
void Fill(engine::Mixer& mixer, const engine::AudioLibrary& library) {
    std::vector<const engine::AudioClipInfo*> clips;
    for (const auto& [name, info] : library.Clips())
        clips.push_back(&info);
    for (int v = 0; v < kVoices; ++v) {
        const auto id = static_cast<std::uint64_t>(v + 1);
        mixer.Play(id, *clips[static_cast<std::size_t>(v) % clips.size()], 0.8f, true);
        if (v % 2) mixer.SetPitch(id, 1.37f);
    }
}

void BM_MixerSecondBesideBareSum(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const engine::AudioLibrary library = engine::AudioLibrary::Load(engine::AssetsDir() / "audio");
    if (library.Size() == 0) {
        state.SkipWithError("no clips in assets/audio");
        return;
    }
    engine::Mixer mixer(kRate);
    Fill(mixer, library);
    std::vector<float> out(2 * kBlock);
    // The anchor: sixteen ready stereo buffers added into one, the least any mixer must do.
    std::vector<std::vector<float>> buffers(kVoices, std::vector<float>(2 * kBlock, 0.01f));
    std::vector<float> sum(2 * kBlock);

    const std::size_t allocationsBefore = bench::g_allocations;
    Clock::duration mixed{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int at = 0; at < kRate; at += kBlock)
            mixer.Render(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        const auto t1 = Clock::now();
        for (int at = 0; at < kRate; at += kBlock) {
            std::fill(sum.begin(), sum.end(), 0.0f);
            for (const auto& b : buffers)
                for (std::size_t i = 0; i < sum.size(); ++i)
                    sum[i] += b[i];
            benchmark::DoNotOptimize(sum.data());
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        mixed += t1 - t0;
        bare += t2 - t1;
    }
    const std::size_t allocations = bench::g_allocations - allocationsBefore;
    const double n = static_cast<double>(state.iterations());
    const double mixedMs = std::chrono::duration<double, std::milli>(mixed).count() / n;
    const double bareMs = std::chrono::duration<double, std::milli>(bare).count() / n;
    // Each iteration renders 43 blocks, a hair under one second; the share of a core is per audio second.
    const double audioSeconds = double((kRate + kBlock - 1) / kBlock * kBlock) / kRate;
    state.counters["mixer_ms_per_s"] = mixedMs / audioSeconds;
    state.counters["bare_ms_per_s"] = bareMs / audioSeconds;
    state.counters["ratio"] = mixedMs / bareMs;
    state.counters["core_pct"] = mixedMs / audioSeconds / 10.0;
    state.counters["voices"] = mixer.Sounding();
    state.counters["allocs"] = static_cast<double>(allocations);
}
BENCHMARK(BM_MixerSecondBesideBareSum)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
