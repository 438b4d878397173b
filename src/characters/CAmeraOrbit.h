#pragma once

#include "engine/core/Component.h"

/// Turns a camera rig about its vertical axis with the player's pointer or finger.
class CAmeraOrbit : public engine::Component {
public:
    float mouseSensitivity = 100;
    float rotationy = 0;
    float rotationx = 0;

    template <class V> static void Visit(V& v) {
        v.Field("mouseSensitivity", &CAmeraOrbit::mouseSensitivity);
        v.Field("rotationy", &CAmeraOrbit::rotationy);
        v.Field("rotationx", &CAmeraOrbit::rotationx);
    }

    void Update() override;
};
