#pragma once

#include "engine/core/Component.h"

/// Reserved place for the tracking-permission request; its creation step does nothing.
class AttPermissionRequest : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void Awake() override {}
};
