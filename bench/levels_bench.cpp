// The ten levels: all of them played by the autopilot in one process, and the gameplay scene with every route
// loaded. Anchors in the same run: the same frames of the same levels with nobody driving, and a bare parse
// of the scene file.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "engine/core/Assets.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Well past any level's intro and countdown.
constexpr long long kMaxFrames = 20LL * 60 * 60;

app::GameOptions LevelOptions(int level, bool autopilot) {
    app::GameOptions options;
    options.scene = "GamePlay";
    options.prefsFile = ":memory:";
    options.prefs = {{"Levels", std::to_string(level)}, {"Bus", "0"}};
    options.autopilot = autopilot;
    return options;
}

/// Frames each level took the autopilot, measured once so the anchor steps the same number.
std::vector<long long>& LevelFrames() {
    static std::vector<long long> frames;
    return frames;
}

// With trace 1 every event is written as busline-sim --quiet --trace FILE does: formatted, written and
// handed to the runner's timeline, which prints only error rows.
void BM_AutopilotAllTenLevels(benchmark::State& state) {
    const bool trace = state.range(0) != 0;
    std::FILE* sink = trace ? std::fopen("/dev/null", "w") : nullptr;
    double gameSeconds = 0, drivingFrames = 0, drivingAllocations = 0, worst = 0, framesWithAllocations = 0;
    int completed = 0;
    for (auto _ : state) {
        LevelFrames().clear();
        completed = 0;
        for (int level = 0; level < 10; ++level) {
            app::Game game(LevelOptions(level, true));
            game.World().Log().SetEcho(false);
            if (sink) {
                game.World().Trace().SetFile(sink);
                app::AddTimelinePrinter(game.World().Trace(), true);
            }
            std::string error;
            if (game.Start(error) != 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            auto* pilot = game.World().GetSystem<app::LevelPilot>();
            long long frame = 0;
            for (; frame < kMaxFrames && pilot->Results().empty(); ++frame) {
                const bool driving = pilot->Driving();
                const std::size_t before = bench::g_allocations;
                game.Step(kFrame);
                if (driving && pilot->Results().empty()) {
                    const auto allocations = static_cast<double>(bench::g_allocations - before);
                    drivingAllocations += allocations;
                    worst = std::max(worst, allocations);
                    framesWithAllocations += allocations > 0 ? 1 : 0;
                    drivingFrames += 1;
                }
            }
            LevelFrames().push_back(frame);
            gameSeconds += game.World().Time().time;
            if (!pilot->Results().empty() && pilot->Results().front().completed) ++completed;
            game.World().Trace().SetFile(nullptr);
        }
    }
    if (sink) std::fclose(sink);
    state.counters["levels_completed"] = completed;
    state.counters["game_s_per_wall_s"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
    state.counters["allocs_per_driving_frame"] = drivingFrames > 0 ? drivingAllocations / drivingFrames : 0;
    state.counters["driving_frames_with_allocs"] =
        drivingFrames > 0 ? framesWithAllocations / drivingFrames : 0;
    state.counters["allocs_worst_driving_frame"] = worst;
}
BENCHMARK(BM_AutopilotAllTenLevels)
    ->ArgName("trace")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Anchor: the same levels for the same number of frames, the autopilot off (the bus stands at its start).
void BM_AnchorSameFramesNobodyDriving(benchmark::State& state) {
    if (LevelFrames().size() != 10) {
        state.SkipWithError("run after BM_AutopilotAllTenLevels");
        return;
    }
    for (auto _ : state) {
        for (int level = 0; level < 10; ++level) {
            app::Game game(LevelOptions(level, false));
            game.World().Log().SetEcho(false);
            std::string error;
            if (game.Start(error) != 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            for (long long frame = 0; frame < LevelFrames()[static_cast<std::size_t>(level)]; ++frame)
                game.Step(kFrame);
        }
    }
}
BENCHMARK(BM_AnchorSameFramesNobodyDriving)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_LoadGamePlayWithEveryRoute(benchmark::State& state) {
    app::Game game(LevelOptions(0, false));
    game.World().Log().SetEcho(false);
    std::string error;
    if (game.Start(error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!game.World().LoadSceneNow("GamePlay")) {
            state.SkipWithError(game.World().LastFailure().c_str());
            return;
        }
    }
}
BENCHMARK(BM_LoadGamePlayWithEveryRoute)->Unit(benchmark::kMillisecond);

// Anchor: reading and parsing the same scene file as a JSON document, nothing built from it.
void BM_AnchorParseGamePlayFile(benchmark::State& state) {
    const std::string file = (engine::AssetsDir() / "scenes" / "GamePlay.json").string();
    for (auto _ : state) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        auto doc = nlohmann::json::parse(text.str());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_AnchorParseGamePlayFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
