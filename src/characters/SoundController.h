#pragma once

#include "engine/core/Component.h"

/// Pauses all audio of the application while its object is enabled; the sound buttons switch the same
/// global pause, and whichever acts last wins.
class SoundController : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void OnEnable() override;
    void OnDisable() override;
};
