#pragma once

#include "engine/script/Script.h"

namespace engine {

/// "place" {object, position: [x, y, z], rotation?: [x, y, z] Euler degrees}: puts the object there at
/// once, as a teleport; a rigid body on it stops dead (no velocity, no turning), so a moving bus can be set
/// down on a spot and stay there.
/// "probe" {object, every: N}: from this frame on, a "pose" trace event of the object every N frames (0
/// stops it); see PoseProbe.
void RegisterPhysicsScriptVerbs(ScriptRunner& runner);

} // namespace engine
