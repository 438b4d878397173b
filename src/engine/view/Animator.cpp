/*
 * Keeps an animation state machine's flags and current state as plain data and reports SetBool,
 * Play, enabling and disabling as "anim" trace events. Flags sit in a list searched from the front
 * by exact name. Names are not checked against a known set: SetBool adds an unknown flag and Play
 * accepts whatever state it is given.
 */
#include "engine/view/Animator.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace engine {

namespace {

template <class... F> void TraceAnim(const Component& c, std::string_view op, F&&... fields) {
    Trace& trace = c.World().Trace();
    if (!trace.Enabled()) return;
    TraceText path(trace);
    c.gameObject().AppendPath(*path);
    trace.Emit("anim", {{"path", *path}, {"op", op}, std::forward<F>(fields)...});
}

} // namespace

void Animator::SetBool(std::string_view name, bool value) {
    // Every call is traced, not only changes of value: "doors open" is the event testers look for even
    // when a previous station left the flag set.
    TraceAnim(*this, "bool", TraceField{"name", name}, TraceField{"value", value});
    // If scene data repeats a name, the first entry is the one written, and GetBool reads that
    // same entry.
    for (AnimatorBool& p : m_bools) {
        if (p.name == name) {
            p.value = value;
            return;
        }
    }
    m_bools.push_back({std::string(name), value});
}

// False can also mean a flag that is present and off; HasParameter tells the two apart.
bool Animator::GetBool(std::string_view name) const {
    for (const AnimatorBool& p : m_bools) {
        if (p.name == name) return p.value;
    }
    return false;
}

bool Animator::HasParameter(std::string_view name) const {
    for (const AnimatorBool& p : m_bools) {
        if (p.name == name) return true;
    }
    return false;
}

void Animator::Play(std::string_view stateName) {
    // There is no test for the same state, so playing the current one again is traced again.
    m_state.assign(stateName);
    TraceAnim(*this, "play", TraceField{"state", m_state});
}

void Animator::OnEnable() {
    TraceAnim(*this, "enabled", TraceField{"value", true});
}

void Animator::OnDisable() {
    TraceAnim(*this, "enabled", TraceField{"value", false});
}

void RegisterAnimationComponents(Registry& registry) {
    registry.Add<Animator>("Animator");
}

} // namespace engine
