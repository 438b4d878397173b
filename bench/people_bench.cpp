// Animating a crowd: 200 people with their walk looks, against a bare loop of the same pose arithmetic.

#include "AllocationCounter.h"
#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/World.h"
#include "engine/view/Camera.h"
#include "engine/view/Render.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kPeople = 200;
constexpr double kFrame = 1.0 / 60;
const char* const kLooks[] = {"look-adult",  "look-woman", "look-elder",  "look-pupil",   "look-tourist",
                              "look-worker", "look-guest", "look-driver", "look-hostess", "look-police"};

// Each person walks its own circle, so speeds, headings and phases differ.
engine::Vec3 CirclePoint(int person, int frame) {
    // Radii run from 3 to 9. Dividing the step of 1.4/60 by the radius turns it into an angle, so
    // the arc covered is 1.4 units a second on any circle.
    const float radius = 3.0f + static_cast<float>(person % 7);
    const float angle = static_cast<float>(frame) * 1.4f / 60.0f / radius + static_cast<float>(person);
    // Circle centres stand 30 apart, 20 to a row, so even two circles of radius 9 never touch.
    // Person 45 circles (60, 150) at radius 6.
    return {static_cast<float>(person / 20) * 30 + radius * std::sin(angle), 0,
            static_cast<float>(person % 20) * 30 + radius * std::cos(angle)};
}

// The anchor: the walk's arithmetic over flat arrays, nothing of the engine around it.
struct BarePart {
    // The pose is rebuilt from the rest values on every call, so rounding errors do not pile up in
    // it.
    engine::Vec3 restOffset, restRotation, offset, rotation;
    float halfLength = 0, swing = 0;
};
// Carries the walk from one call to the next. Only the first count entries of parts are used, and
// a look may have at most 16.
struct BarePerson {
    engine::Vec3 last{};
    float phase = 0, amplitude = 0, facing = 0, legHalf = 0.43f;
    int count = 0;
    std::array<BarePart, 16> parts{};
};

// fmod keeps the sign and leaves less than a full turn, so one correction is enough: 350 becomes
// -10 and -270 becomes 90.
float Wrap(float d) {
    d = std::fmod(d, 360.0f);
    return d > 180 ? d - 360 : d < -180 ? d + 360 : d;
}

void BareWalk(BarePerson& p, engine::Vec3 at, float dt) {
    engine::Vec3 moved = at - p.last;
    moved.y = 0;
    p.last = at;
    const float distance = moved.Length();
    const float speed = distance / dt;
    // The upper bound keeps a jump from counting as a stride: on the first call last is still the
    // origin, and even 3 units in 1/60 s is a speed of 180.
    const bool walking = speed > 0.05f && speed < 15.0f;
    // Exponential easing, so the pace hardly depends on the frame length; at 1/60 s about 9.5% of
    // the gap closes per call.
    const float settle = 1.0f - std::exp(-6.0f * dt);
    p.amplitude += ((walking ? std::min(1.0f, speed / 1.4f) : 0.0f) - p.amplitude) * settle;
    if (walking) {
        // One full swing cycle per 1.5 units walked, tied to distance rather than time so that the
        // stride matches the ground covered.
        p.phase = std::fmod(p.phase + distance / 1.5f * 2 * engine::kPi, 2 * engine::kPi);
        // Heading 0 looks along +z. Wrapping takes the short way round: from 170 to -170 is a turn
        // of +20, not -340.
        const float delta = Wrap(engine::Atan2(moved.x, moved.z) * engine::kRadToDeg - p.facing);
        p.facing += std::clamp(delta, -540 * dt, 540 * dt);
    }
    const float leg = 28 * p.amplitude * engine::Sin(p.phase);
    const engine::Quat turn = engine::Quat::Euler(0, p.facing, 0);
    // A straight leg swung by this angle reaches less far down, so the whole body sinks by the
    // difference, about 0.10 at the full 28 degrees.
    const float dip = p.legHalf * 2 * (1 - engine::Cos(leg * engine::kDegToRad));
    for (int i = 0; i < p.count; ++i) {
        BarePart& part = p.parts[static_cast<std::size_t>(i)];
        engine::Vec3 offset = part.restOffset, rotation = part.restRotation;
        if (part.swing != 0) {
            const float angle = leg * part.swing;
            // The part turns about its upper end, not its centre: the centre is carried round the
            // pivot at half a length.
            const engine::Vec3 pivot = offset + engine::Vec3{0, part.halfLength, 0};
            offset = pivot + engine::Quat::Euler(angle, 0, 0) * engine::Vec3{0, -part.halfLength, 0};
            rotation.x += angle;
        }
        offset.y -= dip;
        rotation.y += p.facing;
        part.offset = turn * offset;
        part.rotation = rotation;
    }
}

