#pragma once

#include "engine/core/Component.h"
#include "engine/input/Input.h"

#include <string>

namespace engine {

class Registry;

/// An on-screen driving control: a pedal or arrow held by the player, or the steering wheel. It writes the
/// input system's driving inputs, which the vehicle controller reads in its scheme. Bind a pointer trigger's
/// down and up to `Press` and `Release`, a slider's value (-1..1) to `Steer`.
class DriveControl : public Component {
public:
    /// "throttle", "brake", "handbrake", "left", "right" or "wheel".
    std::string control = "throttle";

    template <class V> static void Visit(V& v) {
        v.Field("control", &DriveControl::control);
        v.Op("Press", &DriveControl::Press);
        v.Op("Release", &DriveControl::Release);
        v.Op("Steer", &DriveControl::Steer);
    }

    bool Validate(std::string& error) override;
    /// A released control lets go of what it holds when its object goes (a hidden button is not held).
    void OnDisable() override;

    void Press();
    void Release();
    /// The wheel's turn, -1 (full left) .. 1 (full right).
    void Steer(float amount);
    bool Held() const { return m_held; }
    /// Whether a screen showing `scheme`'s controls shows this one: the arrows only for buttons, the wheel
    /// only for the wheel, the pedals always (tilt steers with the device).
    bool ShownIn(ControlScheme scheme) const;

private:
    bool m_held = false;
};

/// Registers DriveControl.
void RegisterInputComponents(Registry& registry);

} // namespace engine
