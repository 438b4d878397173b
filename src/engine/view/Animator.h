#pragma once

#include "engine/core/Component.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Registry;

/// A named boolean of an animation state machine, as scene data gives it.
struct AnimatorBool {
    std::string name;
    bool value = false;

    template <class V> static void Visit(V& v) {
        v.Field("name", &AnimatorBool::name);
        v.Field("value", &AnimatorBool::value);
    }
};

/// The animation state machine of an object, reduced to what the game drives: named bool flags, the state
/// it plays, and the component's enabled switch. Every change goes to the trace (kind "anim"). Headless
/// nothing moves; the window build poses doors and barriers from the flags.
class Animator : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("parameters", &Animator::m_bools);
        v.Field("state", &Animator::m_state);
    }

    /// Sets a flag, adding it when the state machine has none of that name.
    void SetBool(std::string_view name, bool value);
    /// The flag's value; false for a name never set.
    bool GetBool(std::string_view name) const;
    bool HasParameter(std::string_view name) const;
    const std::vector<AnimatorBool>& Parameters() const { return m_bools; }

    /// Switches to the state `stateName` at once.
    void Play(std::string_view stateName);
    const std::string& State() const { return m_state; }

    void OnEnable() override;
    void OnDisable() override;

private:
    std::vector<AnimatorBool> m_bools;
    std::string m_state;
};

/// Registers Animator.
void RegisterAnimationComponents(Registry& registry);

} // namespace engine
