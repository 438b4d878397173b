#pragma once

#include "engine/core/Component.h"

/// Reserved place for a second analytics service's start-up; its start step does nothing.
class GameAnalyticsInitializer : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void Start() override {}
};
