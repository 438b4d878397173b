#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

#include <cstddef>
#include <vector>

namespace engine {

class GameObject;

/// Moves its object from waypoint to waypoint at a steady speed (game time), turning it toward the point
/// it heads for. Waypoints are objects (their current positions) or, when there are none, fixed points.
class PathFollower : public Component {
public:
    std::vector<Ref<GameObject>> waypoints;
    std::vector<Vec3> points;
    float speed = 2; ///< units per second of game time
    bool loop = false;
    bool followOnStart = false;
    /// Turn the object about +y toward the point it heads for.
    bool faceForward = true;

    template <class V> static void Visit(V& v) {
        v.Field("waypoints", &PathFollower::waypoints);
        v.Field("points", &PathFollower::points);
        v.Field("speed", &PathFollower::speed);
        v.Field("loop", &PathFollower::loop);
        v.Field("followOnStart", &PathFollower::followOnStart);
        v.Field("faceForward", &PathFollower::faceForward);
        v.Op("StartFollowing", &PathFollower::StartFollowing);
        v.Op("StartFromCurrent", &PathFollower::StartFromCurrent);
        v.Op("Stop", &PathFollower::Stop);
        v.Op("Pause", &PathFollower::Pause);
        v.Op("Resume", &PathFollower::Resume);
    }

    /// Jumps to the first point and heads for the second.
    void StartFollowing();
    /// Goes on from where the object is, toward the point it headed for (the nearest one if it never moved).
    void StartFromCurrent();
    void Stop();
    /// Holds still; resumes by itself after `seconds` of game time, or only on Resume when `seconds` <= 0.
    void Pause(float seconds);
    void Resume();

    bool IsMoving() const { return m_following && !m_paused; }
    bool IsPaused() const { return m_following && m_paused; }
    /// Reached the last point of a path that does not loop.
    bool Finished() const { return m_finished; }
    /// Index of the point the object heads for.
    std::size_t TargetIndex() const { return m_target; }

    void Start() override;
    void Update() override;

private:
    std::size_t PointCount() const;
    bool PointAt(std::size_t index, Vec3& out) const;
    void FaceToward(Vec3 target);
    void Advance(float distance);
    void TraceState(const char* state);

    std::size_t m_target = 0;
    double m_resumeAt = 0;
    bool m_following = false;
    bool m_paused = false;
    bool m_timedPause = false;
    bool m_finished = false;
    bool m_everStarted = false;
};

} // namespace engine
