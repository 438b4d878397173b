#include "characters/Register.h"

#include "characters/SoundControls.h"
#include "characters/SoundController.h"

void RegisterCharactersComponents(engine::Registry& registry) {
    registry.Add<SoundControls>("SoundControls");
    registry.Add<SoundController>("SoundController");
}
