#pragma once

#include "engine/core/Math.h"
#include "engine/core/System.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Trace;
class World;

enum class TouchPhase : int { Began, Moved, Stationary, Ended, Canceled };

/// One finger on the screen; positions in pixels, `dx`/`dy` the movement since the last frame.
struct Touch {
    int id = -1;
    float x = 0, y = 0;
    float dx = 0, dy = 0;
    TouchPhase phase = TouchPhase::Canceled;
};

/// How the player steers: on-screen pedal and arrow buttons, an on-screen wheel, or tilting the device.
enum class ControlScheme : int { Buttons, SteeringWheel, Tilt };

/// The driving inputs; they hold until changed.
struct DriveInput {
    float throttle = 0; ///< 0..1
    float brake = 0;    ///< 0..1
    float steer = 0;    ///< -1 (left) .. 1 (right)
    bool handbrake = false;
    bool operator==(const DriveInput&) const = default;
};

/// What the player does: named axes, driving inputs, touches, device tilt and held buttons. Values come
/// from scripts, the autopilot or (in the window build) devices. Every change is traced (kind "input").
class InputSystem : public System {
public:
    explicit InputSystem(World& world);

    /// "Mouse X", "Mouse Y" (per frame), "Horizontal", "Vertical", the driving inputs "throttle", "brake",
    /// "steer", "handbrake", or any name set before; unknown names read 0.
    float GetAxis(std::string_view name) const;
    /// "Mouse X"/"Mouse Y" read 0 again in the next frame; other axes hold until changed.
    void SetAxis(std::string_view name, float value);

    /// "Horizontal" and "Vertical" without a name lookup (vehicles read them every step).
    float Horizontal() const { return m_axes[kHorizontal].value; }
    float Vertical() const { return m_axes[kVertical].value; }

    const DriveInput& Drive() const { return m_drive; }
    /// Values are clamped to their ranges.
    void SetDrive(const DriveInput& drive);

    /// The on-screen control scheme chosen for every vehicle; until one is chosen each vehicle keeps its own.
    void SetControlScheme(ControlScheme scheme);
    bool HasControlScheme() const { return m_hasScheme; }
    ControlScheme ChosenControlScheme() const { return m_scheme; }

    /// Device acceleration in g, in the device's axes (x to the right, y up the screen, z out of it).
    Vec3 Tilt() const { return m_tilt; }
    void SetTilt(Vec3 tilt);

    int TouchCount() const { return static_cast<int>(m_touches.size()); }
    /// A touch by index (0 .. TouchCount()-1); out of range gives a neutral touch with id -1.
    const Touch& GetTouch(int index) const;
    /// Puts finger `id` at (x, y). Began adds it (or restarts it), Ended/Canceled remove it after this frame.
    /// Movement of the first finger also moves "Mouse X"/"Mouse Y" by `TouchAxisScale` per pixel.
    void SetTouch(int id, float x, float y, TouchPhase phase);
    /// Moves finger `id` by (dx, dy); an unknown finger begins at (dx, dy).
    void MoveTouch(int id, float dx, float dy);
    float TouchAxisScale() const { return m_touchAxisScale; }
    void SetTouchAxisScale(float scale) { m_touchAxisScale = scale; }

    bool GetButton(std::string_view name) const;
    /// Pressed or released during this frame.
    bool GetButtonDown(std::string_view name) const;
    bool GetButtonUp(std::string_view name) const;
    void SetButton(std::string_view name, bool down);

    /// Clears per-frame values and ages the touches.
    void EndFrame(World& world) override;

private:
    static constexpr std::size_t kHorizontal = 2, kVertical = 3; // set up in this order by the constructor
    struct Axis {
        std::string name;
        float value = 0;
        bool perFrame = false;
    };
    struct Button {
        std::string name;
        bool down = false;
        bool pressed = false;
        bool released = false;
    };

    Axis* FindAxis(std::string_view name);
    const Axis* FindAxis(std::string_view name) const;
    const Button* FindButton(std::string_view name) const;
    Touch* FindTouch(int id);
    void TraceTouch(const Touch& touch);
    void MoveMouseByTouch(const Touch& touch, float dx, float dy);

    Trace& m_trace;
    std::vector<Axis> m_axes;
    std::vector<Button> m_buttons;
    std::vector<Touch> m_touches;
    DriveInput m_drive;
    ControlScheme m_scheme = ControlScheme::Buttons;
    bool m_hasScheme = false;
    Vec3 m_tilt{0, 0, -1}; // lying flat, screen up
    float m_touchAxisScale = 0.05f;
};

/// Adds the input system to a world (once; later calls return the same one).
InputSystem& InstallInput(World& world);

const char* TouchPhaseName(TouchPhase phase);
/// "buttons", "steering" or "tilt".
const char* ControlSchemeName(ControlScheme scheme);

} // namespace engine
