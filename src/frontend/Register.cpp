/*
 * Ties the front-end component classes to the strings that name them, so a registry filled here
 * can find a class from its text name. It does nothing else: the classes keep their behaviour in
 * their own sources.
 */
#include "frontend/Register.h"

#include "frontend/AlertMessage.h"
#include "frontend/ButtonController.h"
#include "frontend/GarageFigures.h"
#include "frontend/MainMenu.h"
#include "frontend/MenuLinks.h"
#include "frontend/PlayerProfileSystem.h"
#include "frontend/RotateAround.h"
#include "frontend/SceneLoad.h"
#include "frontend/VehicleFigures.h"
#include "frontend/VehicleProperty.h"

void RegisterFrontendComponents(engine::Registry& registry) {
    // The string is spelled exactly like the class in each of these calls.
    registry.Add<SceneLoad>("SceneLoad");
    registry.Add<MainMenu>("MainMenu");
    registry.Add<MenuLinks>("MenuLinks");
    registry.Add<VehicleProperty>("VehicleProperty");
    registry.Add<VehicleFigures>("VehicleFigures");
    registry.Add<GarageFigures>("GarageFigures");
    registry.Add<RotateAround>("RotateAround");
    registry.Add<PlayerProfileSystem>("PlayerProfileSystem");
    registry.Add<AlertMessage>("AlertMessage");
    registry.Add<ButtonController>("ButtonController");
}
