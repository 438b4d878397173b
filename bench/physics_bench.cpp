// One physics step of a busy level: 50 vehicles driving, 1,000 static shapes, 500 triggers.

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every heap allocation of the program is counted. Kept out of line so the optimiser never pairs a
// visible malloc with a visible free across an inlined new/delete (GCC reports that as a mismatch).
namespace {
std::size_t g_allocations = 0;
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return operator new(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

/// Counts the contacts it hears, so handing them out is part of the measured step.
class ContactCounter : public engine::Component {
public:
    std::int64_t triggers = 0, collisions = 0;
    void OnTriggerEnter(const engine::Contact&) override { ++triggers; }
    void OnTriggerStay(const engine::Contact&) override { ++triggers; }
    void OnTriggerExit(const engine::Contact&) override { ++triggers; }
    void OnCollisionEnter(const engine::Contact&) override { ++collisions; }
    void OnCollisionStay(const engine::Contact&) override { ++collisions; }
    void OnCollisionExit(const engine::Contact&) override { ++collisions; }
};

struct Level {
    engine::Registry registry;
    engine::World world{registry};
    engine::PhysicsSystem* physics = nullptr;
    std::uint32_t seed = 12345;
    std::int64_t triggers = 0, collisions = 0;
    std::vector<ContactCounter*> counters;

    float Random(float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    }

    Level() {
        world.Log().SetEcho(false);
        engine::RegisterPhysicsComponents(registry);
        physics = &engine::InstallPhysics(world);
        engine::InputSystem& input = engine::InstallInput(world);
        // Each bus drives a circle of its own (radius wheelbase / tan(lock), about 32 m here) in a cell of
        // 80 m; the static shapes stand off its lane and the triggers lie on it.
        input.SetDrive({1.0f, 0, 0.3f, false});
        constexpr int kColumns = 10, kRows = 5;
        constexpr float kCell = 80;
        const float radius = 6.0f / std::tan(0.3f * 35.0f * engine::kDegToRad);
        auto centre = [&](int i) {
            return engine::Vec3{kCell * (0.5f + static_cast<float>(i % kColumns)), 0,
                                kCell * (0.5f + static_cast<float>(i / kColumns))};
        };
        for (int placed = 0; placed < 1000;) {
            const engine::Vec3 p{Random(0, kCell * kColumns), 0, Random(0, kCell * kRows)};
            const int cell = static_cast<int>(p.x / kCell) + kColumns * static_cast<int>(p.z / kCell);
            const float d = engine::Distance(p, centre(cell));
            if (d > radius - 9 && d < radius + 9) continue;
            auto& o = world.CreateObject("Static" + std::to_string(placed));
            o.SetPose(p, engine::Quat::Euler(0, Random(0, 360), 0));
            switch (placed % 3) {
            case 0:
                o.AddComponent<engine::BoxCollider>().size = {1, 1, 2};
                break;
            case 1:
                o.AddComponent<engine::CircleCollider>().radius = 0.6f;
                break;
            default:
                o.AddComponent<engine::PolygonCollider>().points = {
                    {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0, 0, 0.7f}};
                break;
            }
            ++placed;
        }
        for (int i = 0; i < 500; ++i) {
            const int bus = i % 50;
            const float angle = 2 * engine::kPi * static_cast<float>(i / 50) / 10.0f + 0.3f;
            auto& o = world.CreateObject("Trigger" + std::to_string(i));
            o.SetTag("dollar");
            o.SetPosition(centre(bus) + engine::Vec3{radius * std::cos(angle), 0, radius * std::sin(angle)});
            auto& shape = o.AddComponent<engine::BoxCollider>();
            shape.isTrigger = true;
            shape.size = {3, 1, 3};
            counters.push_back(&o.AddComponent<ContactCounter>());
        }
        for (int i = 0; i < 50; ++i) {
            auto& o = world.CreateObject("Bus" + std::to_string(i));
            o.SetTag("Player");
            // On the circle's left edge heading +z: steering right keeps it on the circle.
            o.SetPosition(centre(i) - engine::Vec3{radius, 0, 0});
            auto& rb = o.AddComponent<engine::Rigidbody>();
            rb.mass = 8000;
            o.AddComponent<engine::BoxCollider>().size = {2.5f, 3, 10};
            auto& v = o.AddComponent<engine::VehicleController>();
            v.topSpeed = 40;
            // The full lock at any speed, as the anchor's bicycle model has it: narrowed, the circle
            // widens into the static shapes and the buses stand pushing against them.
            v.steerAngle = 35;
            v.reducedLock = 1;
            v.StartEngine();
            v.SetAcceptInput(true);
            counters.push_back(&o.AddComponent<ContactCounter>());
        }
    }

    void Tally() {
        triggers = collisions = 0;
        for (auto* c : counters)
            triggers += c->triggers, collisions += c->collisions;
    }
};

void BM_PhysicsStep(benchmark::State& state) {
    Level level;
    // Warm up: buffers and Box2D's pools reach their working size.
    for (int i = 0; i < 1500; ++i)
        level.physics->FixedStep(level.world, 0.02);
    level.Tally();
    const std::int64_t triggersBefore = level.triggers, collisionsBefore = level.collisions;
    const std::size_t allocationsBefore = g_allocations;
    std::int64_t steps = 0;
    for (auto _ : state) {
        level.physics->FixedStep(level.world, 0.02);
        ++steps;
    }
    const std::size_t allocations = g_allocations - allocationsBefore;
    level.Tally();
    state.counters["allocs_per_step"] = static_cast<double>(allocations) / static_cast<double>(steps);
    state.counters["contacts"] = static_cast<double>(level.physics->ContactCount());
    state.counters["trigger_calls_per_step"] =
        static_cast<double>(level.triggers - triggersBefore) / static_cast<double>(steps);
    state.counters["collision_calls_per_step"] =
        static_cast<double>(level.collisions - collisionsBefore) / static_cast<double>(steps);
    state.counters["bodies"] = static_cast<double>(level.physics->BodyCount());
    double speed = 0;
    for (const auto& root : level.world.Roots()) {
        if (auto* v = root->GetComponent<engine::VehicleController>()) speed += v->SpeedKmh();
    }
    state.counters["mean_kmh"] = speed / 50.0;
}
BENCHMARK(BM_PhysicsStep)->Unit(benchmark::kMicrosecond);

// Anchor: the same bodies and shapes straight on Box2D. Static shapes and triggers sit on ground bodies of
// 32 shapes each, as the engine keeps them; each bus's velocity is set every step from the bicycle model at
// the engine's speed and wheel angle; a contact listener counts begins and ends.
struct BareLevel : b2ContactListener {
    b2World world{b2Vec2(0, 0)};
    std::vector<b2Body*> buses;
    std::int64_t begins = 0, ends = 0;
    float speed = 0;
    float yawRate = 0;

    void BeginContact(b2Contact*) override { ++begins; }
    void EndContact(b2Contact*) override { ++ends; }

    explicit BareLevel(Level& level) {
        world.SetContactListener(this);
        world.SetAllowSleeping(false);
        world.SetContinuousPhysics(false);
        b2Body* ground = nullptr;
        int onGround = 0;
        auto groundBody = [&] {
            if (!ground || onGround == 32) {
                b2BodyDef def;
                ground = world.CreateBody(&def);
                onGround = 0;
            }
            ++onGround;
            return ground;
        };
        // Built from the engine's level, object by object, so both hold the very same shapes.
        for (const auto& root : level.world.Roots()) {
            engine::GameObject& o = *root;
            const engine::Vec3 p = o.Position();
            const float angle = -o.Rotation().EulerAngles().y * engine::kDegToRad;
            b2Transform xf(b2Vec2(p.x, p.z), b2Rot(angle));
            b2PolygonShape polygon;
            b2CircleShape circle;
            b2Shape* shape = nullptr;
            bool sensor = false;
            if (auto* box = o.GetComponent<engine::BoxCollider>()) {
                sensor = box->isTrigger;
                if (o.GetComponent<engine::Rigidbody>()) {
                    polygon.SetAsBox(box->size.x / 2, box->size.z / 2);
                } else {
                    polygon.SetAsBox(box->size.x / 2, box->size.z / 2, xf.p, angle);
                }
                shape = &polygon;
            } else if (auto* ball = o.GetComponent<engine::CircleCollider>()) {
                circle.m_radius = ball->radius;
                circle.m_p = xf.p;
                shape = &circle;
            } else if (auto* poly = o.GetComponent<engine::PolygonCollider>()) {
                b2Vec2 points[8];
                int n = 0;
                for (const engine::Vec3& q : poly->points)
                    points[n++] = b2Mul(xf, b2Vec2(q.x, q.z));
                polygon.Set(points, n);
                shape = &polygon;
            }
            if (!shape) continue;
            b2FixtureDef fixture;
            fixture.shape = shape;
            fixture.density = 1;
            fixture.isSensor = sensor;
            if (o.GetComponent<engine::Rigidbody>()) {
                b2BodyDef def;
                def.type = b2_dynamicBody;
                def.position = xf.p;
                def.angle = angle;
                b2Body* bus = world.CreateBody(&def);
                bus->CreateFixture(&fixture);
                b2MassData mass;
                bus->GetMassData(&mass);
                mass.mass = 8000;
                bus->SetMassData(&mass);
                buses.push_back(bus);
            } else {
                groundBody()->CreateFixture(&fixture);
            }
        }
        // The engine's buses at their top speed and wheel angle.
        speed = 40 / 3.6f;
        yawRate = speed / 6.0f * std::tan(0.3f * 35.0f * engine::kDegToRad);
    }

    void Step() {
        for (b2Body* bus : buses) {
            const b2Vec2 forward = bus->GetWorldVector(b2Vec2(0, 1));
            bus->SetLinearVelocity(speed * forward);
            bus->SetAngularVelocity(-yawRate);
        }
        world.Step(0.02f, 8, 3);
    }
};

void BM_BareBox2DStep(benchmark::State& state) {
    Level level;
    BareLevel bare(level);
    for (int i = 0; i < 1500; ++i)
        bare.Step();
    const std::int64_t beginsBefore = bare.begins;
    std::int64_t steps = 0;
    for (auto _ : state) {
        bare.Step();
        ++steps;
    }
    state.counters["bodies"] = static_cast<double>(bare.world.GetBodyCount());
    state.counters["contacts"] = static_cast<double>(bare.world.GetContactCount());
    state.counters["begins_per_step"] =
        static_cast<double>(bare.begins - beginsBefore) / static_cast<double>(steps);
}
BENCHMARK(BM_BareBox2DStep)->Unit(benchmark::kMicrosecond);

// The engine's step and the bare one taken turn about in every iteration, so a busy machine slows both
// alike and the ratio holds.
void BM_PhysicsStepBesideBareBox2D(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Level level;
    BareLevel bare(level);
    for (int i = 0; i < 1500; ++i) {
        level.physics->FixedStep(level.world, 0.02);
        bare.Step();
    }
    Clock::duration engine{}, anchor{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        level.physics->FixedStep(level.world, 0.02);
        const auto t1 = Clock::now();
        bare.Step();
        const auto t2 = Clock::now();
        engine += t1 - t0;
        anchor += t2 - t1;
    }
    const auto steps = static_cast<double>(state.iterations());
    state.counters["engine_us"] = std::chrono::duration<double, std::micro>(engine).count() / steps;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(anchor).count() / steps;
    state.counters["ratio"] = std::chrono::duration<double>(engine) / std::chrono::duration<double>(anchor);
}
BENCHMARK(BM_PhysicsStepBesideBareBox2D)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
