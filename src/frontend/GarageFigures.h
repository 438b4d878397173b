#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Text.h"

class MainMenu;

/// The label beside the garage's price: the driving figures of the vehicle on show.
class GarageFigures : public engine::Component {
public:
    engine::Ref<MainMenu> menu;
    engine::Ref<engine::Text> label;

    template <class V> static void Visit(V& v) {
        v.Field("menu", &GarageFigures::menu);
        v.Field("label", &GarageFigures::label);
    }

    void Update() override;

private:
    int m_shown = -1;
};
