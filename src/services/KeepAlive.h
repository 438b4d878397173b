#pragma once

#include "engine/core/Component.h"

/// Keeps its own object across scene loads; each load of its scene adds one more kept copy.
class KeepAlive : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void Awake() override;
};
