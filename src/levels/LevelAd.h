#pragma once

#include "engine/ui/Button.h"
#include "engine/core/Component.h"

/// A button that shows a rewarded interstitial; the reward enables another button and hides this one.
class LevelAd : public engine::Component {
public:
    engine::Ref<engine::Button> ButtonAd;
    engine::Ref<engine::Button> Buttonitself;

    template <class V> static void Visit(V& v) {
        v.Field("ButtonAd", &LevelAd::ButtonAd);
        v.Field("Buttonitself", &LevelAd::Buttonitself);
        v.Op("NewButtonAD", &LevelAd::NewButtonAD);
        v.Op("ButtonReward", &LevelAd::ButtonReward);
    }

    /// Asks for a rewarded interstitial with `ButtonReward` as its reward.
    void NewButtonAD();
    void ButtonReward();
};
