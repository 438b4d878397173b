#include "characters/RotateCheckpoint.h"

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"

void RotateCheckpoint::Update() {
    engine::Vec3 axis;
    if (rotateX) {
        axis = {1, 0, 0};
    } else if (rotateY) {
        axis = {0, 1, 0};
    } else if (rotateZ) {
        axis = {0, 0, 1};
    } else {
        return;
    }
    engine::GameObject& object = gameObject();
    // Own axis: the turn goes after the current rotation.
    object.SetLocalRotation(
        (object.LocalRotation() * engine::Quat::AxisAngle(axis, rotateSpeed)).Normalized());
}
