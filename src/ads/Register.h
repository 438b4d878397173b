#pragma once

#include "engine/core/Reflection.h"

/// Registers the ad layer's component classes by their scene names.
void RegisterAdsComponents(engine::Registry& registry);
