/*
 * Lets scenario scripts act as the player. Registration pairs each verb with a fields struct and a
 * step function: Visit binds the script's field names to members, Check rejects unusable
 * combinations, and the step applies the values to the world's input system. Optional members tell
 * an omitted field from a zero or false one, which lets the tilt and drive steps change some
 * values and keep the rest.
 */
#include "engine/input/InputScript.h"

#include "engine/input/Input.h"
#include "engine/core/World.h"

#include <optional>
#include <string>

namespace engine {

namespace {

// On null the error text is already filled in, so a step only has to return false.
InputSystem* Input(World& world, std::string& error) {
    InputSystem* input = world.GetSystem<InputSystem>();
    if (!input) error = "the input system is not installed";
    return input;
}

struct NamedFields {
    std::string name;
    bool Check(std::string& error) const {
        if (!name.empty()) return true;
        error = "needs a \"name\"";
        return false;
    }
};

struct AxisFields : NamedFields {
    float number = 0;
    template <class V> static void Visit(V& v) {
        v.Field("name", &AxisFields::name);
        v.Field("value", &AxisFields::number);
    }
};

struct ButtonFields : NamedFields {
    // Optional because leaving it out means a press; ButtonStep turns a missing value into true.
    std::optional<bool> down;
    template <class V> static void Visit(V& v) {
        v.Field("name", &ButtonFields::name);
        v.Field("down", &ButtonFields::down);
    }
};

struct TiltFields {
    // A missing component keeps its present value: x 0.5 alone turns (0, 0, -1) into (0.5, 0, -1).
    std::optional<float> x, y, z;
    template <class V> static void Visit(V& v) {
        v.Field("x", &TiltFields::x);
        v.Field("y", &TiltFields::y);
        v.Field("z", &TiltFields::z);
    }
};

bool PhaseOf(const std::string& name, TouchPhase& out) {
    for (TouchPhase p :
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary, TouchPhase::Ended, TouchPhase::Canceled}) {
        // The comma expression stores the match and then yields true. Without a match `out` is
        // left alone.
        if (name == TouchPhaseName(p)) return out = p, true;
    }
    return false;
}

struct TouchFields {
    int id = 0;
    std::optional<float> x, y, dx, dy;
    std::optional<std::string> phase;
    template <class V> static void Visit(V& v) {
        v.Field("id", &TouchFields::id);
        v.Field("x", &TouchFields::x);
        v.Field("y", &TouchFields::y);
        v.Field("dx", &TouchFields::dx);
        v.Field("dy", &TouchFields::dy);
        v.Field("phase", &TouchFields::phase);
    }
    bool Moves() const { return dx || dy; }
    bool Check(std::string& error) const {
        // A relative step passes without a look at x, y or phase, because TouchStep ignores them
        // once dx or dy is given.
        if (Moves()) return true;
        TouchPhase p;
        if (phase && !PhaseOf(*phase, p)) {
            error = "\"phase\" must be began, moved, stationary, ended or canceled";
            return false;
        }
        if (!x || !y) {
            // With both missing, x is the one reported.
            error = std::string("needs a number \"") + (x ? "y" : "x") + "\"";
            return false;
        }
        return true;
    }
};

struct DriveFields {
    std::optional<float> throttle, brake, steer;
    std::optional<bool> handbrake;
    template <class V> static void Visit(V& v) {
        v.Field("throttle", &DriveFields::throttle);
        v.Field("brake", &DriveFields::brake);
        v.Field("steer", &DriveFields::steer);
        v.Field("handbrake", &DriveFields::handbrake);
    }
};

bool AxisStep(World& world, const AxisFields& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    input->SetAxis(step.name, step.number);
    return true;
}

bool TiltStep(World& world, const TiltFields& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    Vec3 tilt = input->Tilt();
    tilt = {step.x.value_or(tilt.x), step.y.value_or(tilt.y), step.z.value_or(tilt.z)};
    input->SetTilt(tilt);
    return true;
}

bool TouchStep(World& world, const TouchFields& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    if (step.Moves()) {
        // One of the two is enough: dx 5 alone moves the finger 5 pixels sideways and 0
        // vertically.
        input->MoveTouch(step.id, step.dx.value_or(0), step.dy.value_or(0));
        return true;
    }
    // With no phase given the step is a move, and SetTouch begins a finger it does not know, so a
    // first touch needs no phase either.
    TouchPhase phase = TouchPhase::Moved;
    if (step.phase) PhaseOf(*step.phase, phase);
    // Dereferencing x and y relies on Check having refused an absolute step that lacks either.
    input->SetTouch(step.id, *step.x, *step.y, phase);
    return true;
}

bool DriveStep(World& world, const DriveFields& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    // Starting from the current inputs lets successive steps build up, such as throttle first and
    // steer later. SetDrive clamps the result, so a throttle of 3 becomes 1.
    DriveInput d = input->Drive();
    d.throttle = step.throttle.value_or(d.throttle);
    d.brake = step.brake.value_or(d.brake);
    d.steer = step.steer.value_or(d.steer);
    d.handbrake = step.handbrake.value_or(d.handbrake);
    input->SetDrive(d);
    return true;
}

bool ButtonStep(World& world, const ButtonFields& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    input->SetButton(step.name, step.down.value_or(true));
    return true;
}

} // namespace

void RegisterInputScriptVerbs(ScriptRunner& runner) {
    runner.AddStep<AxisFields>("axis", AxisStep);
    runner.AddStep<TiltFields>("tilt", TiltStep);
    runner.AddStep<TouchFields>("touch", TouchStep);
    runner.AddStep<DriveFields>("drive", DriveStep);
    runner.AddStep<ButtonFields>("button", ButtonStep);
}

} // namespace engine
