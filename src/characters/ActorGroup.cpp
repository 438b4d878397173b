/*
 * Switches characters between walking and standing by changing the path follower and the animator
 * together. Either component may be absent and the other is still handled. The list versions go
 * through the single-character ones and skip references that resolve to null.
 */
#include "characters/ActorGroup.h"

#include "engine/physics/PathFollower.h"
#include "engine/view/Animator.h"

namespace actors {

void Walk(engine::GameObject& character) {
    if (auto* path = character.GetComponent<engine::PathFollower>()) path->StartFromCurrent();
    if (auto* anim = character.GetComponent<engine::Animator>()) {
        // The old state is cleared before the new one is set, so this switch never has both true.
        anim->SetBool("Idle", false);
        anim->SetBool("Walking", true);
    }
}

void Idle(engine::GameObject& character) {
    if (auto* path = character.GetComponent<engine::PathFollower>()) path->Stop();
    if (auto* anim = character.GetComponent<engine::Animator>()) {
        anim->SetBool("Walking", false);
        anim->SetBool("Idle", true);
    }
}

void Walk(const Characters& characters) {
    for (const auto& c : characters) {
        if (auto* character = c.get()) Walk(*character);
    }
}

void Idle(const Characters& characters) {
    for (const auto& c : characters) {
        if (auto* character = c.get()) Idle(*character);
    }
}

} // namespace actors
