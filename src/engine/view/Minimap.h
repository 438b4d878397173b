#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace engine {

/// The minimap's view: after every frame's movement it stands over its player target's ground position
/// (x, z), keeping its own height and rotation. Without a target it stays where it is.
class Minimap : public Component {
public:
    template <class V> static void Visit(V& v) { v.Field("target", &Minimap::m_target); }

    /// The player target to follow; nullptr stops following.
    void SetTarget(GameObject* target) { m_target = target; }
    GameObject* Target() const { return m_target.get(); }

    void LateUpdate() override;

private:
    Ref<GameObject> m_target;
};

} // namespace engine
