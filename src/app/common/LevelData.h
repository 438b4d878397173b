#pragma once

#include <array>
#include <memory>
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

/// A point in the level file's own frame.
struct LevelPoint {
    double x = 0, z = 0;
};
using LevelSize = std::optional<std::array<double, 3>>;

/// Everything of a level file the gameplay scene is built from, as the file says it (its own frame).
struct LevelSource {
    struct Road {
        double width = 0;
        std::vector<LevelPoint> points;
    };
    struct Marker {
        std::string id, tag;
        LevelPoint at;
        LevelSize size;
        bool spin = false;
    };
    struct Box {
        std::string id, tag;
        LevelPoint at;
        double heading = 0;
        LevelSize size;
    };
    struct Person {
        std::string id;
        LevelPoint at;
        double heading = 0;
        std::vector<LevelPoint> path;
        double speed = 1.4;
    };
    struct Walker {
        enum class Mode { To, Ends, Route };
        std::string id;
        LevelPoint at;
        double heading = 0;
        Mode mode = Mode::To;
        std::optional<LevelPoint> to;
        std::vector<LevelPoint> points;
        double speed = 1.4, reach = 0.2;
        std::optional<double> stopAt;
    };
    struct Station {
        std::string id;
        bool pickup = true;
        LevelPoint at;
        double heading = 0;
        LevelSize size;
        std::vector<Person> passengers;
        std::vector<Walker> walkers;
        std::optional<double> walkAt;
    };
    struct Car {
        std::string id;
        double speed = 6;
        std::size_t from = 0;
    };
    struct TrafficPath {
        std::string id;
        std::vector<LevelPoint> points;
        bool loop = true;
        std::vector<Car> cars;
    };
    struct Cue {
        double time = 0;
        std::string op;
    };
    struct Intro {
        std::string group;
        std::vector<Person> characters;
        std::vector<Cue> cues;
        /// Plays from the moment the level is shown, instead of as one of the numbered intro cut-scenes.
        bool onShow = false;
        int cutScene = -1;
        double skipAfter = 0;
        bool driverFirst = false;
    };

    LevelPoint start;
    double startHeading = 0;
    std::vector<Road> roads;
    std::vector<Marker> markers;
    std::vector<Box> obstacles;
    std::vector<Station> stations;
    std::optional<Box> fuel, barrier;
    std::vector<TrafficPath> traffic;
    std::optional<Intro> intro;
    std::string information;
    /// The prefab of the city the level is a route through (its streets are the level's roads); empty for
    /// a level with scenery of its own.
    std::string city;
    /// Seconds on the level's countdown.
    int countdown = 300;

    const Marker* FindMarker(const std::string& id) const {
        for (const Marker& m : markers) {
            if (m.id == id) return &m;
        }
        return nullptr;
    }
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
    /// The file as read, for building the scene; shared by copies.
    std::shared_ptr<const LevelSource> source;

    const GroundBox* Volume(const std::string& id) const;
};

/// The first index of each level's kilometre along x.
// Levels are routes through one city, so they share its frame: only the shown level's root is active, so
// nothing of the others is there to meet.
inline constexpr float kLevelSpacing = 0;

/// Path of level `index`'s file under an assets folder.
std::string LevelFile(const std::string& assetsDir, int index);
/// How many levels there are: the files 00.json, 01.json, ... present in a row under `assetsDir`/levels.
int CountLevelFiles(const std::string& assetsDir);

/// Reads a level file. Problems (malformed values, missing keys) are added as "FILE: WHERE: what" lines;
/// the result is empty only when the file cannot be read as a level at all.
std::optional<LevelData> LoadLevel(const std::string& file, int index, std::vector<std::string>& problems);

} // namespace app
