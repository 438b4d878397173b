/*
 * Carries an object along a list of points at constant speed, frame by frame. Starting picks a
 * target index; each Update turns the frame's game time into a distance, and Advance spends it hop
 * by hop, then sets position and heading. The target index outlives Stop and Pause, so movement
 * can pick up where it left off. State changes are written to the trace when it is enabled.
 */
#include "engine/physics/PathFollower.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

// Counts destroyed waypoints too, so indexes stay steady; callers must expect PointAt to fail for
// some of them.
std::size_t PathFollower::PointCount() const {
    return waypoints.empty() ? points.size() : waypoints.size();
}

bool PathFollower::PointAt(std::size_t index, Vec3& out) const {
    // One waypoint entry is enough to hide the fixed points, even if its object is gone.
    if (!waypoints.empty()) {
        if (index >= waypoints.size()) return false;
        const GameObject* point = waypoints[index].get();
        if (!point) return false; // a destroyed waypoint is passed over
        out = point->Position();
        return true;
    }
    if (index >= points.size()) return false;
    out = points[index];
    return true;
}

void PathFollower::TraceState(const char* state) {
    engine::Trace& trace = World().Trace();
    if (!trace.Enabled()) return;
    TraceText path(trace);
    gameObject().AppendPath(*path);
    trace.Emit("path", {{"object", *path}, {"state", state}});
}

void PathFollower::FaceToward(Vec3 target) {
    if (!faceForward) return;
    Vec3 d = target - gameObject().Position();
    d.y = 0;
    // With no horizontal distance there is no direction, so the old rotation stays.
    if (d.Length() < 1e-5f) return;
    // Atan2 takes x first, so a target along +z gives yaw 0 and one along +x gives 90 degrees. The
    // new rotation replaces any tilt.
    gameObject().SetRotation(Quat::AxisAngle({0, 1, 0}, Atan2(d.x, d.z) * kRadToDeg));
}

void PathFollower::Start() {
    if (followOnStart) StartFollowing();
}

void PathFollower::StartFollowing() {
    const std::size_t n = PointCount();
    m_everStarted = true;
    m_paused = m_timedPause = false;
    m_finished = false;
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 first;
        // Starts at the first point that still exists; with slot 0 destroyed, the object jumps to
        // slot 1 and heads for slot 2.
        if (!PointAt(i, first)) continue;
        gameObject().SetPosition(first);
        m_target = i + 1;
        m_following = true;
        if (m_target >= n) {
            if (loop && n > 1) {
                m_target = 0;
            } else {
                m_following = false;
                m_finished = true;
                m_target = i;
                TraceState("end");
                return;
            }
        }
        Vec3 next;
        if (PointAt(m_target, next)) FaceToward(next);
        TraceState("start");
        return;
    }
    m_following = false;
    World().Log().Error("PathFollower on \"" + gameObject().Path() + "\" has no points to follow");
}

void PathFollower::StartFromCurrent() {
    const std::size_t n = PointCount();
    if (n == 0) {
        World().Log().Error("PathFollower on \"" + gameObject().Path() + "\" has no points to follow");
        return;
    }
    // The list may have shrunk since the last run, which also makes the kept target unusable.
    if (!m_everStarted || m_target >= n || m_finished) {
        // Never moved (or done): head for the nearest point.
        const Vec3 here = gameObject().Position();
        float best = std::numeric_limits<float>::max();
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Vec3 p;
            if (PointAt(i, p) && Distance(p, here) < best) best = Distance(p, here), bestIndex = i;
        }
        m_target = bestIndex;
    }
    m_everStarted = true;
    m_following = true;
    m_finished = false;
    m_paused = m_timedPause = false;
    TraceState("start");
}

void PathFollower::Stop() {
    if (!m_following) return;
    m_following = false;
    m_paused = m_timedPause = false;
    TraceState("stop");
}

void PathFollower::Pause(float seconds) {
    if (!m_following) return;
    const bool wasPaused = m_paused;
    m_paused = true;
    // Pausing again replaces the earlier deadline, and zero, negative or non-finite seconds make
    // the pause open-ended.
    m_timedPause = std::isfinite(seconds) && seconds > 0;
    if (m_timedPause) m_resumeAt = World().Time().time + seconds;
    if (!wasPaused) TraceState("pause");
}

void PathFollower::Resume() {
    if (!m_following || !m_paused) return;
    m_paused = m_timedPause = false;
    TraceState("resume");
}

void PathFollower::Update() {
    if (!m_following) return;
    const engine::Time& time = World().Time();
    double moving = time.deltaTime;
    if (m_paused) {
        if (!m_timedPause || time.time + 1e-9 < m_resumeAt) return;
        // The pause ran out during this frame: move only for the rest of it.
        moving = std::clamp(time.time - m_resumeAt, 0.0, time.deltaTime);
        m_paused = m_timedPause = false;
        TraceState("resume");
    }
    const float distance = speed * static_cast<float>(moving);
    // A zero or negative speed leaves the object in place, still following.
    if (distance > 0 && std::isfinite(distance)) Advance(distance);
}

void PathFollower::Advance(float distance) {
    GameObject& self = gameObject();
    const std::size_t n = PointCount();
    Vec3 pos = self.Position();
    // Each hop reaches a point; the cap keeps a loop of coincident points from spinning.
    for (std::size_t hops = 0; distance > 0 && m_following && hops <= 2 * n + 2; ++hops) {
        Vec3 target;
        const bool valid = PointAt(m_target, target);
        float len = 0;
        if (valid) {
            const Vec3 d = target - pos;
            len = d.Length();
            // With 1.5 to travel and the target 1.0 away, the object lands on it and the next hop
            // gets 0.5. A destroyed point costs no distance.
            if (len > distance) {
                pos = pos + d * (distance / len);
                break;
            }
            pos = target;
            distance -= len;
        }
        if (++m_target >= n) {
            if (loop) {
                m_target = 0;
            } else {
                m_target = n - 1;
                m_following = false;
                m_finished = true;
            }
        }
    }
    Vec3 facing = pos;
    // Must come before FaceToward, which measures from the object's current position.
    self.SetPosition(pos);
    if (m_following && PointAt(m_target, facing)) FaceToward(facing);
    // Both starters clear m_finished and Update calls in only while following, so this fires once
    // per run.
    if (m_finished && !m_following) TraceState("end");
}

} // namespace engine
