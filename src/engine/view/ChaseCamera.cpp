#include "engine/view/ChaseCamera.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/physics/Vehicle.h"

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
    position = at - forward * distance + Vec3{0, height, 0};
    lookAt = at + Vec3{0, lookHeight, 0};
    return true;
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
    if (m_snap || !(smoothing > 0)) {
        m_snap = false;
        self.SetPosition(position);
    } else {
        const double dt = World().Time().deltaTime;
        const float blend = 1.0f - static_cast<float>(Exp(-static_cast<double>(smoothing) * dt));
        const Vec3 from = self.Position();
        self.SetPosition(from + (position - from) * blend);
    }
    self.LookAt(lookAt);
}

} // namespace engine
