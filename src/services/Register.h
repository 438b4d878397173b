#pragma once

#include "engine/core/Reflection.h"

/// Registers the platform-service components by their scene names.
void RegisterServicesComponents(engine::Registry& registry);
