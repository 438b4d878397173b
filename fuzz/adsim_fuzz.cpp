// A settings file of the simulated ad network (--ads-sim).

#include "engine/sim/AdSimSettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result =
        engine::ParseAdSimSettings(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    // A refusal must say why; a success must not.
    if (result.settings.has_value() == !result.error.empty()) __builtin_trap();
    return 0;
}
