/*
 * Marks its own game object to survive scene loads when it wakes.
 */
#include "services/PluginManager.h"

#include "engine/core/World.h"

void PluginManager::Awake() {
    World().KeepAcrossLoads(gameObject());
}
