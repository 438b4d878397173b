#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

/// Spins its object about one of its own axes by a fixed step every rendered frame, whatever the frame
/// time or the time scale. Only the first set axis of X, Y, Z counts.
class RotateCheckpoint : public engine::Component {
public:
    float rotateSpeed = 2; ///< degrees per frame
    bool rotateX = false;
    bool rotateY = false;
    bool rotateZ = false;

    template <class V> static void Visit(V& v) {
        v.Field("rotateSpeed", &RotateCheckpoint::rotateSpeed);
        v.Field("rotateX", &RotateCheckpoint::rotateX);
        v.Field("rotateY", &RotateCheckpoint::rotateY);
        v.Field("rotateZ", &RotateCheckpoint::rotateZ);
    }

    void Update() override;

private:
    // The turn of one frame, made again only when the speed or the axis changes: a spinner costs no
    // trigonometry per frame.
    int m_stepAxis = -1;
    float m_stepSpeed = 0;
    engine::Quat m_step;
};
