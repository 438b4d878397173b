// The menu scene: the cost of one steady frame with every panel shown (label refresh included) beside an
// empty world's frame, and busline-sim from process start to the main menu panel with the profile skipped
// beside a process that does nothing.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneLoader.h"
#include "engine/store/Store.h"
#include "engine/ui/Text.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kFrame = 1.0 / 60.0;
using Clock = std::chrono::steady_clock;

/// Shows every object under the canvas and the garage, as if all panels and overlays were open at once.
void ShowEverything(engine::GameObject& object) {
    object.SetActive(true);
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        ShowEverything(*object.Child(i));
}

std::unique_ptr<app::Game> StartGame(const std::string& scene) {
    app::GameOptions options;
    options.scene = scene;
    options.prefsFile = ":memory:";
    auto game = std::make_unique<app::Game>(options);
    game->World().Log().SetEcho(false);
    std::string error;
    if (game->Start(error) != 0) return nullptr;
    return game;
}

/// Menu frames against the frames of the same game with an empty scene, measured alternately in one run. With
/// `changingPoints` the points label gets a new number every frame.
void MenuFrame(benchmark::State& state, bool changingPoints) {
    auto menu = StartGame("MainMenu");
    auto empty = StartGame("AdTest");
    if (!menu || !empty || !empty->World().LoadSceneData({"Empty", "Empty.json", R"({"objects": []})"})) {
        state.SkipWithError("the game did not start");
        return;
    }
    for (const char* root : {"Canvas", "Garage", "Garage2", "Environment", "Vehicles", "CAmeraOrbit"})
        ShowEverything(*menu->World().Find(root));
    for (int i = 0; i < 600;
         ++i) { // past the start, the profile's first ad break and the label's first texts
        menu->Step(kFrame);
        empty->Step(kFrame);
    }
    double menuNs = 0, emptyNs = 0, frames = 0, allocations = 0;
    int points = 0;
    for (auto _ : state) {
        if (changingPoints) menu->Prefs().SetInt("Points", ++points % 100000);
        const std::size_t before = bench::g_allocations;
        auto t0 = Clock::now();
        menu->Step(kFrame);
        auto t1 = Clock::now();
        allocations += static_cast<double>(bench::g_allocations - before);
        empty->Step(kFrame);
        auto t2 = Clock::now();
        menuNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        emptyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        frames += 1;
    }
    // The label refresh really ran: it shows the stored points.
    const auto* coins = menu->World().Find("Canvas/VehicleSelectionPannel/Coins");
    const auto* label = coins ? coins->GetComponent<engine::Text>() : nullptr;
    if (!label || label->GetText() != std::to_string(menu->Prefs().GetInt("Points"))) {
        state.SkipWithError("the points label was not refreshed");
        return;
    }
    state.counters["menu_ns_per_frame"] = menuNs / frames;
    state.counters["anchor_ns_per_frame"] = emptyNs / frames;
    state.counters["ratio"] = menuNs / emptyNs;
    state.counters["allocs_per_steady_frame"] = allocations / frames;
}

void BM_MenuFrameEveryPanelShown(benchmark::State& state) {
    MenuFrame(state, false);
}
BENCHMARK(BM_MenuFrameEveryPanelShown)->Iterations(20000);

void BM_MenuFramePointsChangingEveryFrame(benchmark::State& state) {
    MenuFrame(state, true);
}
BENCHMARK(BM_MenuFramePointsChangingEveryFrame)->Iterations(20000);

/// Wall seconds of one run of `argv` as a child process.
double RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    const auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// From process start through the boot scene's hand-over to the main menu panel, the profile skipped as soon
// as the menu has started; the anchor is a process that does nothing.
void BM_ProcessStartToMainMenu(benchmark::State& state) {
    const auto script = std::filesystem::temp_directory_path() / "busline-menu-bench.json";
    std::ofstream(script) << R"([
      {"when": {"kind": "active", "path": "Canvas/MainMenuPannel", "value": false},
       "do": "call", "object": "PlayerProfile", "op": "SkipAll"},
      {"when": {"kind": "active", "path": "Canvas/MainMenuPannel", "value": true}, "do": "quit"}])";
    const std::vector<std::string> sim = {BUSLINE_SIM_EXE, "--prefs", ":memory:", "--quiet",
                                          "--seconds",     "10",      "--script", script.string()};
    const std::vector<std::string> bare = {"/bin/true"};
    double simSeconds = 0, bareSeconds = 0, runs = 0;
    for (auto _ : state) {
        const double s = RunProcess(sim);
        const double b = RunProcess(bare);
        if (s < 0 || b < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        simSeconds += s;
        bareSeconds += b;
        runs += 1;
    }
    state.counters["sim_ms"] = simSeconds / runs * 1e3;
    state.counters["anchor_ms"] = bareSeconds / runs * 1e3;
    state.counters["ratio"] = simSeconds / bareSeconds;
}
BENCHMARK(BM_ProcessStartToMainMenu)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
