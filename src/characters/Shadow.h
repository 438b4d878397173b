#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

/// A flat shadow that stays under its target, turned with the target's heading and never tilted.
class Shadow : public engine::Component {
public:
    engine::Ref<engine::GameObject> target;
    float offset = 0;

    template <class V> static void Visit(V& v) {
        v.Field("target", &Shadow::target);
        v.Field("offset", &Shadow::offset);
    }

    /// The target's heading: its rotation's y and w parts alone, made unit length (no rotation when both
    /// are 0).
    static engine::Quat Heading(engine::Quat rotation);

    void Start() override;
    void Update() override;
};
