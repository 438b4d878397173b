#pragma once

#include "engine/core/Reflection.h"

/// Registers the front end's component classes by their scene names.
void RegisterFrontendComponents(engine::Registry& registry);
