#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/view/Animator.h"

/// Opens the door of a bus model driven by "FOpenDoor" and "FCloseDoor".
class BusDoors : public engine::Component {
public:
    engine::Ref<engine::Animator> Bus;

    template <class V> static void Visit(V& v) {
        v.Field("Bus", &BusDoors::Bus);
        v.Op("BusDoor1", &BusDoors::BusDoor1);
    }

    void BusDoor1() {
        if (auto* bus = Bus.get()) {
            bus->SetBool("FOpenDoor", true);
            bus->SetBool("FCloseDoor", false);
        }
    }
};
