#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class GameObject;
class World;

/// Named things a player does with one key ("pause", "lights"), defined by the game and bound to keys or pad
/// buttons by a front end, so a front end never needs the game's scene paths. Kept as world-local state
/// (`World::Local<PlayerActions>()`).
class PlayerActions {
public:
    /// What the action presses right now: a button or pointer trigger on screen, or nullptr for nothing.
    using Target = std::function<GameObject*(World&)>;

    /// Defines (or redefines) `name`.
    void Define(std::string name, Target target);
    /// The object `name` presses now; nullptr when the action is not defined or has nothing to press.
    GameObject* TargetOf(std::string_view name, World& world) const;

private:
    std::vector<std::pair<std::string, Target>> m_actions;
};

} // namespace engine
