#pragma once

#include "engine/core/Component.h"

/// A level's own animated barrier. The level manager knows one barrier, but every level that has one keeps
/// it at its own place: when its level is shown, the barrier hands its animation controller to the manager.
class LevelBarrier : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void OnEnable() override;
};
