#include "engine/view/Render.h"

#include <array>
#include <cmath>

namespace engine {

namespace {
constexpr std::array<const char*, kPrimitiveCount> kNames = {"box",   "cylinder", "sphere", "capsule",
                                                             "plane", "ring",     "arrow"};
}

bool PrimitiveByName(std::string_view name, Primitive& out) {
    for (int i = 0; i < kPrimitiveCount; ++i) {
        if (name == kNames[static_cast<std::size_t>(i)]) {
            out = static_cast<Primitive>(i);
            return true;
        }
    }
    return false;
}

const char* PrimitiveName(Primitive primitive) {
    auto index = static_cast<std::size_t>(primitive);
    return index < kNames.size() ? kNames[index] : "?";
}

bool Render::Validate(std::string& error) {
    if (!PrimitiveByName(m_primitiveName, m_primitive)) {
        error = "primitive \"" + m_primitiveName +
                "\" is none of box, cylinder, sphere, capsule, plane, ring, arrow";
        return false;
    }
    for (float s : {m_size.x, m_size.y, m_size.z}) {
        if (!std::isfinite(s)) {
            error = "size must be finite";
            return false;
        }
    }
    return true;
}

} // namespace engine
