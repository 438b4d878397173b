#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <vector>

/// The gift chain of a level: its markers appear one at a time, in route order, as the bus collects them
/// ("Gift" contacts advance it).
class GreenCheckPointsmanager : public engine::Component {
public:
    /// The latest chain to wake replaces the earlier one.
    inline static engine::Ref<GreenCheckPointsmanager> _ins;

    std::vector<engine::Ref<engine::GameObject>> GreenCheckPoints;
    engine::Ref<engine::AudioSource> GreenCheckpointSounds;
    int index = 0;

    template <class V> static void Visit(V& v) {
        v.Field("GreenCheckPoints", &GreenCheckPointsmanager::GreenCheckPoints);
        v.Field("GreenCheckpointSounds", &GreenCheckPointsmanager::GreenCheckpointSounds);
        v.Field("index", &GreenCheckPointsmanager::index);
        v.Op("NextGreenPoint", &GreenCheckPointsmanager::NextGreenPoint);
    }

    void Awake() override;
    void Start() override;

    /// Shows the next marker and plays the chain's sound; past the last marker nothing shows.
    void NextGreenPoint();
};
