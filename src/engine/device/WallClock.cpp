#include "engine/device/WallClock.h"

#include <ctime>

namespace engine {

LocalTime SystemWallClock::Now() const {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    // The standard library here has no time-zone database, so the offset comes from the C library.
    if (!localtime_r(&seconds, &local)) return LocalTime{duration_cast<milliseconds>(now.time_since_epoch())};
    const auto offset = std::chrono::seconds{local.tm_gmtoff};
    return LocalTime{duration_cast<milliseconds>(now.time_since_epoch() + offset)};
}

} // namespace engine
