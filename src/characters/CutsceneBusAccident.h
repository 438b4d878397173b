/*
 * Lets a scene start and stop a group of characters together through two named operations. Start
 * leaves the group idle until BusAccident sets it walking.
 */
#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// The characters of the accident scene.
class CutsceneBusAccident : public engine::Component {
public:
    // The first instance to start is kept here; later ones do not replace it while it is set.
    inline static engine::Ref<CutsceneBusAccident> Instance;

    actors::Characters MovingCharacters;

    template <class V> static void Visit(V& v) {
        v.Field("MovingCharacters", &CutsceneBusAccident::MovingCharacters);
        v.Op("BusAccident", &CutsceneBusAccident::BusAccident);
        v.Op("StopBusAccident", &CutsceneBusAccident::StopBusAccident);
    }

    void Start() override {
        actors::Register(Instance, *this);
        actors::Idle(MovingCharacters);
    }
    void BusAccident() { actors::Walk(MovingCharacters); }
    void StopBusAccident() { actors::Idle(MovingCharacters); }
};
