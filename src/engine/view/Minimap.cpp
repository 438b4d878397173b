/*
 * Copies x and z outright, with no easing; a target that no longer resolves leaves the position
 * unchanged.
 */
#include "engine/view/Minimap.h"

#include "engine/core/GameObject.h"

namespace engine {

void Minimap::LateUpdate() {
    GameObject* target = m_target.get();
    if (!target) return;
    const Vec3 at = target->Position();
    const Vec3 own = gameObject().Position();
    gameObject().SetPosition({at.x, own.y, at.z});
}

} // namespace engine
