#pragma once

#include "platform/Reflection.h"

/// Registers the level play component classes by their scene names.
void RegisterLevelsComponents(engine::Registry& registry);
