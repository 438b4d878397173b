// Engine frame costs: per-component update, routines, steady-state allocations, scene loading.

#include "AllocationCounter.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace {

class Spinner : public engine::Component {
public:
    float angle = 0;
    float speed = 1;
    void Update() override { angle += speed; }
    template <class V> static void Visit(V& v) {
        v.Field("angle", &Spinner::angle);
        v.Field("speed", &Spinner::speed);
    }
};

class Idle : public engine::Component {};

class Looper : public engine::Component {
public:
    int ticks = 0;
    engine::Routine EveryFrame() {
        for (;;) {
            co_await engine::NextFrame();
            ++ticks;
        }
    }
    engine::Routine EveryHalfSecond() {
        for (;;) {
            co_await engine::WaitSeconds(0.5);
            ++ticks;
        }
    }
    engine::Routine Once() {
        ++ticks;
        co_await engine::NextFrame();
    }
};

struct Bench {
    engine::Registry registry;
    engine::World world{registry};
    Bench() {
        world.Log().SetEcho(false);
        registry.Add<Spinner>("Spinner");
        registry.Add<Idle>("Idle");
    }
};

void BM_UpdatePerComponent(benchmark::State& state) {
    Bench b;
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        auto& o = b.world.CreateObject("o" + std::to_string(i));
        o.AddComponent<Spinner>();
        o.AddComponent<Idle>(); // no Update: must cost nothing
    }
    b.world.Step(1.0 / 60);
    for (auto _ : state)
        b.world.Step(1.0 / 60);
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdatePerComponent)->Arg(1000)->Arg(10000);

void BM_SteadyFrameAllocations(benchmark::State& state) {
    Bench b;
    for (int i = 0; i < 1000; ++i)
        b.world.CreateObject("o" + std::to_string(i)).AddComponent<Spinner>();
    for (int i = 0; i < 100; ++i) {
        auto& l = b.world.CreateObject("l" + std::to_string(i)).AddComponent<Looper>();
        l.StartRoutine(i % 2 ? l.EveryFrame() : l.EveryHalfSecond(), "loop");
    }
    for (int i = 0; i < 120; ++i)
        b.world.Step(1.0 / 60); // warm-up: pools and heaps reach their size
    std::size_t before = bench::g_allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        b.world.Step(1.0 / 60);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::g_allocations - before) / static_cast<double>(frames);
}
BENCHMARK(BM_SteadyFrameAllocations);

void BM_RoutineStart(benchmark::State& state) {
    Bench b;
    auto& l = b.world.CreateObject("l").AddComponent<Looper>();
    // Warm the frame pool and the record table.
    for (int i = 0; i < 64; ++i)
        l.StartRoutine(l.Once());
    b.world.Step(1.0 / 60);
    b.world.Step(1.0 / 60);
    std::size_t before = bench::g_allocations;
    std::int64_t started = 0;
    for (auto _ : state) {
        // A routine that ends at once: start, run to the end, free.
        l.StartRoutine([](Looper& self) -> engine::Routine {
            ++self.ticks;
            co_return;
        }(l));
        ++started;
    }
    state.counters["allocs_per_start"] =
        static_cast<double>(bench::g_allocations - before) / static_cast<double>(started);
}
BENCHMARK(BM_RoutineStart);

void BM_RoutineResume(benchmark::State& state) {
    Bench b;
    const int count = 10000;
    auto& o = b.world.CreateObject("l");
    for (int i = 0; i < count; ++i) {
        auto& l = o.AddComponent<Looper>();
        l.StartRoutine(l.EveryFrame());
    }
    b.world.Step(1.0 / 60);
    b.world.Step(1.0 / 60);
    for (auto _ : state)
        b.world.Step(1.0 / 60);
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RoutineResume);

std::string MakeSceneText(std::size_t targetBytes) {
    std::string text = R"({"scene": "Big", "objects": [)";
    int i = 0;
    while (text.size() < targetBytes) {
        if (i) text += ',';
        text += R"({"name": "Group)" + std::to_string(i) + R"(", "position": [1.5, 0, )" + std::to_string(i) +
                R"(], "rotation": [0, 90, 0], "components": [{"type": "Spinner", "angle": 0.5, "speed": 2}],
                "children": [{"name": "A", "tag": "Finish", "components": [{"type": "Spinner"}, {"type": "Idle"}]},
                             {"name": "B", "active": false, "components": [{"type": "Spinner", "speed": 3}]}]})";
        ++i;
    }
    text += "]}";
    return text;
}

// Into a world with no scene: parse, validate, create and wake.
void BM_LoadSceneOneMegabyte(benchmark::State& state) {
    engine::SceneData data{"Big", "big.json", MakeSceneText(1 << 20)};
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<Bench>();
        state.ResumeTiming();
        if (!b->world.LoadSceneData(data, 0)) state.SkipWithError("load failed");
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(data.text.size());
}
BENCHMARK(BM_LoadSceneOneMegabyte)->Unit(benchmark::kMillisecond);

// Replacing a scene of the same size: the old one's disable, destroy and free are included.
void BM_ReplaceSceneOneMegabyte(benchmark::State& state) {
    Bench b;
    engine::SceneData data{"Big", "big.json", MakeSceneText(1 << 20)};
    for (auto _ : state) {
        if (!b.world.LoadSceneData(data, 0)) state.SkipWithError("load failed");
    }
    state.counters["bytes"] = static_cast<double>(data.text.size());
}
BENCHMARK(BM_ReplaceSceneOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
