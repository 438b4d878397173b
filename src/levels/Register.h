#pragma once

#include "engine/core/Reflection.h"

/// Registers the level play component classes by their scene names.
void RegisterLevelsComponents(engine::Registry& registry);
