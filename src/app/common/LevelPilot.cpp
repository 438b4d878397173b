#include "app/common/LevelPilot.h"

#include "app/common/Game.h"
#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"
#include "engine/store/Store.h"
#include "engine/ui/Button.h"
#include "levels/BoxCollision.h"
#include "levels/CheckpointManager.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "levels/GreenCheckPointsmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace app {

namespace {

using engine::Vec3;

// How the autopilot drives, and how a careful new player does.
struct Style {
    float cruise;   ///< m/s
    float corner;   ///< m/s, the least speed a bend slows to
    float approach; ///< m/s, onto a stop
    // Pure pursuit's look-ahead: base + gain × speed, clamped; short means the corners are not cut.
    float lookBase, lookGain, lookMin, lookMax;
};
constexpr Style kQuick{11, 5, 4, 4, 0.9f, 5, 14};
constexpr Style kCareful{30 / 3.6f, 4, 3, 1.5f, 0.3f, 2.5f, 4};
constexpr float kCautiousReaction = 1;
constexpr float kCreep = 0.9f;
// Corners turning more than this (radians) are driven as arcs the bus can follow, at this share of its lock.
constexpr float kRoundFrom = 0.35f;
constexpr float kLockMargin = 0.85f;
// Straight run onto a station marker along its axis, metres.
constexpr float kApproach = 26;
// Braking the autopilot plans with, m/s² (the bus brakes at 8 and coasts down at 1.5).
constexpr float kPlanBrake = 1.5f;
// Past the marker by this much without the station taking the bus: back up and try again.
constexpr float kOvershoot = 0.8f;
constexpr float kRetreat = 9;
// Sideways error gain (1/m) and heading gain (1/s) of the line follower.
constexpr float kLateralGain = 0.6f;
constexpr float kHeadingGain = 2.2f;
// Traffic: a car in this corridor ahead holds the bus.
constexpr float kTrafficReach = 17;
constexpr float kTrafficHalfWidth = 3.4f;
// A car's middle this near the bus's middle ahead means they touch or nearly do.
constexpr float kTouching = 8.5f;

Vec3 Flat(Vec3 v) {
    v.y = 0;
    return v.Normalized();
}
float HeadingOf(Vec3 f) {
    return engine::Atan2(f.x, f.z);
}
float Wrap(float a) {
    while (a > engine::kPi)
        a -= 2 * engine::kPi;
    while (a < -engine::kPi)
        a += 2 * engine::kPi;
    return a;
}
Vec3 RightOf(Vec3 d) {
    return {d.z, 0, -d.x};
}
Vec3 At(GroundPoint p) {
    return {p.x, 0, p.z};
}
Vec3 FromHeading(float degrees) {
    const float r = degrees * engine::kDegToRad;
    return {engine::Sin(r), 0, engine::Cos(r)};
}
/// Steering input for a path curvature (1/m), from the vehicle's wheelbase and its lock at its speed.
float SteerFor(float curvature, const engine::VehicleController& v) {
    const float lock = std::max(1.0f, v.LockAt(v.SpeedKmh())) * engine::kDegToRad;
    return std::clamp(engine::Atan(curvature * std::max(0.1f, v.wheelbase)) / lock, -1.0f, 1.0f);
}
/// The highest speed (m/s) at which the lock still bends the path this tightly, with a margin.
float SpeedForCurvature(float curvature, const engine::VehicleController& v) {
    const float needed = engine::Atan(std::abs(curvature) * std::max(0.1f, v.wheelbase)) * engine::kRadToDeg;
    float kmh = 0;
    while (kmh < 120 && v.LockAt(kmh + 1) * kLockMargin >= needed)
        kmh += 1;
    return kmh / 3.6f;
}
/// The radius the bus turns on, with a margin, at a corner speed (m/s); 0 without a vehicle.
float TurnRadius(const engine::VehicleController* v, float speed) {
    if (!v) return 0;
    const float lock = v->LockAt(speed * 3.6f) * kLockMargin * engine::kDegToRad;
    return lock > 0.01f ? std::max(0.1f, v->wheelbase) / engine::Tan(lock) : 0.0f;
}
float Quantize(float v, float step) {
    return std::round(v / step) * step;
}
/// The speed from which a driver who reacts `reaction` seconds late still slows to `limit` within `ahead`
/// metres at the planning brake.
float PlanSpeed(float limit, float ahead, float reaction) {
    const float b = kPlanBrake;
    return -b * reaction + std::sqrt(b * b * reaction * reaction + limit * limit + 2 * b * ahead);
}

bool Shown(const engine::Ref<engine::GameObject>& object) {
    auto* o = object.get();
    return o && o->ActiveInHierarchy();
}

bool ClickIn(engine::GameObject* object) {
    if (!object || !object->ActiveInHierarchy()) return false;
    auto* button = object->GetComponent<engine::Button>();
    if (!button) button = object->GetComponentInChildren<engine::Button>();
    return button && button->Interactable() && button->Click();
}

int StoredPoints(engine::World& world) {
    return world.Prefs().GetInt("Points");
}

} // namespace

