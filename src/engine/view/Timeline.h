#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class Registry;

/// One cue of a timeline: `call` runs `time` seconds of game time after the timeline's object is activated.
struct TimelineEntry {
    float time = 0;
    Call call;

    template <class V> static void Visit(V& v) {
        v.Field("time", &TimelineEntry::time);
        v.Field("call", &TimelineEntry::call);
    }
};

/// Scene content that calls operations: cut-scene events, a group set walking, a character shown. Each
/// activation of its object plays the entries once, in time order, through the same bound calls as buttons;
/// deactivation stops it where it is. Trace kind "timeline" per cue played.
class Timeline : public Component {
public:
    std::vector<TimelineEntry> entries;

    template <class V> static void Visit(V& v) { v.Field("entries", &Timeline::entries); }

    /// Times must be finite and not negative.
    bool Validate(std::string& error) override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    /// Game seconds since the current play began, or -1 while not playing.
    double Elapsed() const;
    bool Playing() const { return m_playing; }

private:
    std::vector<std::size_t> m_order; // entries by time; equal times keep their list order
    std::size_t m_next = 0;
    double m_start = 0;
    bool m_playing = false;
};

/// Registers Timeline and ChaseCamera.
void RegisterViewComponents(Registry& registry);

} // namespace engine
