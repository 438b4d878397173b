#include "engine/input/InputScript.h"

#include "engine/input/Input.h"
#include "engine/core/World.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace engine {

namespace {

using Json = nlohmann::json;

InputSystem* Input(World& world, std::string& error) {
    InputSystem* input = world.GetSystem<InputSystem>();
    if (!input) error = "the input system is not installed";
    return input;
}

// Reads an optional finite number; false (with `error`) when the key holds anything else.
bool Number(const Json& step, const char* key, float& out, bool required, std::string& error) {
    auto it = step.find(key);
    if (it == step.end()) {
        if (required) error = std::string("needs a number \"") + key + "\"";
        return !required;
    }
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
        error = std::string("\"") + key + "\" must be a finite number";
        return false;
    }
    out = it->get<float>();
    return true;
}

bool Flag(const Json& step, const char* key, bool& out, std::string& error) {
    auto it = step.find(key);
    if (it == step.end()) return true;
    if (it->is_boolean()) {
        out = it->get<bool>();
        return true;
    }
    if (it->is_number()) {
        out = it->get<double>() > 0.5;
        return true;
    }
    error = std::string("\"") + key + "\" must be true or false";
    return false;
}

bool Name(const Json& step, std::string& out, std::string& error) {
    auto it = step.find("name");
    if (it == step.end() || !it->is_string() || it->get<std::string>().empty()) {
        error = "needs a \"name\"";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool AxisStep(World& world, const Json& step, std::string& error) {
    InputSystem* input = Input(world, error);
    std::string name;
    float value = 0;
    if (!input || !Name(step, name, error) || !Number(step, "value", value, true, error)) return false;
    input->SetAxis(name, value);
    return true;
}

bool TiltStep(World& world, const Json& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    Vec3 tilt = input->Tilt();
    if (!Number(step, "x", tilt.x, false, error) || !Number(step, "y", tilt.y, false, error) ||
        !Number(step, "z", tilt.z, false, error))
        return false;
    input->SetTilt(tilt);
    return true;
}

bool TouchStep(World& world, const Json& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    auto id = step.find("id");
    if (id == step.end() || !id->is_number_integer()) return error = "needs a whole number \"id\"", false;
    const int finger = id->get<int>();
    if (step.contains("dx") || step.contains("dy")) {
        float dx = 0, dy = 0;
        if (!Number(step, "dx", dx, false, error) || !Number(step, "dy", dy, false, error)) return false;
        input->MoveTouch(finger, dx, dy);
        return true;
    }
    TouchPhase phase = TouchPhase::Moved;
    if (auto it = step.find("phase"); it != step.end()) {
        const std::string name = it->is_string() ? it->get<std::string>() : "";
        bool known = false;
        for (TouchPhase p : {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary, TouchPhase::Ended,
                             TouchPhase::Canceled}) {
            if (name == TouchPhaseName(p)) phase = p, known = true;
        }
        if (!known) return error = "\"phase\" must be began, moved, stationary, ended or canceled", false;
    }
    float x = 0, y = 0;
    if (!Number(step, "x", x, true, error) || !Number(step, "y", y, true, error)) return false;
    input->SetTouch(finger, x, y, phase);
    return true;
}

bool DriveStep(World& world, const Json& step, std::string& error) {
    InputSystem* input = Input(world, error);
    if (!input) return false;
    DriveInput d = input->Drive();
    if (!Number(step, "throttle", d.throttle, false, error) ||
        !Number(step, "brake", d.brake, false, error) || !Number(step, "steer", d.steer, false, error) ||
        !Flag(step, "handbrake", d.handbrake, error))
        return false;
    input->SetDrive(d);
    return true;
}

bool ButtonStep(World& world, const Json& step, std::string& error) {
    InputSystem* input = Input(world, error);
    std::string name;
    bool down = true;
    if (!input || !Name(step, name, error) || !Flag(step, "down", down, error)) return false;
    input->SetButton(name, down);
    return true;
}

} // namespace

std::vector<std::pair<std::string, ScriptVerb>> InputScriptVerbs() {
    return {{"axis", AxisStep},
            {"tilt", TiltStep},
            {"touch", TouchStep},
            {"drive", DriveStep},
            {"button", ButtonStep}};
}

} // namespace engine
