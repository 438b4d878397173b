/*
 * Turns the stored steering word into the active control scheme. A button method stores its word
 * and raises a flag; the next Update that finds the flag set reads the word back and applies it to
 * the buttons and the input system. The flag is true by default, so an earlier choice is applied
 * without a click.
 */
#include "levels/Setting_controls.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/store/Store.h"
#include "progress/SavedProgress.h"

#include <string>

namespace {

void SetInteractable(const engine::Ref<engine::Button>& button, bool interactable) {
    if (auto* b = button.get()) b->SetInteractable(interactable);
}

} // namespace

void Setting_controls::Start() {
    // The first instance keeps the place; a later one takes it only if the reference is empty.
    if (!_ins) _ins = this;
}

void Setting_controls::Update() {
    if (!controlChange) return;
    const std::string word = World().Prefs().GetString(progress::kController);
    engine::ControlScheme scheme;
    if (word == "buttons") {
        scheme = engine::ControlScheme::Buttons;
    } else if (word == "steering") {
        scheme = engine::ControlScheme::SteeringWheel;
    } else if (word == "tilt") {
        scheme = engine::ControlScheme::Tilt;
    } else {
        return; // missing or unknown: look again next frame
    }
    // The chosen scheme's own button is locked and the other two can be pressed.
    SetInteractable(ButtonsControler, scheme != engine::ControlScheme::Buttons);
    SetInteractable(SteeringControler, scheme != engine::ControlScheme::SteeringWheel);
    SetInteractable(TiltControler, scheme != engine::ControlScheme::Tilt);
    World().Service<engine::InputSystem>().SetControlScheme(scheme);
    // Cleared only after the scheme was applied, so the early return above keeps the request
    // pending.
    controlChange = false;
}

void Setting_controls::Choose(std::string_view word) {
    World().Prefs().SetString(progress::kController, word);
    controlChange = true;
    if (auto* highlight = SelectButton.get()) highlight->SetEnabled(true);
}

void Setting_controls::SteeringFunction() {
    Choose("steering");
}
void Setting_controls::ButtonsFunction() {
    Choose("buttons");
}
void Setting_controls::TiltFunction() {
    Choose("tilt");
}
