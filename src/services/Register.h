#pragma once

#include "platform/Reflection.h"

/// Registers the platform-service components by their scene names.
void RegisterServicesComponents(engine::Registry& registry);
