/*
 * Start picks the target once, replacing any assigned one; with a null target Update does nothing.
 */
#include "characters/LookAt.h"

#include "engine/core/World.h"
#include "engine/physics/Vehicle.h"

void LookAt::Start() {
    auto* vehicle = engine::VehicleController::Current(World());
    target = vehicle ? &vehicle->gameObject() : nullptr;
}

void LookAt::Update() {
    if (auto* t = target.get()) gameObject().LookAt(t->Position());
}
