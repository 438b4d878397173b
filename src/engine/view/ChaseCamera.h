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
    float lookAhead = 0;  ///< and this far ahead of it along its heading
    /// How quickly the camera closes the gap, per second of game time (0: it jumps there).
    float smoothing = 4;
    /// Solid static shapes (buildings) between the target and the camera pull it in to this far short of
    /// them, never nearer the target than `minDistance`.
    float wallMargin = 0.6f;
    float minDistance = 3;
    /// A point to keep in view as the target nears it (a station marker on the road): inside `focusRange`
    /// metres the camera rises toward `focusHeight`, closes to `focusDistance` and tilts down onto it.
    Ref<GameObject> focus;
    float focusRange = 15;
    float focusHeight = 15;
    float focusDistance = 7;

    template <class V> static void Visit(V& v) {
        v.Field("target", &ChaseCamera::target);
        v.Field("distance", &ChaseCamera::distance);
        v.Field("height", &ChaseCamera::height);
        v.Field("lookHeight", &ChaseCamera::lookHeight);
        v.Field("lookAhead", &ChaseCamera::lookAhead);
        v.Field("smoothing", &ChaseCamera::smoothing);
        v.Field("wallMargin", &ChaseCamera::wallMargin);
        v.Field("minDistance", &ChaseCamera::minDistance);
        v.Field("focus", &ChaseCamera::focus);
        v.Field("focusRange", &ChaseCamera::focusRange);
        v.Field("focusHeight", &ChaseCamera::focusHeight);
        v.Field("focusDistance", &ChaseCamera::focusDistance);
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
    /// Moves `position` toward the target until no building stands between them.
    Vec3 OutOfWalls(Vec3 target, Vec3 position) const;
    bool m_snap = true;
};

} // namespace engine
