#include "characters/Register.h"

#include "characters/SoundController.h"
#include "characters/SoundControls.h"

void RegisterCharactersComponents(engine::Registry& registry) {
    registry.Add<SoundControls>("SoundControls");
    registry.Add<SoundController>("SoundController");
}
