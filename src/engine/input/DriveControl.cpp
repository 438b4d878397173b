/*
 * Turns pointer events on one on-screen control into changes of the shared driving state. Each
 * change copies the current DriveInput, alters the one field that `control` selects and writes the
 * whole struct back, so controls held together keep each other's values. The held flag ties the
 * calls together: Press and Steer set it, and OnDisable reads it to let go of a control that
 * disappears while in use.
 */
#include "engine/input/DriveControl.h"

#include "engine/core/World.h"
#include "engine/input/Input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace engine {

namespace {

constexpr std::array<std::string_view, 6> kControls = {"throttle", "brake", "handbrake",
                                                       "left",     "right", "wheel"};

} // namespace

bool DriveControl::Validate(std::string& error) {
    if (std::find(kControls.begin(), kControls.end(), control) != kControls.end()) return true;
    error = "field \"control\": \"" + control + "\" is not throttle, brake, handbrake, left, right or wheel";
    return false;
}

bool DriveControl::ShownIn(ControlScheme scheme) const {
    if (control == "left" || control == "right") return scheme == ControlScheme::Buttons;
    if (control == "wheel") return scheme == ControlScheme::SteeringWheel;
    return true;
}

void DriveControl::OnDisable() {
    if (m_held) Release();
}

void DriveControl::Press() {
    InputSystem* input = World().GetSystem<InputSystem>();
    if (!input) return;
    DriveInput d = input->Drive();
    if (control == "throttle") {
        d.throttle = 1;
    } else if (control == "brake") {
        d.brake = 1;
    } else if (control == "handbrake") {
        d.handbrake = true;
    } else if (control == "left") {
        d.steer = -1;
    } else if (control == "right") {
        d.steer = 1;
    } else {
        // "wheel" ends up here too: a press alone gives it no angle, so it is neither marked held
        // nor written until Steer runs.
        return;
    }
    m_held = true;
    input->SetDrive(d);
}

void DriveControl::Release() {
    // Cleared before the lookup, so the control stops counting as held even when the world has no
    // input system.
    m_held = false;
    InputSystem* input = World().GetSystem<InputSystem>();
    if (!input) return;
    DriveInput d = input->Drive();
    if (control == "throttle") {
        d.throttle = 0;
    } else if (control == "brake") {
        d.brake = 0;
    } else if (control == "handbrake") {
        d.handbrake = false;
    } else if (control == "left") {
        // The other arrow may have taken the wheel since.
        if (d.steer < 0) d.steer = 0;
    } else if (control == "right") {
        if (d.steer > 0) d.steer = 0;
    } else if (control == "wheel") {
        d.steer = 0;
    }
    input->SetDrive(d);
}

void DriveControl::Steer(float amount) {
    InputSystem* input = World().GetSystem<InputSystem>();
    if (!input || control != "wheel" || !std::isfinite(amount)) return;
    DriveInput d = input->Drive();
    d.steer = std::clamp(amount, -1.0f, 1.0f);
    // A wheel turned back to the centre counts as not held, so OnDisable then has nothing to undo.
    m_held = d.steer != 0;
    input->SetDrive(d);
}

void RegisterInputComponents(Registry& registry) {
    registry.Add<DriveControl>("DriveControl");
}

} // namespace engine
