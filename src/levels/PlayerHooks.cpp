#include "levels/PlayerHooks.h"

#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/PlayerActions.h"
#include "engine/ui/Button.h"
#include "engine/view/DebugDraw.h"
#include "levels/BoxCollision.h"

#include <cmath>
#include <cstdio>

namespace {

engine::GameObject* OnScreen(engine::World& world, const char* path) {
    engine::GameObject* object = world.Find(path);
    return object && object->ActiveInHierarchy() ? object : nullptr;
}

engine::GameObject* PauseTarget(engine::World& world) {
    // The HUD's pause button stays active behind the pause panel: while the panel is up, the same key
    // resumes.
    if (engine::GameObject* resume = OnScreen(world, "Canvas/pausePannel/ResumeButton")) return resume;
    return OnScreen(world, "Canvas/Drive_cavs/PauseButton");
}

/// While the player's bus has a station marker to park on: a see-through ghost of the bus at the marker's
/// pose, its outline green once distance and angle are within the station's limits, and both gaps as text.
void PaintParkingGuide(engine::World&, engine::DebugDrawList& list) {
    const BoxCollision* station = BoxCollision::_Instance.get();
    if (!station || !station->IsActiveAndEnabled()) return;
    const engine::GameObject* marker = station->objectToCompare.get();
    if (!marker || !marker->ActiveInHierarchy() || (station->positionMatched && station->rotationMatched))
        return;
    const engine::GameObject& bus = station->gameObject();
    const float distance = engine::Distance(bus.Position(), marker->Position());
    const float angle = BoxCollision::ParkingAngle(bus.Rotation(), marker->Rotation());
    const bool near = distance < station->positionThreshold;
    const bool aligned = angle < station->rotationThreshold;

    const engine::Vec3 p = marker->Position();
    const engine::Quat q = marker->Rotation();
    list.boxes.push_back({p + engine::Vec3{0, 1.2f, 0}, q, {2.5f, 2.4f, 11}, {1, 1, 1, 0.22f}, true});
    // The outline on the road: four thin glowing strips round the bus's footprint.
    const bool close = near && aligned;
    const engine::Color edge{close ? 0.2f : 1.0f, close ? 1.0f : 0.8f, close ? 0.3f : 0.2f, 1};
    const struct {
        engine::Vec3 at, size;
    } strips[] = {{{1.3f, 0.06f, 0}, {0.15f, 0.04f, 11.1f}},
                  {{-1.3f, 0.06f, 0}, {0.15f, 0.04f, 11.1f}},
                  {{0, 0.06f, 5.55f}, {2.75f, 0.04f, 0.15f}},
                  {{0, 0.06f, -5.55f}, {2.75f, 0.04f, 0.15f}}};
    for (const auto& s : strips)
        list.boxes.push_back({p + q * s.at, q, s.size, edge, false});

    const engine::Color ok{0.2f, 0.9f, 0.3f, 1}, far{1, 1, 1, 1};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Distance %.2f m", static_cast<double>(distance));
    list.readout.push_back({buffer, near ? ok : far});
    std::snprintf(buffer, sizeof buffer, "Angle %.1f\xC2\xB0", static_cast<double>(angle));
    list.readout.push_back({buffer, aligned ? ok : far});
    // Where the marker lies from the bus, in the driver's terms: which pedal, which way to steer.
    engine::Vec3 forward = bus.Forward();
    forward.y = 0;
    forward = forward.Normalized();
    const engine::Vec3 right{forward.z, 0, -forward.x};
    const engine::Vec3 gap = p - bus.Position();
    const float along = engine::Dot(gap, forward), side = engine::Dot(gap, right);
    std::snprintf(buffer, sizeof buffer, "%.2f m %s, %.2f m %s", static_cast<double>(std::abs(along)),
                  along >= 0 ? "ahead" : "behind", static_cast<double>(std::abs(side)),
                  side >= 0 ? "right" : "left");
    list.readout.push_back({buffer, near ? ok : far});
}

} // namespace

void InstallPlayerHooks(engine::World& world) {
    auto& actions = world.Local<engine::PlayerActions>();
    actions.Define("pause", PauseTarget);
    actions.Define("lights", [](engine::World& w) { return OnScreen(w, "Canvas/Drive_cavs/LightsButton"); });
    // The horn is there while the player drives: the engine runs and the driving controls are up.
    actions.Define("horn", [](engine::World& w) { return OnScreen(w, "Canvas/Controllerbuttons"); });
    world.Local<engine::ButtonClicks>().onClick = [](engine::World& w) {
        if (auto* audio = w.GetSystem<engine::AudioSystem>()) audio->PlayCue("ButtonClick", 0.7f, false);
    };
    world.Local<engine::DebugDraw>().Add(PaintParkingGuide);
}
