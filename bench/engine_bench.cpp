// Engine frame costs: per-component update, routines, steady-state allocations, scene loading.

#include "AllocationCounter.h"
#include "engine/core/Coroutine.h"
#include "engine/core/GameObject.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Anchor of the update cost: a virtual call per object over one contiguous pool, nothing else. Outside the
// anonymous namespace so the compiler cannot see every override and turn the call into a direct one.
namespace bench_anchor {
struct BareBase {
    virtual ~BareBase() = default;
    virtual void Update() = 0;
};
// As big as the benchmark's component (the engine's base plus two floats), so both walks touch as much
// memory per object.
struct BareSpinner : BareBase {
    char body[sizeof(engine::Component) - sizeof(BareBase)];
    float angle = 0;
    float speed = 1;
    void Update() override;
};
void BareSpinner::Update() {
    angle += speed;
}
// Two floats and the vtable pointer: what the call costs when four objects share a cache line.
struct SmallSpinner : BareBase {
    float angle = 0;
    float speed = 1;
    void Update() override;
};
void SmallSpinner::Update() {
    angle += speed;
}
} // namespace bench_anchor

namespace {

using bench_anchor::BareBase;
using bench_anchor::BareSpinner;
using bench_anchor::SmallSpinner;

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
BENCHMARK(BM_UpdatePerComponent)->Arg(1000)->Arg(10000)->Arg(100000);

template <class T> void BM_BareVirtualLoop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<T> pool(count);
    std::vector<BareBase*> list;
    for (auto& s : pool)
        list.push_back(&s);
    for (auto _ : state) {
        for (BareBase* b : list)
            b->Update();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_component"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_BareVirtualLoop, BareSpinner)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_BareVirtualLoop, SmallSpinner)->Arg(1000)->Arg(10000)->Arg(100000);

// The engine's frame and its anchor (the bare loop over as big objects) taken turn about in every
// iteration, so a busy machine slows both alike and the ratio holds.
void BM_UpdateBesideBareLoop(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Bench b;
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < count; ++i) {
        auto& o = b.world.CreateObject("o" + std::to_string(i));
        o.AddComponent<Spinner>();
        o.AddComponent<Idle>(); // no Update: must cost nothing
    }
    std::vector<BareSpinner> pool(count);
    std::vector<BareBase*> list;
    for (auto& s : pool)
        list.push_back(&s);
    b.world.Step(1.0 / 60);
    Clock::duration engine{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        b.world.Step(1.0 / 60);
        const auto t1 = Clock::now();
        for (BareBase* s : list)
            s->Update();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        engine += t1 - t0;
        bare += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["engine_ns"] = std::chrono::duration<double, std::nano>(engine).count() / n;
    state.counters["bare_ns"] = std::chrono::duration<double, std::nano>(bare).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(engine) / std::chrono::duration<double>(bare);
}
BENCHMARK(BM_UpdateBesideBareLoop)->Arg(1000)->Arg(10000)->Arg(100000);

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

// Anchor of the resume cost: the least a next-frame queue of coroutines can do.
struct BareTask {
    struct promise_type {
        BareTask get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};
std::vector<std::coroutine_handle<>> g_bareQueue;
struct BareNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { g_bareQueue.push_back(h); }
    void await_resume() const noexcept {}
};
BareTask BareLoop(int& ticks) {
    for (;;) {
        co_await BareNextFrame{};
        ++ticks;
    }
}

// Each bare routine counts into an owner as big as the benchmark's component, as the engine's do.
struct BareOwner {
    char body[sizeof(Looper) - sizeof(int)];
    int ticks = 0;
};

void BM_BareNextFrameQueue(benchmark::State& state) {
    const int count = 10000;
    std::vector<BareOwner> owners(count);
    g_bareQueue.reserve(count);
    for (BareOwner& owner : owners)
        BareLoop(owner.ticks);
    std::vector<std::coroutine_handle<>> due;
    due.reserve(count);
    for (auto _ : state) {
        due.swap(g_bareQueue);
        g_bareQueue.clear();
        for (auto h : due)
            h.resume();
    }
    for (auto h : g_bareQueue)
        h.destroy();
    g_bareQueue.clear();
    benchmark::DoNotOptimize(owners.data());
    state.counters["ns_per_resume"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareNextFrameQueue);

// Anchor of the start cost: a coroutine that runs to its end at once, its frame from the heap.
struct BareOnce {
    struct promise_type {
        BareOnce get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};
BareOnce BareRunOnce(BareOwner& owner) {
    ++owner.ticks;
    co_return;
}

// Starts (a routine that ends at once, as BM_RoutineStart) and resumes (a next-frame wait, as
// BM_RoutineResume) taken turn about with their bare anchors in every iteration, so a busy machine slows
// both alike and the ratio holds.
void BM_RoutineStartBesideBare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 256;
    Bench b;
    auto& l = b.world.CreateObject("l").AddComponent<Looper>();
    for (int i = 0; i < 64; ++i)
        l.StartRoutine(l.Once());
    b.world.Step(1.0 / 60);
    b.world.Step(1.0 / 60);
    BareOwner owner;
    Clock::duration engine{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            l.StartRoutine([](Looper& self) -> engine::Routine {
                ++self.ticks;
                co_return;
            }(l));
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            BareRunOnce(owner);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        engine += t1 - t0;
        bare += t2 - t1;
    }
    benchmark::DoNotOptimize(owner.ticks);
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["engine_ns"] = std::chrono::duration<double, std::nano>(engine).count() / n;
    state.counters["bare_ns"] = std::chrono::duration<double, std::nano>(bare).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(engine) / std::chrono::duration<double>(bare);
}
BENCHMARK(BM_RoutineStartBesideBare);

void BM_RoutineResumeBesideBare(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int count = 10000;
    Bench b;
    auto& o = b.world.CreateObject("l");
    for (int i = 0; i < count; ++i) {
        auto& l = o.AddComponent<Looper>();
        l.StartRoutine(l.EveryFrame());
    }
    b.world.Step(1.0 / 60);
    b.world.Step(1.0 / 60);
    std::vector<BareOwner> owners(count);
    g_bareQueue.clear();
    g_bareQueue.reserve(count);
    for (BareOwner& owner : owners)
        BareLoop(owner.ticks);
    std::vector<std::coroutine_handle<>> due;
    due.reserve(count);
    Clock::duration engine{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        b.world.Step(1.0 / 60);
        const auto t1 = Clock::now();
        due.swap(g_bareQueue);
        g_bareQueue.clear();
        for (auto h : due)
            h.resume();
        const auto t2 = Clock::now();
        engine += t1 - t0;
        bare += t2 - t1;
    }
    for (auto h : g_bareQueue)
        h.destroy();
    g_bareQueue.clear();
    benchmark::DoNotOptimize(owners.data());
    const double n = static_cast<double>(state.iterations()) * count;
    state.counters["engine_ns"] = std::chrono::duration<double, std::nano>(engine).count() / n;
    state.counters["bare_ns"] = std::chrono::duration<double, std::nano>(bare).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(engine) / std::chrono::duration<double>(bare);
}
BENCHMARK(BM_RoutineResumeBesideBare);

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

// A scene of `count` objects, each with a collider and an updating component; every other one is a
// dynamic body overlapping its static neighbours, so pairs are touching when the scene goes.
std::string MakeColliderScene(int count) {
    std::string text = R"({"scene": "Colliders", "objects": [)";
    const int side = 128;
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        const int x = i % side;
        const int z = i / side;
        text += R"({"name": "O)" + std::to_string(i) + R"(", "position": [)" + std::to_string(x) + ", 0, " +
                std::to_string(z) + R"(], "components": [{"type": "BoxCollider", "size": [1.2, 1, 1.2]}, )";
        if (i % 2) text += R"({"type": "Rigidbody"}, )";
        text += R"({"type": "Spinner"}]})";
    }
    text += "]}";
    return text;
}

struct PhysicsBench {
    engine::Registry registry;
    std::unique_ptr<engine::World> world;
    PhysicsBench() {
        registry.Add<Spinner>("Spinner");
        engine::RegisterPhysicsComponents(registry);
        world = std::make_unique<engine::World>(registry);
        world->Log().SetEcho(false);
        engine::InstallPhysics(*world);
    }
};

void PerObject(benchmark::State& state, int count) {
    state.counters["ns_per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SceneLoad(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    engine::SceneData data{"Colliders", "colliders.json", MakeColliderScene(count)};
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<PhysicsBench>();
        state.ResumeTiming();
        if (!b->world->LoadSceneData(data, 0)) state.SkipWithError("load failed");
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
    PerObject(state, count);
}

// Unloading: a scene that has stepped once (bodies touching) replaced by an empty one.
void BM_SceneUnload(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    engine::SceneData data{"Colliders", "colliders.json", MakeColliderScene(count)};
    engine::SceneData empty{"Empty", "empty.json", R"({"scene": "Empty", "objects": []})"};
    PhysicsBench b;
    for (auto _ : state) {
        state.PauseTiming();
        if (!b.world->LoadSceneData(data, 0)) state.SkipWithError("load failed");
        b.world->Step(0.05);
        state.ResumeTiming();
        if (!b.world->LoadSceneData(empty, 1)) state.SkipWithError("load failed");
    }
    PerObject(state, count);
}

// Replacing: a stepped scene replaced by a fresh copy of itself (unload and load together).
void BM_SceneReplace(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    engine::SceneData data{"Colliders", "colliders.json", MakeColliderScene(count)};
    PhysicsBench b;
    if (!b.world->LoadSceneData(data, 0)) state.SkipWithError("load failed");
    for (auto _ : state) {
        state.PauseTiming();
        b.world->Step(0.05);
        state.ResumeTiming();
        if (!b.world->LoadSceneData(data, 0)) state.SkipWithError("load failed");
    }
    PerObject(state, count);
}
// Anchor of the unload: the same shapes straight on Box2D (static ones on ground bodies of 32 shapes, as the
// engine keeps them), stepped as the scene is, then every body destroyed.
void BM_BareBox2DUnload(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    struct Ends : b2ContactListener {
        std::int64_t ends = 0;
        void EndContact(b2Contact*) override { ++ends; }
    } listener;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<b2World>(b2Vec2(0, 0));
        world->SetAllowSleeping(false);
        world->SetContinuousPhysics(false);
        world->SetContactListener(&listener);
        std::vector<b2Body*> bodies;
        b2Body* ground = nullptr;
        int onGround = 0;
        for (int i = 0; i < count; ++i) {
            const b2Vec2 at(static_cast<float>(i % 128), static_cast<float>(i / 128));
            b2PolygonShape box;
            b2FixtureDef fixture;
            fixture.shape = &box;
            fixture.density = 1;
            if (i % 2) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position = at;
                b2Body* body = world->CreateBody(&def);
                box.SetAsBox(0.6f, 0.6f);
                body->CreateFixture(&fixture);
                bodies.push_back(body);
            } else {
                if (!ground || onGround == 32) {
                    b2BodyDef def;
                    ground = world->CreateBody(&def);
                    bodies.push_back(ground);
                    onGround = 0;
                }
                box.SetAsBox(0.6f, 0.6f, at, 0);
                ground->CreateFixture(&fixture);
                ++onGround;
            }
        }
        // The scene's 0.05 s: two fixed steps.
        world->Step(0.02f, 8, 3);
        world->Step(0.02f, 8, 3);
        state.ResumeTiming();
        for (b2Body* body : bodies)
            world->DestroyBody(body);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(listener.ends);
    PerObject(state, count);
}
BENCHMARK(BM_BareBox2DUnload)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SceneLoad)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneUnload)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneReplace)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// World pose of the deepest of 32 nested objects, nothing moving.
void BM_WorldPoseDeep(benchmark::State& state) {
    Bench b;
    engine::GameObject* o = nullptr;
    for (int i = 0; i < 32; ++i) {
        o = &b.world.CreateObject("d" + std::to_string(i), o);
        o->SetLocalPosition({1, 0, 0.5f});
        o->SetLocalRotation(engine::Quat::Euler({0, 10, 0}));
    }
    for (auto _ : state) {
        engine::Vec3 p = o->Position();
        engine::Quat r = o->Rotation();
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_WorldPoseDeep);

// Anchor: one pass composing 32 local poses, root first, as a read without any cache must.
void BM_BarePoseCompose32(benchmark::State& state) {
    std::vector<std::pair<engine::Vec3, engine::Quat>> chain(32,
                                                             {{1, 0, 0.5f}, engine::Quat::Euler({0, 10, 0})});
    for (auto _ : state) {
        engine::Vec3 p{};
        engine::Quat r{};
        for (const auto& [lp, lr] : chain) {
            p = p + r * lp;
            r = r * lr;
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_BarePoseCompose32);

} // namespace

BENCHMARK_MAIN();
