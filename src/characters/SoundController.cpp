#include "characters/SoundController.h"

#include "platform/Audio.h"
#include "platform/World.h"

void SoundController::OnEnable() {
    if (auto* audio = World().GetSystem<engine::AudioSystem>()) audio->SetPaused(true);
}

void SoundController::OnDisable() {
    if (auto* audio = World().GetSystem<engine::AudioSystem>()) audio->SetPaused(false);
}
