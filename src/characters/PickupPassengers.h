#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// The passengers of a pick-up station and the station's cut-scene root; sits on the parent of the
/// station's parking marker.
class PickupPassengers : public engine::Component {
public:
    inline static engine::Ref<PickupPassengers> Instance;

    actors::Characters PickupPassengerBus;
    engine::Ref<engine::GameObject> PickupCutscene;

    template <class V> static void Visit(V& v) {
        v.Field("PickupPassengerBus", &PickupPassengers::PickupPassengerBus);
        v.Field("PickupCutscene", &PickupPassengers::PickupCutscene);
        v.Op("PickupFn", &PickupPassengers::PickupFn);
    }

    void Start() override {
        actors::Register(Instance, *this);
        actors::Idle(PickupPassengerBus);
    }
    /// The group walks; its cut-scene shows when there is anyone to walk.
    void PickupFn() {
        actors::Walk(PickupPassengerBus);
        if (!PickupPassengerBus.empty()) {
            if (auto* root = PickupCutscene.get()) root->SetActive(true);
        }
    }
};
