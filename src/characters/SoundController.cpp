/*
 * Ties the global audio pause to this component's enabled state: enabling sets it, disabling lifts
 * it.
 */
#include "characters/SoundController.h"

#include "engine/audio/Audio.h"
#include "engine/core/World.h"

void SoundController::OnEnable() {
    World().Service<engine::AudioSystem>().SetPaused(true);
}

void SoundController::OnDisable() {
    World().Service<engine::AudioSystem>().SetPaused(false);
}