// The world is built on the registry, so the registry must stay declared first. The pointers in
// people belong to the world.
struct Crowd {
    engine::Registry registry;
    engine::World world{registry};
    std::vector<engine::GameObject*> people;
    std::vector<BarePerson> bare;
    int frame = 0;

    Crowd() {
        world.Log().SetEcho(false);
        engine::RegisterCameraComponents(registry);
        world.SetBuildsLooks(true);
        const std::filesystem::path assets = engine::AssetsDir();
        world.SetPrefabDir((assets / "prefabs").string());
        std::string scene = R"({"objects": [)";
        for (int i = 0; i < kPeople; ++i) {
            scene += std::string(i ? "," : "") + R"({"prefab": ")" + kLooks[i % std::size(kLooks)] +
                     R"(", "name": "P)" + std::to_string(i) + "\"}";
        }
        scene += "]}";
        engine::SceneData data{"Crowd", (assets / "scenes" / "Crowd.json").string(), scene};
        if (!world.LoadSceneData(data, 0)) throw std::runtime_error(world.LastFailure());
        for (int i = 0; i < kPeople; ++i) {
            // Index i means the same person in people, bare and CirclePoint.
            people.push_back(world.Find("P" + std::to_string(i)));
            BarePerson& p = bare.emplace_back();
            // Read before the first frame, while the parts still have their rest pose.
            for (engine::Render* r : people.back()->GetComponents<engine::Render>()) {
                BarePart& part = p.parts[static_cast<std::size_t>(p.count)];
                part.restOffset = r->Offset();
                part.restRotation = r->RotationDegrees();
                part.halfLength = r->Size().y / 2;
                // Swing goes by the order of the Render components: 1 and 2 swing in opposition, 3
                // and 4 counter to them at 0.8, and the rest only follow the body.
                part.swing = p.count == 1   ? 1
                             : p.count == 2 ? -1
                             : p.count == 3 ? -0.8f
                             : p.count == 4 ? 0.8f
                                            : 0;
                ++p.count;
            }
        }
        for (int i = 0; i < 120; ++i)
            Frame(); // warm-up: every walk under way
    }
    void Move() {
        ++frame;
        for (int i = 0; i < kPeople; ++i)
            people[static_cast<std::size_t>(i)]->SetPosition(CirclePoint(i, frame));
    }
    void Frame() {
        Move();
        world.Step(kFrame);
    }
    // Uses the current frame without advancing it, so call Frame before each Bare; otherwise
    // nobody moves and the walking branch is skipped.
    void Bare() {
        for (int i = 0; i < kPeople; ++i)
            BareWalk(bare[static_cast<std::size_t>(i)], CirclePoint(i, frame), static_cast<float>(kFrame));
        benchmark::DoNotOptimize(bare.data());
        benchmark::ClobberMemory();
    }
};

// The crowd's frame (moving the people, then the engine's frame with their walks) and the bare loop
// (the same moves' points and the same pose arithmetic) taken turn about in every iteration, so a busy
// machine slows both alike and the ratio holds.
void BM_WalkingCrowdBesideBareLoop(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Crowd crowd;
    Clock::duration engine{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        crowd.Frame();
        const auto t1 = Clock::now();
        crowd.Bare();
        const auto t2 = Clock::now();
        engine += t1 - t0;
        bare += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["crowd_us_per_frame"] = std::chrono::duration<double, std::micro>(engine).count() / n;
    state.counters["bare_us_per_frame"] = std::chrono::duration<double, std::micro>(bare).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(engine) / std::chrono::duration<double>(bare);
}
BENCHMARK(BM_WalkingCrowdBesideBareLoop);

// A steady crowd frame allocates nothing; counted apart from the timing loop, whose own book-keeping
// allocates now and then.
void BM_WalkingCrowdAllocations(benchmark::State& state) {
    Crowd crowd;
    // Taken after the constructor, so loading and warm-up stay out of the count.
    const std::size_t before = bench::g_allocations;
    std::int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i)
            crowd.Frame();
        frames += 100;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::g_allocations - before) / static_cast<double>(frames);
}
BENCHMARK(BM_WalkingCrowdAllocations);

} // namespace

BENCHMARK_MAIN();
