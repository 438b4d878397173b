// What the window spends on its widgets each frame: laying out and queueing the level's HUD with its two
// banners up, beside a bare loop that writes the same number of quads into a reserved array.

#include "AllocationCounter.h"
#include "app/common/Game.h"
#include "app/common/ScreenLayout.h"
#include "app/window/UiRenderer.h"
#include "engine/core/Assets.h"
#include "engine/core/World.h"
#include "engine/sim/SdkServices.h"
#include "engine/sim/SimAdNetwork.h"
#include "engine/ui/Rect.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// From the boot scene, so the ad manager shows the level's banners; then into the drive.
const char* kToTheLevel = R"([
  {"do": "consent_outcome", "outcome": "consent-given"},
  {"at": 4, "do": "load_scene", "scene": "GamePlay"},
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true}, "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"at": 11, "do": "click", "object": "Canvas/StartEngineButton"},
  {"do": "drive", "throttle": 0.5}
])";

struct LevelHud {
    std::unique_ptr<app::Game> game;
    window::UiRenderer ui;
    LevelHud() {
        const auto script = std::filesystem::temp_directory_path() / "ui-bench-level.json";
        std::ofstream(script) << kToTheLevel;
        app::GameOptions options;
        options.prefsFile = ":memory:";
        options.scriptFile = script.string();
        game = std::make_unique<app::Game>(options);
        std::string error;
        if (game->Start(error) != 0) throw std::runtime_error(error);
        for (int i = 0; i < 13 * 60; ++i)
            game->Step(1.0 / 60.0);
        if (!ui.Init(engine::AssetsDir(), error)) throw std::runtime_error(error);
    }
    int Banners() {
        auto* sdk = game->World().GetSystem<engine::SdkServices>();
        return sdk ? static_cast<int>(sdk->SimAds().VisibleBanners().size()) : 0;
    }
    // One frame of the window's widget work: layout, widgets, the banners over them.
    void Frame() {
        engine::World& world = game->World();
        ui.Clear();
        ui.Layout(world, 1280, 720);
        ui.QueueWidgets({});
        ui.BeginScreen();
        if (auto* sdk = world.GetSystem<engine::SdkServices>()) {
            sdk->SimAds().ForEachVisibleBanner([&](const engine::SimAdNetwork::BannerInfo& banner) {
                const engine::RectArea r = app::BannerArea(banner.size, banner.position, 1280, 720);
                ui.Frame(r.x, r.y, r.width, r.height, 2, {0.98f, 0.92f, 0.55f, 1}, {0.5f, 0.4f, 0.1f, 1});
                ui.Label("Test ad - banner", r.x, r.y, r.width, r.height, 40, {0.25f, 0.2f, 0.05f, 1});
            });
        }
    }
};

void BM_UiLevelHudWithBanners(benchmark::State& state) {
    LevelHud hud;
    hud.Frame(); // the first frame fills the text caches
    hud.Frame();
    const std::size_t before = bench::g_allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        hud.Frame();
        benchmark::DoNotOptimize(hud.ui.Vertices().data());
        ++frames;
    }
    state.counters["quads"] = static_cast<double>(hud.ui.Vertices().size() / 6);
    state.counters["banners"] = hud.Banners();
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(bench::g_allocations - before) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_UiLevelHudWithBanners)->Unit(benchmark::kMicrosecond);

// Anchor: as many quads, each six vertices of position, texture and colour, into a reserved array.
void BM_BareQuadLoop(benchmark::State& state) {
    LevelHud hud;
    hud.Frame();
    const std::size_t quads = hud.ui.Vertices().size() / 6;
    std::vector<window::UiRenderer::Vertex> out(quads * 6);
    float x = 0;
    for (auto _ : state) {
        for (std::size_t q = 0; q < quads; ++q) {
            const float x0 = x + static_cast<float>(q), x1 = x0 + 10, y0 = 5, y1 = 15;
            window::UiRenderer::Vertex* v = &out[q * 6];
            v[0] = {x0, y0, 0, 1, 1, 1, 1, 1}, v[1] = {x1, y0, 1, 1, 1, 1, 1, 1},
            v[2] = {x1, y1, 1, 0, 1, 1, 1, 1};
            v[3] = {x0, y0, 0, 1, 1, 1, 1, 1}, v[4] = {x1, y1, 1, 0, 1, 1, 1, 1},
            v[5] = {x0, y1, 0, 0, 1, 1, 1, 1};
        }
        x += 0.001f;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_BareQuadLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
