#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// The passengers who leave the bus at a drop-off station and the station's cut-scene root; sits on the
/// parent of the station's parking marker.
class DropPassengers : public engine::Component {
public:
    inline static engine::Ref<DropPassengers> instance;

    actors::Characters DropPassengersBus;
    engine::Ref<engine::GameObject> DropCutScene;

    template <class V> static void Visit(V& v) {
        v.Field("DropPassengersBus", &DropPassengers::DropPassengersBus);
        v.Field("DropCutScene", &DropPassengers::DropCutScene);
        v.Op("DropFn", &DropPassengers::DropFn);
        v.Op("DropOn", &DropPassengers::DropOn);
    }

    void Start() override { actors::Register(instance, *this); }
    void DropFn() { actors::Walk(DropPassengersBus); }
    /// Every passenger shown, standing, ready to walk.
    void DropOn() {
        for (const auto& c : DropPassengersBus) {
            if (auto* character = c.get()) {
                character->SetActive(true);
                actors::Idle(*character);
            }
        }
    }
};
