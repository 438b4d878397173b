#pragma once

#include "engine/core/Component.h"

#include <string>

/// The driving figures of one bus on show in the garage; the gameplay scene's bus of the same index
/// carries the same figures on its vehicle controller.
class VehicleFigures : public engine::Component {
public:
    float topSpeed = 60;    ///< km/h
    float acceleration = 3; ///< m/s² at full throttle
    float steerAngle = 35;  ///< degrees of front-wheel lock
    float brake = 8;        ///< m/s² at full brake

    template <class V> static void Visit(V& v) {
        v.Field("topSpeed", &VehicleFigures::topSpeed);
        v.Field("acceleration", &VehicleFigures::acceleration);
        v.Field("steerAngle", &VehicleFigures::steerAngle);
        v.Field("brake", &VehicleFigures::brake);
    }

    /// "Top speed 60 km/h   0-50 km/h 4.6 s   Steering 35 deg   Brakes 8.0 m/s2"
    std::string Readout() const;

    bool Validate(std::string& error) override;
};
