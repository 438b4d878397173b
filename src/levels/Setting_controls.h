#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/view/Animator.h"

/// The three buttons that choose how the player steers. The choice is stored under "Controller" and applied
/// to every vehicle in the first frame it reads a known word, so it holds in every later level.
class Setting_controls : public engine::Component {
public:
    using ButtonRef = engine::Ref<engine::Button>;

    ButtonRef SteeringControler;
    ButtonRef ButtonsControler;
    ButtonRef TiltControler;
    engine::Ref<engine::Animator> SelectButton;
    bool controlChange = true;

    inline static engine::Ref<Setting_controls> _ins;

    template <class V> static void Visit(V& v) {
        v.Field("SteeringControler", &Setting_controls::SteeringControler);
        v.Field("ButtonsControler", &Setting_controls::ButtonsControler);
        v.Field("TiltControler", &Setting_controls::TiltControler);
        v.Field("SelectButton", &Setting_controls::SelectButton);
        v.Field("controlChange", &Setting_controls::controlChange);
        v.Op("SteeringFunction", &Setting_controls::SteeringFunction);
        v.Op("ButtonsFunction", &Setting_controls::ButtonsFunction);
        v.Op("TiltFunction", &Setting_controls::TiltFunction);
    }

    void Start() override;
    void Update() override;

    void SteeringFunction();
    void ButtonsFunction();
    void TiltFunction();

private:
    void Choose(std::string_view word);
};
