#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

/// The station handler on each player bus. So far it holds the two objects the level manager switches,
/// the driver character and the lights; the stations themselves are still to come.
class BoxCollision : public engine::Component {
public:
    inline static engine::Ref<BoxCollision> _Instance;

    engine::Ref<engine::GameObject> Driver;
    engine::Ref<engine::GameObject> Lights;

    template <class V> static void Visit(V& v) {
        v.Field("Driver", &BoxCollision::Driver);
        v.Field("Lights", &BoxCollision::Lights);
    }

    void Start() override;
};
