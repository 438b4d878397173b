/*
 * Each enabling overwrites the manager's barrier animator with this object's own, if both exist.
 */
#include "levels/LevelBarrier.h"

#include "engine/view/Animator.h"
#include "levels/GameManager.h"

void LevelBarrier::OnEnable() {
    auto* manager = GameManager::_Instance.get();
    auto* animator = gameObject().GetComponent<engine::Animator>();
    if (manager && animator) manager->Barrior = animator;
}
