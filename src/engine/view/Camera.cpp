/*
 * Enforces the limits on a camera's lens values and registers the view components. Awake sends
 * loaded values through the public setters, so one set of checks covers scene data and code.
 */
#include "engine/view/Camera.h"

#include "engine/view/Minimap.h"
#include "engine/view/Render.h"
#include "engine/view/WalkCycle.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Camera::Awake() {
    // Scene data is checked once here so the setters' rules hold from the first frame.
    const float fieldOfView = m_fieldOfView;
    const float nearClip = m_near;
    const float farClip = m_far;
    // Defaults go in first because the setters leave members untouched on bad input: a loaded near
    // of 5 with far 2 ends as 0.3 and 1000.
    m_fieldOfView = kFieldOfView;
    m_near = kNear;
    m_far = kFar;
    SetFieldOfView(fieldOfView);
    SetClipPlanes(nearClip, farClip);
}

void Camera::SetFieldOfView(float degrees) {
    if (!std::isfinite(degrees)) return;
    m_fieldOfView = std::clamp(degrees, 1.0f, 179.0f);
}

void Camera::SetClipPlanes(float nearClip, float farClip) {
    if (!std::isfinite(nearClip) || !std::isfinite(farClip) || nearClip <= 0 || farClip <= nearClip) return;
    m_near = nearClip;
    m_far = farClip;
}

void RegisterCameraComponents(Registry& registry) {
    registry.Add<Camera>("Camera");
    registry.Add<Minimap>("Minimap");
    registry.Add<Render>("Render").look = true;
    RegisterWalkCycle(registry);
}

} // namespace engine
