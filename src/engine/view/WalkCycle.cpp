#include "engine/view/WalkCycle.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/Reflection.h"
#include "engine/core/World.h"
#include "engine/view/Render.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr float kDegrees = 180.0f / kPi;
// Below this a person stands; above the other, it was moved, not walked (a copy placed, a scene jump).
constexpr float kStandingSpeed = 0.05f;
constexpr float kTeleportSpeed = 15.0f;
constexpr float kWalkingPace = 1.4f;
constexpr float kArmShare = 0.8f;
// How fast the swing fades in and out, and the look turns, per second.
constexpr float kSettle = 6.0f;
constexpr float kTurnRate = 540.0f;

float HeadingOf(Vec3 forward) {
    return Atan2(forward.x, forward.z) * kDegrees;
}

// The signed difference a - b brought into -180..180.
float AngleDelta(float a, float b) {
    float d = std::fmod(a - b, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

} // namespace

bool WalkCycle::Validate(std::string& error) {
    for (int part : {m_leftLeg, m_rightLeg, m_leftArm, m_rightArm}) {
        if (part < 0 || part > kMaxParts) {
            error = "limbs are counted 1.." + std::to_string(kMaxParts) + " among the Render parts (0: none)";
            return false;
        }
    }
    if (!std::isfinite(m_stride) || m_stride <= 0) {
        error = "stride must be a length above 0";
        return false;
    }
    if (!std::isfinite(m_swing)) {
        error = "swing must be finite";
        return false;
    }
    return true;
}

void WalkCycle::Start() {
    m_partCount = 0;
    for (const auto& component : gameObject().Components()) {
        auto* render = dynamic_cast<Render*>(component.get());
        if (!render || m_partCount == kMaxParts) continue;
        Part& part = m_parts[static_cast<std::size_t>(m_partCount++)];
        part.render = render;
        part.offset = render->Offset();
        part.rotation = render->RotationDegrees();
        part.halfLength = render->Size().y * 0.5f;
        const int ordinal = m_partCount;
        part.swing = ordinal == m_leftLeg    ? 1.0f
                     : ordinal == m_rightLeg ? -1.0f
                     : ordinal == m_leftArm  ? -kArmShare
                     : ordinal == m_rightArm ? kArmShare
                                             : 0.0f;
        if (ordinal == m_leftLeg) m_legHalf = part.halfLength;
    }
    m_hasLast = false;
    m_facing = HeadingOf(gameObject().Forward());
}

void WalkCycle::LateUpdate() {
    const GameObject& self = gameObject();
    const auto dt = static_cast<float>(World().Time().deltaTime);
    const Vec3 at = self.Position();
    if (dt <= 0) return;
    Vec3 moved = m_hasLast ? at - m_last : Vec3{};
    moved.y = 0;
    m_last = at;
    m_hasLast = true;
    const float distance = moved.Length();
    m_speed = distance / dt;
    const bool walking = m_speed > kStandingSpeed && m_speed < kTeleportSpeed;

    const float settle = 1.0f - std::exp(-kSettle * dt);
    const float target = walking ? std::min(1.0f, m_speed / kWalkingPace) : 0.0f;
    m_amplitude += (target - m_amplitude) * settle;
    if (walking) {
        m_phase = std::fmod(m_phase + distance / m_stride * 2 * kPi, 2 * kPi);
        const float delta = AngleDelta(HeadingOf(moved), m_facing);
        const float step = kTurnRate * dt;
        m_facing += std::clamp(delta, -step, step);
    } else if (m_amplitude < 0.01f) {
        // Settled: the next step starts from the legs together, not mid-stride.
        m_amplitude = 0;
        m_phase = 0;
    }
    m_legAngle = m_swing * m_amplitude * Sin(m_phase);
    Pose(HeadingOf(self.Forward()));
}

void WalkCycle::Pose(float objectHeading) {
    const float yaw = AngleDelta(m_facing, objectHeading);
    const Quat turn = Quat::Euler(0, yaw, 0);
    // Both legs spread by the same angle, so the body sinks by as much as a foot would rise off the ground.
    const float dip = m_legHalf * 2 * (1 - Cos(m_legAngle / kDegrees));
    for (int i = 0; i < m_partCount; ++i) {
        Part& part = m_parts[static_cast<std::size_t>(i)];
        Vec3 offset = part.offset;
        Vec3 rotation = part.rotation;
        if (part.swing != 0) {
            // A limb hangs from the top of its shape: swing it about that point.
            const float angle = m_legAngle * part.swing;
            const Vec3 pivot = offset + Vec3{0, part.halfLength, 0};
            offset = pivot + Quat::Euler(angle, 0, 0) * Vec3{0, -part.halfLength, 0};
            rotation.x += angle;
        }
        offset.y -= dip;
        rotation.y += yaw;
        part.render->SetPose(turn * offset, rotation);
    }
}

void RegisterWalkCycle(Registry& registry) {
    registry.Add<WalkCycle>("WalkCycle").look = true;
}

} // namespace engine