/// Counts the bus's solid hits on "Finish" obstacles and keeps the first mine and fail zone it met, for the
/// autopilot's result.
class HitCounter : public engine::Component {
public:
    int hits = 0;
    std::string mine, fail;
    template <class V> static void Visit(V&) {}
    void OnCollisionEnter(const engine::Contact& contact) override {
        if (contact.otherTag == "Finish") ++hits;
        if (contact.otherTag == "Fail" && fail.empty()) fail = contact.other.Name();
    }
    void OnTriggerEnter(const engine::Contact& contact) override {
        if (contact.otherTag == "Mine" && mine.empty()) mine = contact.other.Name();
        if (contact.otherTag == "Fail" && fail.empty()) fail = contact.other.Name();
    }
    void Reset() {
        hits = 0;
        mine.clear();
        fail.clear();
    }
};

// Standing this long while the autopilot drives, with the countdown run out, is stuck rather than slow.
constexpr double kStuckSeconds = 15;

std::string FormatResult(const LevelResult& r) {
    char line[160];
    std::snprintf(line, sizeof line, "level %d: %s in %.1f s, %d points, %d hits", r.level,
                  r.completed ? "completed" : "failed", r.gameTime, r.points, r.hits);
    return r.cause.empty() ? std::string(line) : line + (": " + r.cause);
}

void LevelPilot::SceneLoaded(engine::World&) {
    m_state = State::Idle;
    m_level.reset();
}

void LevelPilot::BeginFrame(engine::World& world) {
    if (!m_active || m_state == State::Done) return;
    if (m_state == State::Idle && !Begin(world)) return;
    Flow(world);
}

bool LevelPilot::Begin(engine::World& world) {
    auto* manager = GameManager::_Instance.get();
    if (!manager || !manager->Started() || !manager->bus) return false;
    std::vector<std::string> problems;
    const int index = manager->levelno;
    m_level = LoadLevel(LevelFile(m_assetsDir, index), index, problems);
    m_bus = manager->bus;
    m_countdownStart = -1;
    m_countdown = manager->m_startingMinutes * 60.0 + manager->m_seconds;
    m_pointsAtStart = StoredPoints(world);
    m_segment = 0;
    m_parked = false;
    m_reversing = false;
    m_approaches.clear();
    m_cars.clear();
    m_reaction = m_cautious ? kCautiousReaction : 0;
    m_seenSkip = m_seenPanel = m_seenEngine = m_seenFree = m_seenClear = -1;
    m_trafficHold = false;
    if (!m_level) {
        world.Log().Error("autopilot: level " + std::to_string(index) + ": " +
                          (problems.empty() ? std::string("no level file") : problems.front()));
        Finish(world, false);
        return false;
    }
    BuildPath(*m_level, TurnRadius(m_bus->GetComponent<engine::VehicleController>(),
                                   (m_cautious ? kCareful : kQuick).corner));
    auto* counter = m_bus->GetComponent<HitCounter>();
    if (!counter) counter = &m_bus->AddComponent<HitCounter>();
    counter->Reset();
    m_wrongStation.clear();
    m_lastParking = {};
    m_stillSince = -1;
    if (auto* traffic = world.Find("Levels/Level" + std::to_string(index) + "/Traffic")) {
        for (std::size_t i = 0; i < traffic->ChildCount(); ++i) {
            engine::GameObject* path = traffic->Child(i);
            for (std::size_t j = 0; j < path->ChildCount(); ++j)
                m_cars.push_back(path->Child(j));
        }
    }
    m_state = State::Intro;
    return true;
}

