#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

/// A point of a level on the ground plane, in world metres.
struct GroundPoint {
    float x = 0, z = 0;
};

/// A box on the ground: centre, heading (degrees, 0 faces +z) and size across (x) and along (z).
struct GroundBox {
    std::string id;
    std::string tag;
    GroundPoint at;
    float heading = 0;
    float width = 4, length = 4;
    bool solid = false;
};

struct LevelRoad {
    std::string id;
    float width = 0;
    std::vector<GroundPoint> points;
};

struct LevelStation {
    std::string id;
    bool pickup = true;
    GroundBox marker;
};

struct LevelTraffic {
    std::string id;
    std::vector<GroundPoint> points;
    std::vector<std::string> cars;
};

/// One step of the route a driver is meant to take: a point to pass, or a stop (station or fuel point) to
/// park at.
struct RouteStep {
    GroundPoint at;
    std::string stop;
};

struct TimelineEntry {
    double at = 0;
    std::string target;
};

/// One level file, in world coordinates (the level's kilometre added).
struct LevelData {
    int index = 0;
    std::string file;
    GroundPoint start;
    float startHeading = 0;
    std::vector<LevelRoad> roads;
    /// Every trigger volume: markers, stations' markers, fuel point, barrier.
    std::vector<GroundBox> volumes;
    /// Solid obstacles.
    std::vector<GroundBox> solids;
    std::vector<std::string> checkpoints, gifts;
    std::vector<LevelStation> stations;
    std::optional<GroundBox> fuel;
    std::vector<LevelTraffic> traffic;
    std::vector<RouteStep> route;
    std::vector<std::string> actors;
    std::vector<TimelineEntry> timeline;

    const GroundBox* Volume(const std::string& id) const;
};

/// The first index of each level's kilometre along x.
inline constexpr float kLevelSpacing = 1000;
inline constexpr int kLevelFiles = 10;

/// Path of level `index`'s file under an assets folder.
std::string LevelFile(const std::string& assetsDir, int index);

/// Reads a level file. Problems (malformed values, missing keys) are added as "FILE: WHERE: what" lines;
/// the result is empty only when the file cannot be read as a level at all.
std::optional<LevelData> LoadLevel(const std::string& file, int index, std::vector<std::string>& problems);

} // namespace app
