/*
 * Turns its object by a cached one-frame rotation, normalizing the product so that rounding errors
 * do not build up over many frames.
 */
#include "characters/RotateCheckpoint.h"

#include "engine/core/GameObject.h"
#include "engine/core/Math.h"
#include "engine/core/PortableMath.h"

#include <cstdint>

void RotateCheckpoint::Update() {
    // With X and Z both set this gives 0; with none set it gives -1 and the object stays as it is.
    const int axis = rotateX ? 0 : rotateY ? 1 : rotateZ ? 2 : -1;
    if (axis < 0) return;
    // m_stepAxis starts at -1, so the first turn builds the step even at speed 0.
    if (axis != m_stepAxis || !engine::SameBits(rotateSpeed, m_stepSpeed)) {
        static constexpr engine::Vec3 kAxes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        m_step = engine::Quat::AxisAngle(kAxes[axis], rotateSpeed);
        m_stepAxis = axis;
        m_stepSpeed = rotateSpeed;
    }
    engine::GameObject& object = gameObject();
    // Own axis: the turn goes after the current rotation.
    object.SetLocalRotation((object.LocalRotation() * m_step).Normalized());
}
