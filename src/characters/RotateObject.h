#pragma once

#include "engine/core/Component.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"

#include <cstdint>

/// Spins its object steadily about its own forward axis.
class RotateObject : public engine::Component {
public:
    float rotationSpeed = 5; ///< degrees per second of game time

    template <class V> static void Visit(V& v) { v.Field("rotationSpeed", &RotateObject::rotationSpeed); }

    void Update() override {
        const float degrees = rotationSpeed * static_cast<float>(World().Time().deltaTime);
        // Frames of one length turn by the same step: its trigonometry is done once.
        if (!engine::SameBits(degrees, m_stepDegrees)) {
            m_step = engine::Quat::AxisAngle({0, 0, 1}, degrees);
            m_stepDegrees = degrees;
        }
        gameObject().SetLocalRotation(gameObject().LocalRotation() * m_step);
    }

private:
    float m_stepDegrees = 0;
    engine::Quat m_step; // the turn by m_stepDegrees
};
