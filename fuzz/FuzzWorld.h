#pragma once

// A world with every component class and service of the game, as busline-sim builds it, made fresh for
// each input so one input cannot leave state behind for the next.

#include "app/common/Game.h"

#include <memory>

namespace fuzz {

inline const engine::Registry& Classes() {
    static const engine::Registry registry = [] {
        engine::Registry r;
        app::RegisterAllComponents(r);
        return r;
    }();
    return registry;
}

inline std::unique_ptr<engine::World> MakeWorld() {
    auto world = std::make_unique<engine::World>(Classes());
    world->Log().SetEcho(false);
    app::GameOptions options;
    options.assetsDir = BUSLINE_FUZZ_ASSETS;
    app::InstallServices(*world, options);
    return world;
}

} // namespace fuzz
