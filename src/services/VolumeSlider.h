#pragma once

#include "engine/core/Component.h"

namespace engine {
class Store;
class World;
} // namespace engine

/// The player's volume on a slider (0..1) beside the sound switch: shows the stored volume when it comes up,
/// and each move sets the volume over everything at once and stores it. The sound switch's pause is
/// separate and unchanged by it.
class VolumeSlider : public engine::Component {
public:
    template <class V> static void Visit(V&) {}

    void OnEnable() override;

    /// The stored volume, 0..1 (absent or out of range reads as full or clamped).
    static float Stored(const engine::Store& store);
    /// Sets the volume over everything from the store; run once when the game starts.
    static void Apply(engine::World& world);

private:
    bool m_listening = false;
};
