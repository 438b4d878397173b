/*
 * Checks a shape's scene data and works out its motion over time. Validate turns the primitive's
 * name into the enum and rejects bad fields, OnEnable starts the clocks, and Advance returns the
 * pose, size and colour for a given time. Opening is stateful, a fraction from 0 to 1 moved step
 * by step, while burst, pulse and rise are computed directly from the age since enabling.
 */
#include "engine/view/Render.h"

#include "engine/core/Assets.h"
#include "engine/core/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {
// The order must follow the Primitive enum, because indexes are cast to and from it.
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
    for (float v : {m_openSeconds, m_pulse, m_pulseRate, m_burst, m_rise, m_pivot.x, m_pivot.y, m_pivot.z,
                    m_openRotation.x, m_openRotation.y, m_openRotation.z}) {
        if (!std::isfinite(v)) {
            error = "motion fields (pivot, openRotation, openSeconds, pulse, pulseRate, burst, rise) must be "
                    "finite";
            return false;
        }
    }
    if (m_burst < 0 || m_openSeconds < 0) {
        error = "burst and openSeconds cannot be negative";
        return false;
    }
    return true;
}

void Render::OnEnable() {
    // A copy made while playing gets its fields, not what Validate worked out from them.
    if (!PrimitiveByName(m_primitiveName, m_primitive)) m_primitive = Primitive::Box;
    // Both clocks restart together, so time spent disabled does not move m_open, which keeps its
    // value, while burst, pulse and rise begin again from age 0.
    m_onSince = m_advanced = World().Time().time;
}

bool Render::Advance(double now, bool open, Vec3& offset, Quat& turn, Vec3& size, Color& color) {
    const double dt = now - m_advanced;
    if (std::isfinite(dt) && dt > 0) {
        m_advanced = now;
        // With openSeconds 2 and dt 0.5, m_open moves by 0.25 toward 1 or 0. With openSeconds 0
        // the step is 1, a full jump.
        const double step = m_openSeconds > 0 ? dt / m_openSeconds : 1.0;
        m_open = static_cast<float>(open ? std::min(1.0, m_open + step) : std::max(0.0, m_open - step));
    }
    const double since = now - m_onSince;
    // The clamp keeps the age finite and non-negative, so a clock that went backwards reads as age
    // 0.
    const float age = std::isfinite(since) ? static_cast<float>(std::clamp(since, 0.0, 1e6)) : 0.0f;
    offset = m_offset;
    size = m_size;
    color = m_color;
    turn = Quat::Euler(m_rotation);
    if (m_open > 0) {
        // Eased both ways, so an arm or a door starts and stops gently.
        const float e = m_open * m_open * (3 - 2 * m_open);
        // At m_open 0.25, e is 0.0625 * 2.5 = 0.156, so a 90 degree opening has turned about 14
        // degrees.
        const Quat swing = Quat::Euler(m_openRotation * e);
        // The part circles the pivot at a constant distance, and its own rotation is applied
        // before the swing.
        offset = m_pivot + swing * (m_offset - m_pivot);
        turn = swing * turn;
    }
    if (m_burst > 0) {
        const float p = age / m_burst;
        // False tells the caller the burst is over; size, offset and colour are then left without
        // the burst's scaling or fade.
        if (p >= 1) return false;
        // Growth starts at a third and slows toward full size: at p 0.5 it is 1/3 + 2/3 * 0.75 =
        // 0.83, with alpha halved.
        const float grow = 1.0f / 3.0f + (2.0f / 3.0f) * (1 - (1 - p) * (1 - p));
        size = size * grow;
        offset = offset * grow;
        color.a *= 1 - p;
    }
    if (m_pulse != 0) {
        // Each part swells on its own beat, taken from where it sits.
        const float phase = m_offset.x * 3.1f + m_offset.y * 1.7f + m_offset.z * 2.3f;
        // A pulse of 0.1 swings the size between 0.9 and 1.1 times. The phase uses the resting
        // m_offset, so opening or bursting does not disturb the beat.
        size = size * (1 + m_pulse * std::sin(6.2831853f * m_pulseRate * age + phase));
    }
    // Added after the burst scaling, so the climb is not shrunk by it.
    offset.y += m_rise * age;
    return true;
}

} // namespace engine
