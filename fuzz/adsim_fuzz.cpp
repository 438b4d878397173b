// A settings file of the simulated ad network (--ads-sim): parsed and, when it is accepted, run behind the
// boot scene's ad layer for a few seconds, so every accepted value meets the simulation that uses it.

#include "FuzzWorld.h"

#include "engine/audio/Audio.h"
#include "engine/core/SceneLoader.h"
#include "engine/device/App.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/sim/AdSimSettings.h"
#include "engine/sim/SdkServices.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result =
        engine::ParseAdSimSettings(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    // A refusal must say why; a success must not.
    if (result.settings.has_value() == !result.error.empty()) __builtin_trap();
    if (!result.settings) return 0;

    static const engine::SceneData boot = [] {
        engine::SceneData d;
        std::string error;
        if (!engine::ReadSceneFile(std::string(BUSLINE_FUZZ_ASSETS) + "/scenes/Boot.json", d, error))
            __builtin_trap();
        d.name = "Boot";
        return d;
    }();
    engine::AdSimSettings settings = std::move(*result.settings);
    // Files the settings name would be written anywhere; the decision and the events stay in memory.
    settings.consent.storagePath.clear();
    settings.analytics.eventsPath.clear();
    engine::World world(fuzz::Classes());
    world.Log().SetEcho(false);
    engine::InstallInput(world);
    engine::InstallPhysics(world);
    engine::InstallAudio(world);
    engine::InstallApp(world, world.Platform().Device());
    engine::InstallSdkServices(world, settings);
    if (!world.LoadSceneData(boot, 0)) __builtin_trap();
    for (int i = 0; i < 240 && !world.FatalError(); ++i)
        world.Step(1.0 / 30.0);
    return 0;
}
