// A whole level as busline-sim plays it: level 0 of the gameplay scene for five game minutes, the intro
// skipped by a script that then starts the engine and drives. Reports how much faster than real time it
// runs and the heap allocations of the steady-state frames (after the script's last step).

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "engine/script/Script.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kFrames = 5 * 60 * 60; // five game minutes at 60 frames a second

const char* kScript = R"([
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true}, "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"do": "click", "object": "Canvas/StartEngineButton"},
  {"do": "drive", "throttle": 0.6, "steer": 0.3}
])";

std::string WriteScript() {
    auto path = std::filesystem::temp_directory_path() / "busline-gameplay-bench.json";
    std::ofstream(path) << kScript;
    return path.string();
}

void BM_GamePlayLevel0FiveMinutes(benchmark::State& state) {
    const std::string script = WriteScript();
    double steadyFrames = 0, steadyAllocations = 0, worstFrame = 0, gameSeconds = 0;
    for (auto _ : state) {
        app::GameOptions options;
        options.scene = "GamePlay";
        options.prefsFile = ":memory:";
        options.prefs = {{"Levels", "0"}, {"Bus", "0"}};
        options.scriptFile = script;
        app::Game game(options);
        game.World().Log().SetEcho(false);
        std::string error;
        if (game.Start(error) != 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int frame = 0; frame < kFrames; ++frame) {
            const bool steady = game.Script()->Done();
            const std::size_t before = bench::g_allocations;
            game.Step(kFrame);
            if (steady) {
                const auto allocations = static_cast<double>(bench::g_allocations - before);
                steadyAllocations += allocations;
                worstFrame = std::max(worstFrame, allocations);
                steadyFrames += 1;
            }
        }
        if (game.Script()->Failure()) {
            state.SkipWithError(game.Script()->Failure()->c_str());
            return;
        }
        gameSeconds += game.World().Time().time;
    }
    state.counters["game_s_per_wall_s"] =
        benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate); // real-time factor
    state.counters["steady_frames"] = steadyFrames / static_cast<double>(state.iterations());
    state.counters["allocs_per_steady_frame"] = steadyFrames > 0 ? steadyAllocations / steadyFrames : 0;
    state.counters["allocs_worst_steady_frame"] = worstFrame;
}
BENCHMARK(BM_GamePlayLevel0FiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