void LevelPilot::BuildPath(const LevelData& level, float radius) {
    m_path.clear();
    m_stops.clear();
    m_path.push_back({At(level.start)});
    for (const RouteStep& step : level.route) {
        if (step.stop.empty()) {
            m_path.push_back({At(step.at)});
            continue;
        }
        const GroundBox* box = level.Volume(step.stop);
        if (!box) continue;
        Stop stop{step.stop, At(box->at), FromHeading(box->heading), box->tag == "FuelPoint"};
        // Onto a station along its axis; into a fuel point along its axis too, so the bus stands in it.
        m_path.push_back({stop.at - stop.forward * kApproach});
        m_path.push_back({stop.at, static_cast<int>(m_stops.size())});
        m_stops.push_back(stop);
    }
    RoundCorners(radius);
}

void LevelPilot::RoundCorners(float radius) {
    if (m_path.size() < 3 || !(radius > 0)) return;
    const std::vector<PathPoint> raw = std::move(m_path);
    m_path.clear();
    m_path.push_back(raw.front());
    // A stop, the start of its run-in and the ends stay where they are; the run-in must stay straight.
    auto fixed = [&](std::size_t k) {
        return k == 0 || k + 1 >= raw.size() || raw[k].stop >= 0 || raw[k + 1].stop >= 0;
    };
    for (std::size_t k = 1; k + 1 < raw.size(); ++k) {
        const PathPoint& c = raw[k];
        const Vec3 in = raw[k].at - raw[k - 1].at, out = raw[k + 1].at - raw[k].at;
        const float lenIn = in.Length(), lenOut = out.Length();
        const Vec3 a = Flat(in), b = Flat(out);
        const float signedTurn = Wrap(HeadingOf(b) - HeadingOf(a));
        const float turn = std::abs(signedTurn);
        if (fixed(k) || turn < kRoundFrom || turn > 2.6f || lenIn < 0.5f || lenOut < 0.5f) {
            m_path.push_back(c);
            continue;
        }
        // Tangent length of the arc; a leg shared with another rounded corner is split between them.
        const float half = engine::Tan(turn / 2);
        float d = radius * half;
        d = std::min(d, lenIn * (fixed(k - 1) ? 0.9f : 0.5f));
        d = std::min(d, lenOut * (fixed(k + 1) ? 0.9f : 0.5f));
        const float r = d / half;
        const Vec3 s = c.at - a * d;
        const float h0 = HeadingOf(a);
        const float k1 = signedTurn > 0 ? 1.0f / r : -1.0f / r; // signed curvature, positive to the right
        const int pieces = std::max(2, static_cast<int>(std::ceil(turn / 0.2f)));
        for (int i = 0; i <= pieces; ++i) {
            const float h = h0 + signedTurn * static_cast<float>(i) / static_cast<float>(pieces);
            const Vec3 at{s.x + (engine::Cos(h0) - engine::Cos(h)) / k1, 0,
                          s.z + (engine::Sin(h) - engine::Sin(h0)) / k1};
            m_path.push_back({at, -1, i == 0 ? turn : 0.0f});
        }
    }
    m_path.push_back(raw.back());
}

