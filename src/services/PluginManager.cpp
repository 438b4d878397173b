#include "services/PluginManager.h"

#include "platform/World.h"

void PluginManager::Awake() {
    World().KeepAcrossLoads(gameObject());
}
