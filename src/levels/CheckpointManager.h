#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <vector>

/// The checkpoint chain of a level: its markers appear one at a time, in route order, as the bus collects
/// them ("dollar" and "RewardCheck" contacts advance it).
class CheckpointManager : public engine::Component {
public:
    /// The latest chain to wake replaces the earlier one.
    inline static engine::Ref<CheckpointManager> _ins;

    std::vector<engine::Ref<engine::GameObject>> MyCheckPoint;
    engine::Ref<engine::AudioSource> CheckPointVoice;
    int index = 0;

    template <class V> static void Visit(V& v) {
        v.Field("MyCheckPoint", &CheckpointManager::MyCheckPoint);
        v.Field("CheckPointVoice", &CheckpointManager::CheckPointVoice);
        v.Field("index", &CheckpointManager::index);
        v.Op("NextPoint", &CheckpointManager::NextPoint);
    }

    void Awake() override;
    void Start() override;

    /// Shows the next marker and plays the chain's sound; past the last marker nothing shows.
    void NextPoint();
};
