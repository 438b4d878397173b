/*
 * Stores the player's input and answers queries by name or index, scanning short vectors. Incoming
 * axis, drive, tilt and touch numbers have NaN and infinity replaced by 0, and apart from touches
 * a setter given the value already stored returns without a trace event. The driving names lead to
 * one DriveInput instead of the axis list. EndFrame has to run after the frame's readers, because
 * it wipes mouse movement, button edges and touch movement.
 */
#include "engine/input/Input.h"

#include "engine/base/Trace.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr std::string_view kMouseX = "Mouse X";
constexpr std::string_view kMouseY = "Mouse Y";

// NaN never equals itself, so letting it through would also make the setters' equality checks see
// a change on every call.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// GetTouch returns a reference, so its out-of-range answer needs an object that outlives the call.
const Touch kNoTouch{};

} // namespace

const char* TouchPhaseName(TouchPhase phase) {
    switch (phase) {
    case TouchPhase::Began:
        return "began";
    case TouchPhase::Moved:
        return "moved";
    case TouchPhase::Stationary:
        return "stationary";
    case TouchPhase::Ended:
        return "ended";
    case TouchPhase::Canceled:
        return "canceled";
    }
    return "unknown";
}

const char* ControlSchemeName(ControlScheme scheme) {
    switch (scheme) {
    case ControlScheme::Buttons:
        return "buttons";
    case ControlScheme::SteeringWheel:
        return "steering";
    case ControlScheme::Tilt:
        return "tilt";
    }
    return "unknown";
}

void InputSystem::SetControlScheme(ControlScheme scheme) {
    // The flag is tested as well because m_scheme starts as Buttons: a first explicit choice of
    // Buttons must still be recorded and traced.
    if (m_hasScheme && m_scheme == scheme) return;
    m_hasScheme = true;
    m_scheme = scheme;
    m_trace.Emit("input", {{"type", "scheme"}, {"scheme", ControlSchemeName(scheme)}});
}

InputSystem::InputSystem(World& world) : m_trace(world.Trace()) {
    m_axes.reserve(16);
    // Horizontal() and Vertical() index this vector directly, and MoveMouseByTouch uses the mouse
    // axes without testing for null, so these four entries must stay first and in this order.
    m_axes.push_back({std::string(kMouseX), 0, true});
    m_axes.push_back({std::string(kMouseY), 0, true});
    m_axes.push_back({"Horizontal", 0, false});
    m_axes.push_back({"Vertical", 0, false});
    m_buttons.reserve(16);
    m_touches.reserve(10);
}

