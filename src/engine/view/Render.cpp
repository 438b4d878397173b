#include "engine/view/Render.h"

#include "engine/core/Assets.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {
constexpr std::array<const char*, kPrimitiveCount> kNames = {"box",   "cylinder", "sphere", "capsule",
                                                             "plane", "ring",     "arrow"};

// Control characters shown as \uXXXX, so a NUL in a name is visible in the message.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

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
    if (!m_texture.empty() && !IsPlainName(m_texture)) {
        error = "texture \"" + Printable(m_texture) +
                "\" must be a plain name of a file in assets/textures (no folder, separator or NUL)";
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