void LevelPilot::Flow(engine::World& world) {
    auto* manager = GameManager::_Instance.get();
    auto* screens = GamePlay::_Instance.get();
    if (!manager || !screens) return;
    if (Shown(screens->Complet_Pannel)) return Finish(world, true);
    if (Shown(screens->FailPannel)) return Finish(world, false);

    const double now = world.Time().time;
    if (!Shown(manager->Skipbutton))
        m_seenSkip = -1;
    else if (Reacted(now, m_seenSkip))
        ClickIn(manager->Skipbutton.get());
    if (!Shown(manager->Instructon_Panel)) m_seenPanel = -1;
    if (Shown(manager->Instructon_Panel) && Reacted(now, m_seenPanel)) {
        if (auto* panel = manager->Instructon_Panel.get()) {
            for (std::size_t i = 0; i < panel->ChildCount(); ++i) {
                if (ClickIn(panel->Child(i))) break;
            }
        }
    }
    const bool counting = GameManager::m_startTimer && manager->m_leftTime > 0;
    if (counting && m_countdownStart < 0) m_countdownStart = world.Time().time;
    // The engine only once the clock runs: driving before the countdown would be a head start.
    if (!(counting && Shown(manager->StartEngineButton)))
        m_seenEngine = -1;
    else if (Reacted(now, m_seenEngine))
        ClickIn(manager->StartEngineButton.get());

    auto* bus = m_bus.get();
    auto* vehicle = bus ? bus->GetComponent<engine::VehicleController>() : nullptr;
    if (!vehicle) return;
    m_state = State::Driving;
    Drive(world, *vehicle);
}

bool LevelPilot::Reacted(double now, double& since) const {
    if (since < 0) since = now;
    return now - since >= m_reaction;
}

float LevelPilot::TrafficAhead(Vec3 p, Vec3 forward, float reach) const {
    float nearest = 1e9f;
    const Vec3 right = RightOf(forward);
    for (auto* car : m_cars) {
        if (!car || !car->ActiveInHierarchy()) continue;
        const Vec3 rel = car->Position() - p;
        const float along = Dot(rel, forward);
        if (along > 0 && along < reach && std::abs(Dot(rel, right)) < kTrafficHalfWidth)
            nearest = std::min(nearest, along);
    }
    return nearest;
}

