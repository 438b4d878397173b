#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <string>

/// What the garage knows of one vehicle on show: only `Price` is read by the game.
class VehicleProperty : public engine::Component {
public:
    int Price = 0;
    std::string Name;
    engine::Ref<engine::GameObject> properties;

    template <class V> static void Visit(V& v) {
        v.Field("Price", &VehicleProperty::Price);
        v.Field("Name", &VehicleProperty::Name);
        v.Field("properties", &VehicleProperty::properties);
    }
};
