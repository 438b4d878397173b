#pragma once

#include "engine/core/GameObject.h"

#include <vector>

/// What the cut-scene groups share: every character of a list set walking along its path or standing idle.
namespace actors {

using Characters = std::vector<engine::Ref<engine::GameObject>>;

/// Starts the character's path follower (on from where it stands) and plays its walk.
void Walk(engine::GameObject& character);
/// Stops the character's path follower and lets it stand.
void Idle(engine::GameObject& character);
void Walk(const Characters& characters);
void Idle(const Characters& characters);

/// Registers `self` as the class's single instance when none is set yet.
template <class C> void Register(engine::Ref<C>& instance, C& self) {
    if (!instance) instance = &self;
}

} // namespace actors