void LevelPilot::Drive(engine::World& world, engine::VehicleController& vehicle) {
    auto* input = world.GetSystem<engine::InputSystem>();
    engine::GameObject& bus = vehicle.gameObject();
    auto* body = bus.GetComponent<engine::Rigidbody>();
    if (!input) return;
    engine::DriveInput d;
    const bool held = !vehicle.EngineRunning() || !vehicle.AcceptInput() || (body && body->IsKinematic());
    const bool onStop = m_segment + 1 < m_path.size() && m_path[m_segment + 1].stop >= 0;
    m_steering = !held;
    if (held) {
        // A station holds the bus; once it lets go, the route goes on past the stop.
        if (onStop && vehicle.EngineRunning() == false) m_parked = true;
        // A station parks the bus on its own marker: one that is not the route's next stop is the wrong one.
        // The station keeps its last marker latched after letting go, so each parking counts once.
        const auto* station = bus.GetComponent<BoxCollision>();
        const engine::GameObject* marker = station ? station->objectToCompare.get() : nullptr;
        const bool parked =
            marker && marker->Parent() && station->positionMatched && station->rotationMatched;
        if (parked && marker != m_lastParking.get() && m_wrongStation.empty()) {
            m_lastParking = station->objectToCompare;
            // The stop the route goes to next, wherever on the way the bus was taken.
            std::string expected;
            for (std::size_t k = m_segment + 1; k < m_path.size() && expected.empty(); ++k) {
                if (m_path[k].stop >= 0) expected = m_stops[static_cast<std::size_t>(m_path[k].stop)].id;
            }
            if (marker->Parent()->Name() != expected)
                m_wrongStation = "wrong station \"" + marker->Parent()->Name() + "\" (the route " +
                                 (expected.empty() ? std::string("stops at no station here)")
                                                   : "stops at \"" + expected + "\")");
        }
        m_stillSince = -1;
        if (!(d == input->Drive())) input->SetDrive(d);
        return;
    }
    const Style& style = m_cautious ? kCareful : kQuick;
    const double now = world.Time().time;
    if (m_parked && !Reacted(now, m_seenFree)) {
        // Let go by the station; the driver has not noticed yet.
        d.handbrake = true;
        if (!(d == input->Drive())) input->SetDrive(d);
        return;
    }
    m_seenFree = -1;
    if (m_parked) {
        m_parked = false;
        m_reversing = false;
        if (m_segment + 1 < m_path.size()) ++m_segment;
    }
    if (m_segment + 1 >= m_path.size()) {
        d.handbrake = true;
        if (!(d == input->Drive())) input->SetDrive(d);
        return;
    }

    const Vec3 p{bus.Position().x, 0, bus.Position().z};
    const Vec3 f = Flat(bus.Forward());
    const float v = vehicle.Speed();
    if (m_stillSince < 0 || (p - m_stillAt).Length() > 1) {
        m_stillAt = p;
        m_stillSince = now;
    }
    auto project = [&](std::size_t k, float& t, float& len) {
        const Vec3 a = m_path[k].at, b = m_path[k + 1].at;
        const Vec3 ab = b - a;
        len = ab.Length();
        t = len > 1e-4f ? Dot(p - a, ab) / (len * len) : 1.0f;
        const float tc = std::clamp(t, 0.0f, 1.0f);
        return (a + ab * tc - p).Length();
    };
    // Move on along the route: past a point, or nearer the next leg than this one; never past a stop.
    while (m_segment + 2 < m_path.size() && m_path[m_segment + 1].stop < 0) {
        float t = 0, len = 0, tn = 0, lenNext = 0;
        const float here = project(m_segment, t, len);
        const float next = project(m_segment + 1, tn, lenNext);
        if (t < 1 && next >= here) break;
        ++m_segment;
    }

    float t = 0, len = 0;
    project(m_segment, t, len);
    const PathPoint& end = m_path[m_segment + 1];
    float want = style.cruise;
    float curvature = 0;
    const Vec3 a = m_path[m_segment].at;
    const Vec3 dir = Flat(end.at - a);

    if (end.stop >= 0) {
        // The last leg onto a stop: follow its line exactly, sideways and heading error fed back.
        Stop& stop = m_stops[static_cast<std::size_t>(end.stop)];
        const float along = Dot(p - stop.at, dir); // negative before the marker
        if (!m_reversing && along > kOvershoot && !stop.fuel) m_reversing = true;
        if (m_reversing && along < -kRetreat) m_reversing = false;
        const float e = Dot(p - a, RightOf(dir));
        const float psi = Wrap(HeadingOf(f) - HeadingOf(dir));
        const float sense = m_reversing ? -1.0f : 1.0f;
        const float psiWanted = -sense * engine::Atan(kLateralGain * e);
        const float yawRate = kHeadingGain * Wrap(psiWanted - psi);
        const float speed = std::max(std::abs(v), 0.4f);
        curvature = sense * yawRate / speed;
        const float toGo = -along;
        if (m_reversing) {
            want = -1.2f;
        } else if (stop.fuel) {
            want = toGo <= 0.3f ? 0.0f : std::min(style.approach, PlanSpeed(0, toGo, m_reaction));
        } else {
            want = std::min(style.approach, PlanSpeed(kCreep, std::max(0.0f, toGo - 3), m_reaction));
        }
        // The run-in to the approach line comes at approach speed already.
        const float fromStart = Dot(p - a, dir);
        if (fromStart < 0) want = std::min(want, style.approach + 0.4f * -fromStart);

        if (std::abs(along) < 2) {
            Approach* rec = nullptr;
            for (auto& r : m_approaches) {
                if (r.stop == stop.id) rec = &r;
            }
            if (!rec) rec = &m_approaches.emplace_back(Approach{stop.id});
            if (std::abs(along) < rec->along) {
                rec->along = std::abs(along);
                rec->lateral = std::abs(Dot(p - stop.at, RightOf(dir)));
                rec->angle = std::abs(psi) * engine::kRadToDeg;
            }
        }
    } else {
        // Pure pursuit toward a point a speed-dependent distance ahead on the route.
        const float lookahead =
            std::clamp(style.lookBase + style.lookGain * std::abs(v), style.lookMin, style.lookMax);
        float remaining = lookahead;
        Vec3 goal = end.at;
        Vec3 from = a + (end.at - a) * std::clamp(t, 0.0f, 1.0f);
        for (std::size_t k = m_segment; k + 1 < m_path.size(); ++k) {
            const Vec3 to = m_path[k + 1].at;
            const float piece = (to - from).Length();
            if (piece >= remaining || m_path[k + 1].stop >= 0) {
                goal = piece >= remaining ? from + (to - from).Normalized() * remaining : to;
                break;
            }
            remaining -= piece;
            from = to;
            goal = to;
        }
        const Vec3 toGoal = goal - p;
        const float distance = std::max(1.0f, toGoal.Length());
        const float alpha = engine::Atan2(Dot(toGoal, RightOf(f)), Dot(toGoal, f));
        curvature = 2 * engine::Sin(alpha) / distance;

        // Slow down for the next bends and for the run onto a stop.
        float ahead = (1 - std::clamp(t, 0.0f, 1.0f)) * len;
        for (std::size_t k = m_segment + 1; k + 1 < m_path.size() && ahead < 60; ++k) {
            const Vec3 in = Flat(m_path[k].at - m_path[k - 1].at),
                       out = Flat(m_path[k + 1].at - m_path[k].at);
            const float turn =
                m_path[k].turn >= 0 ? m_path[k].turn : engine::Acos(std::clamp(Dot(in, out), -1.0f, 1.0f));
            float limit = style.cruise;
            if (turn > 0.25f) limit = std::max(style.corner, style.cruise * (1 - turn / 2.2f));
            if (m_path[k + 1].stop >= 0) limit = std::min(limit, style.approach);
            want = std::min(want, PlanSpeed(limit, ahead, m_reaction));
            ahead += (m_path[k + 1].at - m_path[k].at).Length();
        }
    }

    // The lock narrows with speed: slow down until the bend asked for can be steered.
    if (want > style.corner)
        want = std::min(want, std::max(style.corner, SpeedForCurvature(curvature, vehicle)));

    // A late reaction needs the car seen, and the bus held, that much further back.
    const float late = m_reaction * std::max(0.0f, v);
    const float blocked = TrafficAhead(p, f, kTrafficReach + late);
    if (blocked < kTrafficReach + late) {
        want = std::min(want, std::max(0.0f, (blocked - 12 - late) * 0.5f));
        // A car that ran into the bus holds as long as they touch: back off so that it can go on.
        if (blocked < kTouching && !m_reversing) want = -1.0f;
        m_trafficHold = want <= 0.05f;
        m_seenClear = -1;
    } else if (m_trafficHold) {
        // The way is clear; moving off again takes a reaction.
        if (Reacted(now, m_seenClear))
            m_trafficHold = false;
        else
            want = 0;
    }

    d.steer = Quantize(SteerFor(curvature, vehicle), 0.02f);
    if (want < 0) {
        // Reverse: the brake pedal turns into reverse once the bus stands.
        if (v > want) d.brake = Quantize(std::clamp((v - want) * 0.5f, 0.1f, 0.6f), 0.05f);
    } else if (want <= 0.05f) {
        d.handbrake = true;
    } else {
        const float err = want - v;
        if (v < -0.3f) {
            d.throttle = 0.5f; // throttle brakes a reversing bus
        } else if (err > 0) {
            d.throttle = Quantize(std::clamp(err * 0.8f, 0.05f, 1.0f), 0.05f);
        } else if (err < -0.6f && v > 0.5f) {
            d.brake = Quantize(std::clamp(-err * 0.25f, 0.1f, 1.0f), 0.05f);
        }
    }
    if (!(d == input->Drive())) input->SetDrive(d);
}

