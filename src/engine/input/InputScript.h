#pragma once

#include "engine/script/Script.h"

namespace engine {

/// Adds the input steps of scenario scripts: "axis" {name, value}, "tilt" {x, y, z},
/// "touch" {id, x, y, phase} or {id, dx, dy}, "drive" {throttle, brake, steer, handbrake},
/// "button" {name, down}. Each fails, naming the problem, when the input system is not installed.
void RegisterInputScriptVerbs(ScriptRunner& runner);

} // namespace engine
