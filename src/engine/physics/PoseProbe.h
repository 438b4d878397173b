#pragma once

#include "engine/core/Math.h"
#include "engine/core/System.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class World;

/// Writes "pose" trace events of watched objects: world `position`, `heading` (degrees of yaw in [0, 360),
/// 0 along +z, 90 along +x) and ground `speed` (m/s), at the end of every Nth frame. The speed is the rigid
/// body's when there is one, else the distance moved since the last sample over the game time between.
class PoseProbe : public System {
public:
    /// Watches the object at `path` every `every` frames from this frame on (a second call for the same
    /// path replaces the first; 0 stops it). An object missing at a sample is skipped. Installed with the
    /// physics.
    void Watch(const std::string& path, int every, std::int64_t frame);
    std::size_t Watching() const { return m_probes.size(); }

    void EndFrame(World& world) override;

private:
    struct Probe {
        std::string path;
        int every = 1;
        std::int64_t firstFrame = 0;
        bool hasLast = false;
        Vec3 lastPosition{};
        double lastTime = 0;
    };
    std::vector<Probe> m_probes;
};

} // namespace engine
