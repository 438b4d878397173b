/*
 * Ties component classes to the text names under which the registry knows them, one Add call for
 * each class. The work is done in a single pass over the registry passed in, and nothing is kept
 * here between calls.
 */
#include "characters/Register.h"

#include "characters/AI.h"
#include "characters/CAmeraOrbit.h"
#include "characters/CutsceneBusAccident.h"
#include "characters/DriverHostressWalking.h"
#include "characters/DropPassengers.h"
#include "characters/LevelMovedCharacters.h"
#include "characters/LookAt.h"
#include "characters/PassengerAI.h"
#include "characters/PickupPassengers.h"
#include "characters/PoliceCheckCutScene.h"
#include "characters/RotateObject.h"
#include "characters/Shadow.h"
#include "characters/SoundController.h"
#include "characters/SoundControls.h"

void RegisterCharactersComponents(engine::Registry& registry) {
    // The string is independent of the C++ identifier: renaming a class leaves its registered name
    // alone, while editing the string changes the name that scenes must use.
    registry.Add<SoundControls>("SoundControls");
    registry.Add<SoundController>("SoundController");
    registry.Add<PassengerAI>("PassengerAI");
    registry.Add<AI>("AI");
    registry.Add<CutsceneBusAccident>("CutsceneBusAccident");
    registry.Add<DriverHostressWalking>("DriverHostressWalking");
    registry.Add<LevelMovedCharacters>("LevelMovedCharacters");
    registry.Add<PoliceCheckCutScene>("PoliceCheckCutScene");
    registry.Add<PickupPassengers>("PickupPassengers");
    registry.Add<DropPassengers>("DropPassengers");
    registry.Add<CAmeraOrbit>("CAmeraOrbit");
    registry.Add<LookAt>("LookAt");
    registry.Add<Shadow>("Shadow");
    registry.Add<RotateObject>("RotateObject");
}
