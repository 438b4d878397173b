#include "services/KeepAlive.h"

#include "platform/World.h"

void KeepAlive::Awake() {
    World().KeepAcrossLoads(gameObject());
}
