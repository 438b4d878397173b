#pragma once

#include "characters/ActorGroup.h"
#include "engine/core/Component.h"

/// The driver and the hostess walking to the bus.
class DriverHostressWalking : public engine::Component {
public:
    inline static engine::Ref<DriverHostressWalking> Instance;

    actors::Characters Hostess;
    engine::Ref<engine::GameObject> Hostes;

    template <class V> static void Visit(V& v) {
        v.Field("Hostess", &DriverHostressWalking::Hostess);
        v.Field("Hostes", &DriverHostressWalking::Hostes);
        v.Op("PickupDriverFn", &DriverHostressWalking::PickupDriverFn);
        v.Op("IdleHostess", &DriverHostressWalking::IdleHostess);
    }

    void Start() override {
        actors::Register(Instance, *this);
        actors::Idle(Hostess);
    }
    void PickupDriverFn() { actors::Walk(Hostess); }
    /// Only the one character `Hostes` stops; the rest of the group walks on.
    void IdleHostess() {
        if (auto* one = Hostes.get()) actors::Idle(*one);
    }
};
