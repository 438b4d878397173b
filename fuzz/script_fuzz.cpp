// A scenario script: loaded (or refused) with every step kind of the game and, when it loads, played
// against an empty world for a few frames.

#include "FuzzWorld.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto world = fuzz::MakeWorld();
    auto& script = world->AddSystem<engine::ScriptRunner>();
    app::RegisterScriptVerbs(script);
    std::string error;
    if (!script.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json", error)) return 0;
    script.Attach(*world);
    for (int i = 0; i < 3 && !script.Done(); ++i)
        world->Step(1.0 / 60.0);
    return 0;
}
