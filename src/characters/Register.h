#pragma once

#include "engine/core/Reflection.h"

/// Registers the characters and scripted scenes component classes by their scene names.
void RegisterCharactersComponents(engine::Registry& registry);
