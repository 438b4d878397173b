#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace engine {

class GameObject;

/// A camera that chases a vehicle from behind and above, easing toward its place so turns and stops feel
/// smooth. Follows `target`, or the current player vehicle when `target` is empty. Moves in LateUpdate,
/// after the frame's physics and updates.
class ChaseCamera : public Component {
public:
    Ref<GameObject> target;
    float distance = 14;  ///< behind the target, along its heading
    float height = 6;     ///< above the target
    float lookHeight = 2; ///< the point looked at, above the target's origin
    /// How quickly the camera closes the gap, per second of game time (0: it jumps there).
    float smoothing = 4;

    template <class V> static void Visit(V& v) {
        v.Field("target", &ChaseCamera::target);
        v.Field("distance", &ChaseCamera::distance);
        v.Field("height", &ChaseCamera::height);
        v.Field("lookHeight", &ChaseCamera::lookHeight);
        v.Field("smoothing", &ChaseCamera::smoothing);
        v.Op("SnapToTarget", &ChaseCamera::SnapToTarget);
    }

    void OnEnable() override;
    void LateUpdate() override;

    /// Jumps to the place behind the target at once.
    void SnapToTarget();
    /// The object followed this frame, or nullptr.
    GameObject* Followed() const;

private:
    bool Desired(Vec3& position, Vec3& lookAt) const;
    bool m_snap = true;
};

} // namespace engine
