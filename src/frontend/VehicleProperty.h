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

    /// A negative price would pay out on buying, and could overflow the balance.
    bool Validate(std::string& error) override {
        if (Price >= 0) return true;
        error = "field \"Price\" is " + std::to_string(Price) + ", a price cannot be negative";
        return false;
    }
};