void LevelPilot::Finish(engine::World& world, bool completed) {
    m_state = State::Done;
    m_steering = false;
    if (auto* input = world.GetSystem<engine::InputSystem>()) {
        engine::DriveInput stop;
        stop.handbrake = true;
        if (!(stop == input->Drive())) input->SetDrive(stop);
    }
    LevelResult result;
    result.level = m_level ? m_level->index : (GameManager::_Instance ? GameManager::_Instance->levelno : -1);
    result.completed = completed;
    result.gameTime = m_countdownStart >= 0 ? world.Time().time - m_countdownStart : 0;
    result.points = StoredPoints(world) - m_pointsAtStart;
    result.countdown = m_countdown;
    const HitCounter* counter = nullptr;
    if (auto* bus = m_bus.get()) counter = bus->GetComponent<HitCounter>();
    if (counter) result.hits = counter->hits;
    if (m_level) {
        auto collected = [](int index, std::size_t size) {
            return static_cast<int>(std::clamp<long long>(index, 0, static_cast<long long>(size)));
        };
        if (auto* chain = CheckpointManager::_ins.get())
            result.checkpoints = collected(chain->index, m_level->checkpoints.size());
        if (auto* chain = GreenCheckPointsmanager::_ins.get())
            result.gifts = collected(chain->index, m_level->gifts.size());
    }
    // What ended it: the first fault met on the way, else the clock.
    const auto* manager = GameManager::_Instance.get();
    const double now = world.Time().time;
    if (!m_wrongStation.empty()) {
        result.cause = m_wrongStation;
    } else if (completed) {
    } else if (counter && !counter->mine.empty()) {
        result.cause = "mine \"" + counter->mine + "\"";
    } else if (counter && !counter->fail.empty()) {
        result.cause = "fail zone \"" + counter->fail + "\"";
    } else if (manager && manager->m_leftTime <= 0) {
        char where[64];
        std::snprintf(where, sizeof where, "stuck at (%.0f, %.0f)", static_cast<double>(m_stillAt.x),
                      static_cast<double>(m_stillAt.z));
        result.cause = m_stillSince >= 0 && now - m_stillSince >= kStuckSeconds ? where : "time-out";
    } else if (result.hits > 0) {
        result.cause = "cones: " + std::to_string(result.hits) + " hits";
    }
    m_results.push_back(result);
    if (world.Trace().Enabled() && result.cause.empty()) {
        world.Trace().Emit("autopilot", {{"level", result.level},
                                         {"result", completed ? "completed" : "failed"},
                                         {"time", result.gameTime},
                                         {"points", result.points},
                                         {"hits", result.hits}});
    } else if (world.Trace().Enabled()) {
        world.Trace().Emit("autopilot", {{"level", result.level},
                                         {"result", completed ? "completed" : "failed"},
                                         {"time", result.gameTime},
                                         {"points", result.points},
                                         {"hits", result.hits},
                                         {"cause", result.cause}});
    }
    if (onResult) onResult(result);
}

int PlayLevel(const GameOptions& options, double frameSeconds, long long maxFrames,
              std::optional<LevelResult>& result, std::FILE* trace) {
    result.reset();
    Game game(options);
    game.World().Log().SetEcho(false);
    game.World().Trace().SetFile(trace);
    std::string error;
    if (int code = game.Start(error); code != kExitOk) {
        std::fprintf(stderr, "busline-sim: %s\n", error.c_str());
        return code;
    }
    auto* pilot = game.World().GetSystem<LevelPilot>();
    for (long long i = 0; i < maxFrames && pilot && pilot->Results().empty(); ++i) {
        game.Step(frameSeconds);
        if (game.World().FatalError()) {
            std::fprintf(stderr, "busline-sim: %s\n", game.World().FatalError()->c_str());
            return kExitData;
        }
    }
    if (pilot && !pilot->Results().empty()) result = pilot->Results().front();
    return kExitOk;
}

} // namespace app
