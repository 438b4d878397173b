// Per-frame costs of the services gameplay touches every frame: labels refreshed with the same text,
// a pinned gauge, playing audio sources, a minimap.

#include "AllocationCounter.h"
#include "engine/audio/Audio.h"
#include "engine/view/Camera.h"
#include "engine/view/Minimap.h"
#include "engine/core/SceneLoader.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

/// Does what a level manager does each frame: rewrites its labels and pushes its gauge.
class Hud : public engine::Component {
public:
    engine::Text* label = nullptr;
    engine::Slider* gauge = nullptr;
    // Looks up both siblings once and keeps the pointers. Update uses them unchecked, so an object
    // with this component must also have a Text and a Slider.
    void Awake() override {
        label = gameObject().GetComponent<engine::Text>();
        gauge = gameObject().GetComponent<engine::Slider>();
    }
    void Update() override {
        label->SetText("Drive to the next station and park exactly on the marker.");
        gauge->SetValue(gauge->Value() + 0.5f);
    }
};

struct Bench {
    // Declared before the world, which is constructed from it, and so destroyed after it.
    engine::Registry registry;
    engine::World world{registry};
    Bench() {
        world.Log().SetEcho(false);
        // The component types have to be registered before Load, because scene data refers to them
        // by name, "Hud" included.
        engine::RegisterWidgetComponents(registry);
        engine::RegisterAudioComponents(registry);
        engine::RegisterCameraComponents(registry);
        registry.Add<Hud>("Hud");
        engine::InstallAudio(world);
    }
    // Built from scene data, as the game builds its objects.
    void Load(const std::string& objects) {
        // Takes the objects as a comma-separated list without the enclosing brackets. A scene that
        // fails to load aborts the program, so no benchmark goes on to time an empty world.
        engine::SceneData data{"Bench", "Bench.json", "{\"objects\": [" + objects + "]}"};
        if (!world.LoadSceneData(data)) std::abort();
    }
};

void BM_LabelSameText(benchmark::State& state) {
    Bench b;
    b.Load(R"({"name": "Label", "components": [{"type": "Text"}]})");
    auto& label = *b.world.Find("Label")->GetComponent<engine::Text>();
    const std::string text = "Drive to the next station and park exactly on the marker.";
    // Sets the text once before the count is taken, so the timed calls all repeat a text the label
    // already has.
    label.SetText(text);
    std::size_t before = bench::g_allocations;
    for (auto _ : state) {
        label.SetText(text);
        benchmark::DoNotOptimize(label);
    }
    state.counters["allocs_per_set"] =
        static_cast<double>(bench::g_allocations - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LabelSameText);

void BM_ServicesSteadyFrame(benchmark::State& state) {
    Bench b;
    std::string objects;
    for (int i = 0; i < 50; ++i) {
        // Each of these entries ends in a comma, and so do the audio ones below. The Bus and Map
        // entries appended last close the list without one.
        objects +=
            R"({"name": "Hud)" + std::to_string(i) +
            R"(", "components": [{"type": "Hud"}, {"type": "Text"}, {"type": "Slider", "maxValue": 100}]},)";
    }
    for (int i = 0; i < 20; ++i) {
        objects += R"({"name": "Music)" + std::to_string(i) +
                   R"(", "components": [{"type": "AudioSource", "clip": ")" + (i % 2 ? "GP_1" : "BusEngine") +
                   R"(", "loop": true, "playOnAwake": true}]},)";
    }
    objects += R"({"name": "Bus"}, {"name": "Map", "components": [{"type": "Minimap", "target": "Bus"}]})";
    b.Load(objects);
    engine::GameObject& bus = *b.world.Find("Bus");
    // Each step pushes a gauge by 0.5, so 400 steps add up to 200 against a maxValue of 100. The
    // allocation count starts after this, leaving warm-up allocations out of the per-frame figure.
    for (int i = 0; i < 400; ++i)
        b.world.Step(1.0 / 60); // gauges reach their end
    std::size_t before = bench::g_allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Moves the minimap's target on every frame, so the map is not timed against a bus
        // standing still.
        bus.SetPosition(bus.Position() + engine::Vec3{0.1f, 0, 0.1f});
        b.world.Step(1.0 / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::g_allocations - before) / static_cast<double>(frames);
}
BENCHMARK(BM_ServicesSteadyFrame);

} // namespace

BENCHMARK_MAIN();
