#pragma once

#include "engine/core/Component.h"
#include "engine/core/World.h"

/// Spins its object steadily about its own forward axis.
class RotateObject : public engine::Component {
public:
    float rotationSpeed = 5; ///< degrees per second of game time

    template <class V> static void Visit(V& v) { v.Field("rotationSpeed", &RotateObject::rotationSpeed); }

    void Update() override {
        const float degrees = rotationSpeed * static_cast<float>(World().Time().deltaTime);
        gameObject().SetLocalRotation(gameObject().LocalRotation() *
                                      engine::Quat::AxisAngle({0, 0, 1}, degrees));
    }
};
