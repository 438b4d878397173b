/*
 * Formats the driving figures as one line of text, and rejects figures that could not be shown or
 * divided by.
 */
#include "frontend/VehicleFigures.h"

#include <cmath>
#include <cstdio>

// Acceleration 3 gives 13.89 m/s / 3, shown as 4.6 s.
std::string VehicleFigures::Readout() const {
    // A player compares pick-up as a time, not as an acceleration.
    const double toFifty = 50 / 3.6 / acceleration;
    char line[128];
    std::snprintf(
        line, sizeof line, "Top speed %.0f km/h   0-50 km/h %.1f s   Steering %.0f deg   Brakes %.1f m/s2",
        static_cast<double>(topSpeed), toFifty, static_cast<double>(steerAngle), static_cast<double>(brake));
    return line;
}

bool VehicleFigures::Validate(std::string& error) {
    const struct {
        const char* name;
        float value;
    } figures[] = {
        {"topSpeed", topSpeed}, {"acceleration", acceleration}, {"steerAngle", steerAngle}, {"brake", brake}};
    for (const auto& f : figures) {
        // Infinity would pass the comparison alone, hence the finite test. The first bad figure
        // ends the check and is named in the error.
        if (std::isfinite(f.value) && f.value > 0) continue;
        error = std::string("field \"") + f.name + "\" must be a positive number";
        return false;
    }
    return true;
}
