#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <vector>

/// Camera poses that belong to a vehicle model; other content reads them.
class VehicleStats : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> staticCamPoses;
    engine::Ref<engine::GameObject> StaticCam;

    template <class V> static void Visit(V& v) {
        v.Field("staticCamPoses", &VehicleStats::staticCamPoses);
        v.Field("StaticCam", &VehicleStats::StaticCam);
    }
};
