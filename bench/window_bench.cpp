// What the window spends its CPU on each frame: building the draw lists of GamePlay level 0, beside a bare
// loop that writes the same number of instance matrices into a reserved array.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "app/window/DrawLists.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* kDrive = R"([
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true}, "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"do": "click", "object": "Canvas/StartEngineButton"},
  {"do": "drive", "throttle": 0.5}
])";

struct Level0 {
    std::unique_ptr<app::Game> game;
    Level0() {
        const auto script = std::filesystem::temp_directory_path() / "window-bench-drive.json";
        std::ofstream(script) << kDrive;
        app::GameOptions options;
        options.scene = "GamePlay";
        options.prefsFile = ":memory:";
        options.scriptFile = script.string();
        game = std::make_unique<app::Game>(options);
        std::string error;
        if (game->Start(error) != 0) throw std::runtime_error(error);
        for (int i = 0; i < 8 * 60; ++i)
            game->Step(1.0 / 60.0);
    }
};

void BM_DrawListsGamePlayLevel0(benchmark::State& state) {
    Level0 level;
    window::DrawLists lists;
    lists.Build(level.game->World()); // first build sizes the batches
    lists.Build(level.game->World());
    const std::size_t before = bench::g_allocations;
    std::int64_t builds = 0;
    for (auto _ : state) {
        lists.Build(level.game->World());
        benchmark::DoNotOptimize(lists.Batches().data());
        ++builds;
    }
    state.counters["instances"] = static_cast<double>(lists.InstanceCount());
    std::size_t batches = 0;
    for (const auto& b : lists.Batches())
        batches += b.instances.empty() ? 0 : 1;
    state.counters["draw_calls_3d"] = static_cast<double>(batches);
    state.counters["allocs_per_build"] =
        builds ? static_cast<double>(bench::g_allocations - before) / static_cast<double>(builds) : 0;
}
BENCHMARK(BM_DrawListsGamePlayLevel0)->Unit(benchmark::kMicrosecond);

// Anchor: the same number of matrices composed and stored, with no scene walk.
void BM_BareInstanceLoop(benchmark::State& state) {
    Level0 level;
    window::DrawLists lists;
    lists.Build(level.game->World());
    const std::size_t n = lists.InstanceCount();
    std::vector<window::Instance> out(n);
    engine::Vec3 p{1, 2, 3};
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i].model = window::Mat4::Pose(p, engine::Quat{}, {1, 1, 1});
            p.x += 0.001f;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["instances"] = static_cast<double>(n);
}
BENCHMARK(BM_BareInstanceLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
