/*
 * Maps action names to callbacks that find the object to press only when asked, keeping each name
 * once.
 */
#include "engine/input/PlayerActions.h"

namespace engine {

void PlayerActions::Define(std::string name, Target target) {
    for (auto& [known, existing] : m_actions) {
        if (known == name) {
            existing = std::move(target);
            return;
        }
    }
    m_actions.emplace_back(std::move(name), std::move(target));
}

GameObject* PlayerActions::TargetOf(std::string_view name, World& world) const {
    for (const auto& [known, target] : m_actions) {
        // Calling an empty std::function would throw, so an empty target counts as nothing to
        // press.
        if (known == name) return target ? target(world) : nullptr;
    }
    return nullptr;
}

} // namespace engine
