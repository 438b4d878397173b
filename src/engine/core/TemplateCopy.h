#pragma once

#include "engine/core/Math.h"

namespace engine {

class GameObject;
class World;

/// Copies object subtrees (templates and live objects) with their own fields, components and field values.
class TemplateCopy {
public:
    /// Places the copy under `parent` (or as a root) at the pose and wakes it if its place is active;
    /// references into the copied subtree point into the copy.
    static GameObject* Copy(World& world, const GameObject& original, Vec3 position, Quat rotation,
                            GameObject* parent);
};

} // namespace engine
