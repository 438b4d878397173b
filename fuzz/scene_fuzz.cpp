// A scene file: loaded (or refused) and, when it loads, played for a few frames.

#include "FuzzWorld.h"

#include "engine/core/SceneLoader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto world = fuzz::MakeWorld();
    engine::SceneData scene{"Fuzz", "fuzz.json", std::string(reinterpret_cast<const char*>(data), size)};
    if (world->LoadSceneData(scene, 0)) {
        for (int i = 0; i < 3; ++i)
            world->Step(1.0 / 60.0);
    }
    return 0;
}
