/*
 * Starts a routine that waits without blocking, then switches the scene.
 */
#include "frontend/SceneLoad.h"

#include "engine/core/World.h"

void SceneLoad::Start() {
    StartRoutine(LoadMenu(), "LoadMenu");
}

engine::Routine SceneLoad::LoadMenu() {
    co_await engine::WaitSeconds(2.0);
    World().LoadScene(1);
}
