/*
 * Plays a list of timed calls against the game clock. Awake sorts indices into the list, OnEnable
 * notes the start time and rewinds, and Update runs whatever has come due since then. Calls go out
 * from inside Update, so they can change the very state its loop reads.
 */
#include "engine/view/Timeline.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/WidgetEvents.h"
#include "engine/view/ChaseCamera.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace engine {

bool Timeline::Validate(std::string& error) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float t = entries[i].time;
        // NaN needs the isfinite test: it would pass `t < 0` and leave the sort in Awake without a
        // valid order.
        if (!std::isfinite(t) || t < 0) {
            error = "field \"entries\"[" + std::to_string(i) + "]: time must be 0 or more seconds";
            return false;
        }
    }
    return true;
}

void Timeline::Awake() {
    m_order.resize(entries.size());
    std::iota(m_order.begin(), m_order.end(), std::size_t{0});
    // Sorts indices, not entries, so the list stays as authored: times 2, 0, 2 give the order 1,
    // 0, 2.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [this](std::size_t a, std::size_t b) { return entries[a].time < entries[b].time; });
}

void Timeline::OnEnable() {
    m_start = World().Time().time;
    m_next = 0;
    m_playing = true;
}

void Timeline::OnDisable() {
    m_playing = false;
}

double Timeline::Elapsed() const {
    return m_playing ? World().Time().time - m_start : -1;
}

void Timeline::Update() {
    if (!m_playing) return;
    // Entries added from code after waking are not in the order list; they wait for the next wake.
    const double elapsed = World().Time().time - m_start;
    // Several cues can fall due in one frame. The small tolerance lets a cue at 0.5 play when
    // rounding leaves elapsed a hair below it.
    while (m_playing && m_next < m_order.size() && m_order[m_next] < entries.size() &&
           entries[m_order[m_next]].time <= elapsed + 1e-9) {
        // The cursor moves on before the call runs, so a call that restarts the play keeps its
        // rewind to 0.
        const TimelineEntry& entry = entries[m_order[m_next++]];
        engine::Trace& trace = World().Trace();
        if (trace.Enabled()) {
            const GameObject* target = entry.call.target.get();
            TraceText path(trace);
            TraceText targetPath(trace);
            gameObject().AppendPath(*path);
            if (target) target->AppendPath(*targetPath);
            trace.Emit("timeline", {{"path", *path},
                                    {"at", entry.time},
                                    {"target", *targetPath},
                                    {"component", entry.call.component},
                                    {"op", entry.call.op}});
        }
        // A call may deactivate this object (and so stop the play) or change the list.
        InvokeCall(entry.call, World(), gameObject());
    }
}

void RegisterViewComponents(Registry& registry) {
    registry.Add<Timeline>("Timeline");
    registry.Add<ChaseCamera>("ChaseCamera");
}

} // namespace engine
