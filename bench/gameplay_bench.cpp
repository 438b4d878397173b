// A whole level as busline-sim plays it: level 0 of the gameplay scene for five game minutes, the intro
// skipped by a script that then starts the engine and drives. Reports how much faster than real time it
// runs and the heap allocations of the steady-state frames (after the script's last step). The anchor is the
// same world stepping an empty scene for as long: the engine's frame with nothing in it.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/World.h"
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

// Drives in a circle on the open road.
const char* kCircleScript = R"([
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true}, "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"do": "click", "object": "Canvas/StartEngineButton"},
  {"do": "drive", "throttle": 0.6, "steer": 0.3}
])";

// Every handler at work: the bus drives the route through its markers, chains, barrier and the pick-up
// volume on the on-screen throttle, then stands a metre short of the pick-up marker (the parking check runs
// every frame); the drop-off scene's group and walkers walk, the traffic car drives its lane with spinning
// wheels, the chase camera, shadow, score label and steering choice update every frame.
const char* kEveryHandlerScript = R"([
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true}, "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"do": "click", "object": "Canvas/StartEngineButton"},
  {"do": "pointer_down", "object": "Canvas/Controllerbuttons/Throttle"},
  {"when": {"kind": "contact", "tag": "Pickup1", "phase": "enter"},
   "do": "pointer_up", "object": "Canvas/Controllerbuttons/Throttle"},
  {"do": "place", "object": "Buses/Bus0", "position": [0, 0, 239], "rotation": [0, 0, 0]},
  {"do": "activate", "object": "Levels/Level0/Stations/Dropoff/Cutscene"},
  {"do": "call", "object": "Levels/Level0/Stations/Dropoff", "op": "DropOn"}
])";

std::string WriteScript(const char* name, const char* text) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

void PlayLevel0(benchmark::State& state, const std::string& script, bool trace) {
    double steadyFrames = 0, steadyAllocations = 0, worstFrame = 0, gameSeconds = 0;
    std::FILE* sink = trace ? std::fopen("/dev/null", "w") : nullptr;
    for (auto _ : state) {
        app::GameOptions options;
        options.scene = "GamePlay";
        options.prefsFile = ":memory:";
        options.prefs = {{"Levels", "0"}, {"Bus", "0"}};
        options.scriptFile = script;
        app::Game game(options);
        game.World().Log().SetEcho(false);
        // As busline-sim writes it: every event formatted, none kept.
        if (sink) game.World().Trace().SetFile(sink);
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
        if (!game.Script()->Done()) {
            state.SkipWithError("the script did not reach its last step");
            return;
        }
        gameSeconds += game.World().Time().time;
        game.World().Trace().SetFile(nullptr);
    }
    if (sink) std::fclose(sink);
    state.counters["game_s_per_wall_s"] =
        benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate); // real-time factor
    state.counters["steady_frames"] = steadyFrames / static_cast<double>(state.iterations());
    state.counters["allocs_per_steady_frame"] = steadyFrames > 0 ? steadyAllocations / steadyFrames : 0;
    state.counters["allocs_worst_steady_frame"] = worstFrame;
}

void BM_GamePlayLevel0FiveMinutes(benchmark::State& state) {
    PlayLevel0(state, WriteScript("busline-gameplay-bench.json", kCircleScript), false);
}
BENCHMARK(BM_GamePlayLevel0FiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Level0EveryHandlerFiveMinutes(benchmark::State& state) {
    PlayLevel0(state, WriteScript("busline-every-handler-bench.json", kEveryHandlerScript),
               state.range(0) != 0);
}
BENCHMARK(BM_Level0EveryHandlerFiveMinutes)
    ->ArgName("trace")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Anchor: the same number of frames of an empty scene.
void BM_AnchorEmptySceneFiveMinutes(benchmark::State& state) {
    double gameSeconds = 0;
    for (auto _ : state) {
        app::GameOptions options;
        options.prefsFile = ":memory:";
        app::Game game(options);
        game.World().Log().SetEcho(false);
        engine::SceneData empty{"Empty", "Empty.json", R"({"scene": "Empty", "objects": []})"};
        if (!game.World().LoadSceneData(empty)) {
            state.SkipWithError("empty scene did not load");
            return;
        }
        for (int frame = 0; frame < kFrames; ++frame)
            game.Step(kFrame);
        gameSeconds += game.World().Time().time;
    }
    state.counters["game_s_per_wall_s"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnchorEmptySceneFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
