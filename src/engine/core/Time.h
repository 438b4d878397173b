#pragma once

#include <cstdint>

namespace engine {

/// Clocks of the current frame. Game time = real time × time scale.
struct Time {
    double time = 0;              ///< game seconds since start
    double unscaledTime = 0;      ///< real seconds since start
    double deltaTime = 0;         ///< game seconds of this frame
    double unscaledDeltaTime = 0; ///< real seconds of this frame
    double timeScale = 1;
    double fixedDeltaTime = 0.02; ///< physics step, game seconds
    std::int64_t frameCount = 0;
};

} // namespace engine
