#pragma once

#include "engine/core/Component.h"

namespace engine {

class Registry;

/// A view into the scene from its object's pose; switched on and off as a component.
class Camera : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("fieldOfView", &Camera::m_fieldOfView);
        v.Field("nearClip", &Camera::m_near);
        v.Field("farClip", &Camera::m_far);
        v.Field("depth", &Camera::m_depth);
    }

    void Awake() override;

    /// Vertical field of view in degrees, kept within 1..179.
    float FieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float degrees);
    float NearClip() const { return m_near; }
    float FarClip() const { return m_far; }
    /// Keeps 0 < near < far; a pair that breaks it is ignored.
    void SetClipPlanes(float nearClip, float farClip);
    /// Among cameras on at once, the one of the highest depth is looked through (a station's over the
    /// drive's).
    int Depth() const { return m_depth; }

private:
    static constexpr float kFieldOfView = 60;
    static constexpr float kNear = 0.3f;
    static constexpr float kFar = 1000;

    float m_fieldOfView = kFieldOfView;
    float m_near = kNear;
    float m_far = kFar;
    int m_depth = 0;
};

/// Registers Camera, Minimap and the looks (Render, WalkCycle).
void RegisterCameraComponents(Registry& registry);

} // namespace engine
