#pragma once

#include "engine/script/Script.h"

#include <string>
#include <utility>
#include <vector>

namespace engine {

/// The input steps of scenario scripts, by verb name: "axis" {name, value}, "tilt" {x, y, z},
/// "touch" {id, x, y, phase} or {id, dx, dy}, "drive" {throttle, brake, steer, handbrake},
/// "button" {name, down}. Each fails, naming the problem, when the input system is not installed.
std::vector<std::pair<std::string, ScriptVerb>> InputScriptVerbs();

inline void RegisterInputScriptVerbs(ScriptRunner& runner) {
    for (auto& [name, verb] : InputScriptVerbs())
        runner.AddVerb(name, std::move(verb));
}

} // namespace engine
