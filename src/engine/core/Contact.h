#pragma once

#include "engine/core/Math.h"

#include <string_view>

namespace engine {

class GameObject;

/// What a contact callback is told about the other object.
struct Contact {
    GameObject& other;
    std::string_view otherTag;
    Vec3 point{};
    Vec3 normal{};
};

} // namespace engine
