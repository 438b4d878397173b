// A window input script: loaded (or refused), then every event taken as the frames pass.

#include "app/window/InputScript.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    window::InputScript script;
    std::string error;
    if (!script.LoadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json", error))
        return 0;
    std::vector<SDL_Event> events;
    script.TakeDue(60, events);
    script.TakeDue(LLONG_MAX, events);
    return 0;
}