InputSystem::Axis* InputSystem::FindAxis(std::string_view name) {
    for (Axis& a : m_axes) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

const InputSystem::Axis* InputSystem::FindAxis(std::string_view name) const {
    for (const Axis& a : m_axes) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

float InputSystem::GetAxis(std::string_view name) const {
    if (name == "throttle") return m_drive.throttle;
    if (name == "brake") return m_drive.brake;
    if (name == "steer") return m_drive.steer;
    if (name == "handbrake") return m_drive.handbrake ? 1.0f : 0.0f;
    const Axis* axis = FindAxis(name);
    return axis ? axis->value : 0.0f;
}

void InputSystem::SetAxis(std::string_view name, float value) {
    value = Finite(value);
    if (name == "throttle" || name == "brake" || name == "steer" || name == "handbrake") {
        DriveInput d = m_drive;
        if (name == "throttle") d.throttle = value;
        if (name == "brake") d.brake = value;
        if (name == "steer") d.steer = value;
        // The switch needs more than half: 0.6 sets the handbrake, exactly 0.5 leaves it off.
        if (name == "handbrake") d.handbrake = value > 0.5f;
        SetDrive(d);
        return;
    }
    Axis* axis = FindAxis(name);
    if (!axis) {
        m_axes.push_back({std::string(name), 0, false});
        axis = &m_axes.back();
    }
    // A new axis set to 0 is stored but not traced, as it already read 0.
    if (axis->value == value) return;
    axis->value = value;
    m_trace.Emit("input", {{"type", "axis"}, {"name", name}, {"value", value}});
}

void InputSystem::SetDrive(const DriveInput& drive) {
    DriveInput d;
    d.throttle = std::clamp(Finite(drive.throttle), 0.0f, 1.0f);
    d.brake = std::clamp(Finite(drive.brake), 0.0f, 1.0f);
    d.steer = std::clamp(Finite(drive.steer), -1.0f, 1.0f);
    d.handbrake = drive.handbrake;
    // Compared after clamping: with throttle at 1, a request for 2 clamps to 1 and counts as no
    // change.
    if (d == m_drive) return;
    m_drive = d;
    m_trace.Emit("input", {{"type", "drive"},
                           {"throttle", d.throttle},
                           {"brake", d.brake},
                           {"steer", d.steer},
                           {"handbrake", d.handbrake}});
}

void InputSystem::SetTilt(Vec3 tilt) {
    tilt = {Finite(tilt.x), Finite(tilt.y), Finite(tilt.z)};
    if (tilt == m_tilt) return;
    m_tilt = tilt;
    m_trace.Emit("input", {{"type", "tilt"}, {"x", tilt.x}, {"y", tilt.y}, {"z", tilt.z}});
}

const Touch& InputSystem::GetTouch(int index) const {
    if (index < 0 || index >= TouchCount()) return kNoTouch;
    return m_touches[static_cast<std::size_t>(index)];
}

Touch* InputSystem::FindTouch(int id) {
    for (Touch& t : m_touches) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

void InputSystem::TraceTouch(const Touch& t) {
    m_trace.Emit("input", {{"type", "touch"},
                           {"id", t.id},
                           {"x", t.x},
                           {"y", t.y},
                           {"dx", t.dx},
                           {"dy", t.dy},
                           {"phase", TouchPhaseName(t.phase)}});
}

// The oldest touch in the list moves the axes; once it has ended and EndFrame has erased it, the
// next finger takes over.
void InputSystem::MoveMouseByTouch(const Touch& touch, float dx, float dy) {
    // On a touch screen the pointer axes follow the first finger.
    if (m_touches.empty() || m_touches.front().id != touch.id) return;
    if (dx == 0 && dy == 0) return;
    // Added rather than assigned, so several moves in one frame sum up: 10 and then 20 pixels at a
    // scale of 0.05 give 1.5.
    FindAxis(kMouseX)->value += dx * m_touchAxisScale;
    FindAxis(kMouseY)->value += dy * m_touchAxisScale;
}

void InputSystem::SetTouch(int id, float x, float y, TouchPhase phase) {
    x = Finite(x);
    y = Finite(y);
    Touch* t = FindTouch(id);
    // An unknown finger begins whatever phase came with it, since there is no earlier position to
    // measure movement from.
    if (!t || phase == TouchPhase::Began) {
        if (!t) {
            m_touches.push_back({});
            t = &m_touches.back();
        }
        *t = Touch{id, x, y, 0, 0, TouchPhase::Began};
        TraceTouch(*t);
        return;
    }
    const float dx = x - t->x, dy = y - t->y;
    // Movement gathers until EndFrame: a finger at x 100 reported at 104 and then 110 in one frame
    // ends with dx 10.
    t->dx += dx;
    t->dy += dy;
    t->x = x;
    t->y = y;
    // A stationary report after movement in the same frame stays Moved, so code that checks the
    // phase does not miss that movement.
    t->phase = phase == TouchPhase::Stationary && (t->dx != 0 || t->dy != 0) ? TouchPhase::Moved : phase;
    MoveMouseByTouch(*t, dx, dy);
    TraceTouch(*t);
}

void InputSystem::MoveTouch(int id, float dx, float dy) {
    dx = Finite(dx);
    dy = Finite(dy);
    Touch* t = FindTouch(id);
    if (!t) {
        SetTouch(id, dx, dy, TouchPhase::Began);
        return;
    }
    SetTouch(id, t->x + dx, t->y + dy, TouchPhase::Moved);
}

const InputSystem::Button* InputSystem::FindButton(std::string_view name) const {
    for (const Button& b : m_buttons) {
        if (b.name == name) return &b;
    }
    return nullptr;
}

bool InputSystem::GetButton(std::string_view name) const {
    const Button* b = FindButton(name);
    return b && b->down;
}

bool InputSystem::GetButtonDown(std::string_view name) const {
    const Button* b = FindButton(name);
    return b && b->pressed;
}

bool InputSystem::GetButtonUp(std::string_view name) const {
    const Button* b = FindButton(name);
    return b && b->released;
}

void InputSystem::SetButton(std::string_view name, bool down) {
    Button* b = const_cast<Button*>(FindButton(name));
    if (!b) {
        // Releasing a button that was never pressed adds no entry, because unknown names already
        // read as up.
        if (!down) return;
        m_buttons.push_back({std::string(name)});
        b = &m_buttons.back();
    }
    if (b->down == down) return;
    // The edges are separate flags, so a press and release within one frame leave `down` false but
    // both edges set, and a quick tap is still seen.
    b->down = down;
    (down ? b->pressed : b->released) = true;
    m_trace.Emit("input", {{"type", "button"}, {"name", name}, {"down", down}});
}

void InputSystem::EndFrame(World&) {
    for (Axis& a : m_axes) {
        if (a.perFrame) a.value = 0;
    }
    for (Button& b : m_buttons)
        b.pressed = b.released = false;
    // Finished touches stay until here so the frame can read their last phase. They must go before
    // the loop below, which would turn them into Stationary and keep them in the list.
    std::erase_if(m_touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (Touch& t : m_touches) {
        t.dx = t.dy = 0;
        t.phase = TouchPhase::Stationary;
    }
}

InputSystem& InstallInput(World& world) {
    if (InputSystem* existing = world.GetSystem<InputSystem>()) return *existing;
    return world.AddSystem<InputSystem>(world);
}

} // namespace engine
