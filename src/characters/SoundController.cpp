#include "characters/SoundController.h"

#include "engine/audio/Audio.h"
#include "engine/core/World.h"

void SoundController::OnEnable() {
    if (auto* audio = World().GetSystem<engine::AudioSystem>()) audio->SetPaused(true);
}

void SoundController::OnDisable() {
    if (auto* audio = World().GetSystem<engine::AudioSystem>()) audio->SetPaused(false);
}
