#pragma once

#include "app/common/LevelData.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/System.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class GameObject;
class VehicleController;
} // namespace engine

namespace app {

/// How one level went for the autopilot.
struct LevelResult {
    int level = 0;
    bool completed = false;
    /// Game seconds from the countdown's start to the outcome.
    double gameTime = 0;
    /// Points the level added to the stored "Points".
    int points = 0;
    /// Solid hits on "Finish" obstacles.
    int hits = 0;
    /// The level's countdown in seconds.
    double countdown = 0;
    /// Markers of the checkpoint and gift chains the bus collected.
    int checkpoints = 0, gifts = 0;
    /// What ended a failed level, or went wrong on the way to an outcome: "mine \"ID\"", "fail zone
    /// \"ID\"", "time-out", "stuck at (x, z)", "wrong station \"ID\" (the route stops at \"ID\")",
    /// "cones: N hits"; empty when nothing did.
    std::string cause;
};

/// "level 3: completed in 123.4 s, 45 points, 0 hits"
std::string FormatResult(const LevelResult& result);

/// Plays every gameplay scene it meets like a player: skips the intro, closes the instruction panel, starts
/// the engine and drives the level's route (its level file) through the driving inputs only: throttle,
/// brake, steering and handbrake. It parks on each station marker by a slow run along the marker's axis
/// with feedback on the sideways and heading error, waits out the station, stops in the fuel point, holds
/// back for traffic in its way, and reports the outcome once the complete or fail panel shows.
class LevelPilot : public engine::System {
public:
    explicit LevelPilot(std::string assetsDir) : m_assetsDir(std::move(assetsDir)) {}

    /// Off, it leaves the game alone; on, it takes over the next gameplay frame it sees.
    void SetActive(bool active) { m_active = active; }
    bool Active() const { return m_active; }
    /// Cautious, it drives like a careful new player: never above 30 km/h, reacting to what comes (a
    /// panel, a corner, a stop, a car, a station letting go) 1 s late, and keeping to the route's corners
    /// instead of cutting them. Takes effect from the next level it begins.
    void SetCautious(bool cautious) { m_cautious = cautious; }
    bool Cautious() const { return m_cautious; }

    std::function<void(const LevelResult&)> onResult;
    const std::vector<LevelResult>& Results() const { return m_results; }
    /// The level being played has ended (its result is in Results()).
    bool Finished() const { return m_state == State::Done; }
    /// The autopilot steered the bus in the last frame (engine on, no station holding it, level not over).
    bool Driving() const { return m_active && m_state == State::Driving && m_steering; }
    /// How well the bus met each station marker it drove onto, at the sample nearest the marker along its
    /// axis: metres beside the axis and degrees off its heading.
    struct Approach {
        std::string stop;
        float along = 1e9f;
        float lateral = 1e9f;
        float angle = 1e9f;
    };
    const std::vector<Approach>& Approaches() const { return m_approaches; }

    void BeginFrame(engine::World& world) override;
    void SceneLoaded(engine::World& world) override;

private:
    enum class State { Idle, Intro, Driving, Done };
    struct PathPoint {
        engine::Vec3 at;
        int stop = -1; ///< index into m_stops when the bus parks here
        /// Radians the route turns here, for slowing down: a rounded corner keeps its whole turn on its first
        /// point and 0 on the rest; negative means take it from the legs.
        float turn = -1;
    };
    struct Stop {
        std::string id;
        engine::Vec3 at;
        engine::Vec3 forward;
        bool fuel = false;
    };

    bool Begin(engine::World& world);
    void Flow(engine::World& world);
    void Drive(engine::World& world, engine::VehicleController& vehicle);
    void Finish(engine::World& world, bool completed);
    void BuildPath(const LevelData& level, float radius);
    void RoundCorners(float radius);
    float TrafficAhead(engine::Vec3 p, engine::Vec3 forward, float reach) const;
    /// True once `since` (set to now the first time the condition is seen) lies the reaction time back.
    bool Reacted(double now, double& since) const;

    std::string m_assetsDir;
    bool m_active = false;
    bool m_cautious = false;
    /// Seconds a reaction takes: 0 for the autopilot, 1 when cautious.
    float m_reaction = 0;
    bool m_trafficHold = false; // stopped for a car in the way
    double m_seenSkip = -1, m_seenPanel = -1, m_seenEngine = -1, m_seenFree = -1, m_seenClear = -1;
    State m_state = State::Idle;
    std::optional<LevelData> m_level;
    std::vector<PathPoint> m_path;
    std::vector<Stop> m_stops;
    std::vector<engine::GameObject*> m_cars;
    std::size_t m_segment = 0;
    bool m_parked = false; // the station has taken the bus
    bool m_reversing = false;
    bool m_steering = false;
    engine::Ref<engine::GameObject> m_bus;
    double m_countdownStart = -1;
    double m_countdown = 0;
    int m_pointsAtStart = 0;
    std::string m_wrongStation;
    engine::Ref<engine::GameObject> m_lastParking;
    // Where and since when the bus has stood while the autopilot drove, for telling a stuck bus from a slow
    // one.
    engine::Vec3 m_stillAt;
    double m_stillSince = -1;
    std::vector<LevelResult> m_results;
    std::vector<Approach> m_approaches;
};

struct GameOptions;

/// Runs one game (quietly; its trace into `trace` when one is given) until the autopilot reports the level's
/// outcome or `maxFrames` pass. Returns an exit code: 0, or 3 when the game does not start (the reason on
/// stderr).
int PlayLevel(const GameOptions& options, double frameSeconds, long long maxFrames,
              std::optional<LevelResult>& result, std::FILE* trace = nullptr);

} // namespace app
