// What the window spends its CPU on each frame: building the draw lists of GamePlay level 0, beside a bare
// loop that writes the same number of instance matrices into a reserved array. And the whole drawn frame of
// the city at 1280x720 on the software renderer, beside the title card, from the window program itself.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "app/window/DrawLists.h"
#include "engine/core/World.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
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

struct FrameStats {
    double medianMs = -1;
    int drawCalls = -1, maxDrawCalls = -1;
};

/// Runs the window program with --stats on the display the benchmark was given and reads its last line.
FrameStats RunWindow(const std::string& args, std::string& error) {
    const std::string command =
        std::string("LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy ") + BUSLINE_WINDOW_EXE +
        " --require-window --silent --prefs :memory: --size 1280x720 --stats " + args + " 2>&1";
    FrameStats stats;
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) {
        error = "cannot start the window program";
        return stats;
    }
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, out)) {
        found =
            found || std::sscanf(line,
                                 "busline stats: %*d frames drawn at %*dx%*d: median draw %lf ms (max %*f), "
                                 "median draw lists %*f ms, median draw calls %d (max %d)",
                                 &stats.medianMs, &stats.drawCalls, &stats.maxDrawCalls) == 3;
    }
    const int status = pclose(out);
    if (status != 0 || !found) error = "the window program failed or printed no stats (" + command + ")";
    return stats;
}

// The city's gameplay frame (level 0, driving, every look drawn and the HUD over it) beside the title card
// (the boot scene's one full-screen card), each the median of a whole run's frames, the runs taken turn
// about so a busy machine slows both alike. Needs a display: run under xvfb-run -s "-screen 0 1280x720x24".
void BM_CityFrameBesideTitleCard(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run -a -s \"-screen 0 1280x720x24\"");
        return;
    }
    const auto script = std::filesystem::temp_directory_path() / "window-bench-city.json";
    std::ofstream(script) << kDrive;
    const auto quiet = std::filesystem::temp_directory_path() / "window-bench-no-consent-form.json";
    std::ofstream(quiet) << R"({"consent": {"updateLatency": 60}})";
    double city = 0, title = 0;
    int calls = 0, maxCalls = 0;
    for (auto _ : state) {
        std::string error;
        // Well inside the boot scene's two seconds, the consent form held back so the card is all it draws.
        const FrameStats t = RunWindow("--frames 90 --ads-sim " + quiet.string(), error);
        // Past the intro and the instructions, the bus on the road for most of the run.
        const FrameStats c =
            RunWindow("--scene GamePlay --set Levels=0 --frames 600 --script " + script.string(), error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        title += t.medianMs;
        city += c.medianMs;
        calls = std::max(calls, c.drawCalls);
        maxCalls = std::max(maxCalls, c.maxDrawCalls);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["city_ms"] = city / runs;
    state.counters["title_ms"] = title / runs;
    state.counters["ratio"] = title > 0 ? city / title : 0;
    state.counters["city_draw_calls"] = calls;
    state.counters["city_draw_calls_max"] = maxCalls;
}
BENCHMARK(BM_CityFrameBesideTitleCard)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
