#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

/// Keeps its object facing the player's vehicle, as it was when the component started.
class LookAt : public engine::Component {
public:
    engine::Ref<engine::GameObject> target;

    template <class V> static void Visit(V& v) { v.Field("target", &LookAt::target); }

    void Start() override;
    void Update() override;
};
