#include "app/common/Game.h"

#include "frontend/Register.h"

// One place that knows every component class and engine service; each folder registers its own.

namespace app {

void RegisterAllComponents(engine::Registry& registry) { RegisterFrontendComponents(registry); }

void InstallServices(engine::World& world, const GameOptions& options) {
    (void)world;
    (void)options;
}

void RegisterScriptVerbs(engine::ScriptRunner& script) {
    (void)script;
}

} // namespace app
