#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Text.h"

class MainMenu;

/// The garage's readouts of the vehicle on show: its name, its driving figures, and in place of the price
/// once it is owned, "Owned" or "Selected" (the bus a level would start with).
class GarageFigures : public engine::Component {
public:
    engine::Ref<MainMenu> menu;
    engine::Ref<engine::Text> label;
    engine::Ref<engine::Text> name;
    engine::Ref<engine::Text> price;
    engine::Ref<engine::Text> state;

    template <class V> static void Visit(V& v) {
        v.Field("menu", &GarageFigures::menu);
        v.Field("label", &GarageFigures::label);
        v.Field("name", &GarageFigures::name);
        v.Field("price", &GarageFigures::price);
        v.Field("state", &GarageFigures::state);
    }

    void Update() override;

private:
    enum class Shown : unsigned char { Nothing, ForSale, Owned, Selected };
    int m_shown = -1;
    Shown m_state = Shown::Nothing;
};
