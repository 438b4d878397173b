#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Math.h"

/// The garage's orbit camera: circles `target` at `distance`, turning by itself, or following the pointer
/// while the player drags on the orbit view (BeginDrag / EndDrag, wired to the view's pointer trigger).
class RotateAround : public engine::Component {
public:
    inline static engine::Ref<RotateAround> _Instance;
    inline static bool isDrag = false;

    engine::Ref<engine::GameObject> target;
    float distance = 10;
    float xSpeed = 250;
    float ySpeed = 120;
    float yMinLimit = -20;
    float yMaxLimit = 80;
    float rotationSpeed = 0;

private:
    float x = 0;
    float y = 0;
    engine::Vec3 position{};
    engine::Quat rotation{};

public:
    template <class V> static void Visit(V& v) {
        v.Field("target", &RotateAround::target);
        v.Field("distance", &RotateAround::distance);
        v.Field("xSpeed", &RotateAround::xSpeed);
        v.Field("ySpeed", &RotateAround::ySpeed);
        v.Field("yMinLimit", &RotateAround::yMinLimit);
        v.Field("yMaxLimit", &RotateAround::yMaxLimit);
        v.Field("rotationSpeed", &RotateAround::rotationSpeed);
        v.Field("x", &RotateAround::x);
        v.Field("y", &RotateAround::y);
        v.Field("position", &RotateAround::position);
        v.Field("rotation", &RotateAround::rotation);

        v.Op("BeginDrag", &RotateAround::BeginDrag);
        v.Op("EndDrag", &RotateAround::EndDrag);
    }

    void Start() override;
    void Update() override;
    void LateUpdate() override;

    /// A pointer went down on the orbit view: the camera follows it instead of turning by itself.
    void BeginDrag();
    void EndDrag();

    float Yaw() const { return x; }
    float Pitch() const { return y; }

private:
    static float ClampAngle(float angle, float min, float max);
    void ApplyPose(const engine::GameObject& around);
};
