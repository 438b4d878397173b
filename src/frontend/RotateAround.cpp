/*
 * Keeps a yaw and a pitch in degrees and turns them into a pose around the target. Start seeds
 * both angles from the object's own rotation, LateUpdate changes them by pointer movement or a
 * steady turn, and ApplyPose writes the result. The drag flag is static, so all instances share
 * it.
 */
#include "frontend/RotateAround.h"

#include "engine/core/World.h"
#include "engine/device/App.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"

#include <algorithm>

void RotateAround::Start() {
    if (!_Instance) _Instance = this;
    isDrag = false;
    const engine::Vec3 angles = gameObject().EulerAngles();
    x = angles.y;
    // Angles read back as 0..360; a camera tilted up by 10 degrees has a pitch of -10, not 350.
    y = angles.x > 180.0f ? angles.x - 360.0f : angles.x;
    if (auto* body = gameObject().GetComponent<engine::Rigidbody>()) body->SetFreezeRotation(true);
    if (auto* around = target.get()) ApplyPose(*around);
}

void RotateAround::Update() {
    auto& input = World().Service<engine::InputSystem>();
    // A second finger ends the drag, and the camera turns by itself until BeginDrag is called
    // again.
    if (World().Service<engine::AppService>().IsMobilePlatform() && input.TouchCount() > 1) isDrag = false;
}

void RotateAround::LateUpdate() {
    auto* around = target.get();
    if (!around) return;
    if (isDrag) {
        const auto& input = World().Service<engine::InputSystem>();
        if (World().Service<engine::AppService>().IsMobilePlatform()) {
            if (input.TouchCount() > 0) {
                const engine::Touch& touch = input.GetTouch(0);
                x += touch.dx * xSpeed * 0.008f;
                y -= touch.dy * ySpeed * 0.008f;
            }
        } else {
            x += input.GetAxis("Mouse X") * xSpeed * 0.02f;
            y -= input.GetAxis("Mouse Y") * ySpeed * 0.02f;
        }
    } else {
        // With rotationSpeed 1 and xSpeed 250 this adds 5 degrees a second, whatever the frame
        // rate.
        x += rotationSpeed * (static_cast<float>(World().Time().deltaTime) * xSpeed * 0.02f);
    }
    y = ClampAngle(y, yMinLimit, yMaxLimit);
    ApplyPose(*around);
}

void RotateAround::BeginDrag() {
    isDrag = true;
}

void RotateAround::EndDrag() {
    isDrag = false;
}

float RotateAround::ClampAngle(float angle, float min, float max) {
    if (angle < -360.0f) angle += 360.0f;
    if (angle > 360.0f) angle -= 360.0f;
    // A designer may give the limits in either order; std::clamp needs them sorted.
    return std::clamp(angle, std::min(min, max), std::max(min, max));
}

void RotateAround::ApplyPose(const engine::GameObject& around) {
    rotation = engine::Quat::Euler(y, x, 0);
    // The offset is turned with the camera, so it keeps facing the target. At zero angles and
    // distance 10 it stands at the target plus (0, 0, -10).
    position = around.Position() + rotation * engine::Vec3{0, 0, -distance};
    gameObject().SetRotation(rotation);
    gameObject().SetPosition(position);
}
