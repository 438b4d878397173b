/*
 * Registers the object as the component wakes, without looking for an earlier copy.
 */
#include "services/KeepAlive.h"

#include "engine/core/World.h"

void KeepAlive::Awake() {
    World().KeepAcrossLoads(gameObject());
}
