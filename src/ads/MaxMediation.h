#pragma once

#include "engine/core/Component.h"

/// Placeholder for an ad network that is not in this build; no fields, no behaviour.
class MaxMediation : public engine::Component {
public:
    template <class V> static void Visit(V&) {}
};
