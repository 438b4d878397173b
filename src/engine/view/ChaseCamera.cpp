#include "engine/view/ChaseCamera.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"

#include <algorithm>
#include <cmath>

namespace engine {

GameObject* ChaseCamera::Followed() const {
    if (GameObject* t = target.get()) return t;
    VehicleController* vehicle = VehicleController::Current(World());
    return vehicle ? &vehicle->gameObject() : nullptr;
}

bool ChaseCamera::Desired(Vec3& position, Vec3& lookAt) const {
    const GameObject* followed = Followed();
    if (!followed) return false;
    const Vec3 at = followed->Position();
    // Heading only: the camera neither rolls nor dips with the bus.
    Vec3 forward = followed->Forward();
    forward.y = 0;
    forward = forward.Normalized();
    if (forward.Length() < 0.5f) forward = {0, 0, 1};
    float back = distance, up = height;
    lookAt = at + forward * lookAhead + Vec3{0, lookHeight, 0};
    if (const GameObject* f = focus.get(); f && f->ActiveInHierarchy() && focusRange > 0) {
        Vec3 gap = f->Position() - at;
        gap.y = 0;
        // Smoothstep in from the edge of the range, so the camera starts moving without a jolt.
        const float w = std::clamp(1.0f - gap.Length() / focusRange, 0.0f, 1.0f);
        const float blend = w * w * (3 - 2 * w);
        back += (focusDistance - back) * blend;
        up += (focusHeight - up) * blend;
        lookAt = lookAt + (f->Position() - lookAt) * blend;
    }
    position = at - forward * back + Vec3{0, up, 0};
    return true;
}

Vec3 ChaseCamera::OutOfWalls(Vec3 target, Vec3 position) const {
    const PhysicsSystem* physics = World().GetSystem<PhysicsSystem>();
    if (!physics) return position;
    Vec3 reach = position - target;
    reach.y = 0;
    const float length = reach.Length();
    if (!(length > 1e-3f)) return position;
    const float free = physics->CastStatic(target, position) * length;
    if (free >= length) return position;
    const float keep =
        std::clamp(free - std::max(0.0f, wallMargin), std::min(length, std::max(0.0f, minDistance)), length);
    const Vec3 pulled = target + reach * (keep / length);
    return {pulled.x, position.y, pulled.z};
}

void ChaseCamera::OnEnable() {
    // Shown again after a cut-scene: start behind the bus, not where the camera was left.
    m_snap = true;
}

void ChaseCamera::SnapToTarget() {
    m_snap = true;
    LateUpdate();
}

void ChaseCamera::LateUpdate() {
    Vec3 position, lookAt;
    if (!Desired(position, lookAt)) return;
    GameObject& self = gameObject();
    Vec3 next = position;
    if (m_snap || !(smoothing > 0)) {
        m_snap = false;
    } else {
        const double dt = World().Time().deltaTime;
        const float blend = 1.0f - static_cast<float>(Exp(-static_cast<double>(smoothing) * dt));
        const Vec3 from = self.Position();
        next = from + (position - from) * blend;
    }
    // After the easing: a wall coming between them must not wait for the camera to catch up.
    if (const GameObject* followed = Followed()) next = OutOfWalls(followed->Position(), next);
    self.SetPosition(next);
    self.LookAt(lookAt);
}

} // namespace engine
