/*
 * Keeps a list of watched paths and, at the end of each due frame, looks each object up, works out
 * its heading and speed and emits one trace event. Between samples it holds no object pointer,
 * only the path and the last position and time, so objects may come and go.
 */
#include "engine/physics/PoseProbe.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>

namespace engine {

void PoseProbe::Watch(const std::string& path, int every, std::int64_t frame) {
    std::erase_if(m_probes, [&](const Probe& p) { return p.path == path; });
    if (every <= 0) return;
    m_probes.push_back({path, every, frame});
}

void PoseProbe::EndFrame(World& world) {
    if (m_probes.empty() || !world.Trace().Enabled()) return;
    const std::int64_t frame = world.Frame();
    const double now = world.Time().time;
    for (Probe& probe : m_probes) {
        // Counted from firstFrame: watched at frame 7 with every 5, the samples fall on 7, 12 and
        // 17.
        if ((frame - probe.firstFrame) % probe.every != 0) continue;
        const GameObject* object = world.Find(probe.path);
        if (!object) {
            // Dropping the last sample keeps the distance to an object that reappears from
            // counting as speed.
            probe.hasLast = false;
            continue;
        }
        const Vec3 position = object->Position();
        Vec3 forward = object->Forward();
        float heading = Atan2(forward.x, forward.z) * kRadToDeg;
        if (heading < 0) heading += 360.0f;
        // A tiny negative angle plus 360 rounds to 360.0f, which must wrap to 0.
        if (heading >= 360.0f) heading -= 360.0f;
        float speed = 0;
        if (const auto* body = object->GetComponent<Rigidbody>(); body && body->HasBody()) {
            speed = body->Velocity().Length();
        } else if (probe.hasLast && now > probe.lastTime) {
            Vec3 moved = position - probe.lastPosition;
            moved.y = 0;
            speed = static_cast<float>(moved.Length() / (now - probe.lastTime));
        }
        probe.hasLast = true;
        probe.lastPosition = position;
        probe.lastTime = now;
        world.Trace().Emit("pose", {{"object", probe.path},
                                    {"position", TraceValue::Vector(position.x, position.y, position.z)},
                                    {"heading", heading},
                                    {"speed", speed}});
    }
}

} // namespace engine
