#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"

#include <vector>

/// Keeps a rewarded-ad button disabled, with everything inside it hidden, until rewarded slot 0 holds
/// an ad that can be shown; checks again every `RecheckTime` seconds of real time.
class RewardReadyCheck : public engine::Component {
public:
    engine::Ref<engine::Button> RewardedBtn;
    float RecheckTime = 2;
    std::vector<engine::Ref<engine::GameObject>> heirarchy;

    template <class V> static void Visit(V& v) {
        v.Field("RewardedBtn", &RewardReadyCheck::RewardedBtn);
        v.Field("RecheckTime", &RewardReadyCheck::RecheckTime);
        v.Field("heirarchy", &RewardReadyCheck::heirarchy);
    }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Routine CheckIfRewardReady();
    static bool RewardReady();
    void SetInteractable(bool interactable);
    engine::GameObject* ButtonObject() const;
};
