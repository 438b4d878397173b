#include "frontend/Register.h"

#include "frontend/SceneLoad.h"

void RegisterFrontendComponents(engine::Registry& registry) {
    registry.Add<SceneLoad>("SceneLoad");
}
