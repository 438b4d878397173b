#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

/// The contact handler on each player bus: voice lines at route markers, checkpoint and gift chains with
/// their points and effects, the barrier, mines, fail objects and the power meter, and the score label.
class BusCollision : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;

    inline static engine::Ref<BusCollision> _Instance;

    engine::Ref<engine::Slider> PowerSlider;
    Object GiftText;
    engine::Ref<engine::Text> ScoreText;
    Object CheckPointParticles1;
    Object CheckPointParticles2;

    template <class V> static void Visit(V& v) {
        v.Field("PowerSlider", &BusCollision::PowerSlider);
        v.Field("GiftText", &BusCollision::GiftText);
        v.Field("ScoreText", &BusCollision::ScoreText);
        v.Field("CheckPointParticles1", &BusCollision::CheckPointParticles1);
        v.Field("CheckPointParticles2", &BusCollision::CheckPointParticles2);
        v.Op("rewardFunction", &BusCollision::rewardFunction);
    }

    void Start() override;
    void Update() override;
    void OnCollisionEnter(const engine::Contact& contact) override;
    void OnTriggerEnter(const engine::Contact& contact) override;
    void OnTriggerStay(const engine::Contact& contact) override;
    void OnTriggerExit(const engine::Contact& contact) override;

    /// Adds 15 points; an entry point for scene content.
    void rewardFunction();

private:
    engine::Routine FailDelay();
    engine::Routine MineFn();
    engine::Routine GiftFn();
    void Reward(int points, const engine::Ref<engine::GameObject>& effect, const engine::GameObject& marker);
    void TraceContact(const engine::Contact& contact, const char* type, const char* phase);
};
