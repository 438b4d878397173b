#include "characters/CAmeraOrbit.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"

#include <algorithm>

void CAmeraOrbit::Update() {
    const engine::InputSystem& input = World().Service<engine::InputSystem>();
    const float dt = static_cast<float>(World().Time().deltaTime);
    const float mouseX = input.GetAxis("Mouse X");
    const float mouseY = input.GetAxis("Mouse Y");
    rotationy += mouseX * mouseSensitivity * dt;
    // Pitch is held at 0 on purpose: the rig only turns about its vertical axis.
    rotationx = std::clamp(rotationx + mouseY * mouseSensitivity * dt, 0.0f, 0.0f);
    gameObject().SetLocalRotation(engine::Quat::Euler(rotationx, rotationy, 0));
}
