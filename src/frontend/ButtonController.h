#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Button.h"

#include <string>

/// A two-state button whose picture flips on every press; leaving the pressed state offers a rewarded ad.
class ButtonController : public engine::Component {
public:
    engine::Ref<engine::Button> button;
    std::string pressedSprite;
    std::string normalSprite;

private:
    bool isPressed = true;

public:
    template <class V> static void Visit(V& v) {
        v.Field("button", &ButtonController::button);
        v.Field("pressedSprite", &ButtonController::pressedSprite);
        v.Field("normalSprite", &ButtonController::normalSprite);
        v.Field("isPressed", &ButtonController::isPressed);

        v.Op("ToggleButtonState", &ButtonController::ToggleButtonState);
        v.Op("YourMethod", &ButtonController::YourMethod);
    }

    void ToggleButtonState(int index);
    /// The reward: one log line.
    void YourMethod(int index);

    bool IsPressed() const { return isPressed; }
};
