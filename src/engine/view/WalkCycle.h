#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <array>
#include <string>

namespace engine {

class Registry;
class Render;

/// A person's walk, posed from how fast its object moves: legs and arms swing about hip and shoulder in step
/// with the distance walked, the body dips as the legs spread, and the whole look turns to face where it
/// walks. Standing still, the limbs settle back to the pose the prefab gives (the idle pose). Only a look: it
/// moves the object's `Render` parts, never the object, so the game is the same with or without it.
class WalkCycle : public Component {
public:
    /// Parts are counted from 1 among the object's `Render` components, as `"Render#N"` counts them.
    template <class V> static void Visit(V& v) {
        v.Field("leftLeg", &WalkCycle::m_leftLeg);
        v.Field("rightLeg", &WalkCycle::m_rightLeg);
        v.Field("leftArm", &WalkCycle::m_leftArm);
        v.Field("rightArm", &WalkCycle::m_rightArm);
        v.Field("stride", &WalkCycle::m_stride);
        v.Field("swing", &WalkCycle::m_swing);
    }

    static constexpr int kMaxParts = 16;

    bool Validate(std::string& error) override;
    void Start() override;
    void LateUpdate() override;

    /// The legs' swing this frame in degrees: the left leg's angle forward, the right's is its opposite.
    float LegSwing() const { return m_legAngle; }
    /// The heading the look faces in the world, degrees about +y (0 along +z).
    float Facing() const { return m_facing; }
    /// Ground speed measured over the last frame, metres per second.
    float Speed() const { return m_speed; }

private:
    struct Part {
        Render* render = nullptr;
        Vec3 offset{};
        Vec3 rotation{};
        float halfLength = 0;
        float swing = 0; ///< share of the leg angle this part turns by: ±1 legs, ∓arm ratio arms, 0 others
    };

    void Pose(float objectHeading);

    int m_leftLeg = 2, m_rightLeg = 3, m_leftArm = 4, m_rightArm = 5;
    float m_stride = 1.5f; ///< metres walked per full cycle (two steps)
    float m_swing = 28;    ///< leg angle at walking pace, degrees

    std::array<Part, kMaxParts> m_parts{};
    int m_partCount = 0;
    float m_legHalf = 0;
    Vec3 m_last{};
    bool m_hasLast = false;
    float m_phase = 0;
    float m_amplitude = 0;
    float m_legAngle = 0;
    float m_facing = 0;
    float m_speed = 0;
};

/// Registers WalkCycle as a look.
void RegisterWalkCycle(Registry& registry);

} // namespace engine
