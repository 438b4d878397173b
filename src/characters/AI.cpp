/*
 * Holds a car still while something tagged "Player" touches it: contact pauses the path and the
 * wheels, and the end of contact starts a routine that resumes both after its wait. isPause is
 * true while the car drives and false while it is held.
 */
#include "characters/AI.h"

#include "characters/RotateCheckpoint.h"
#include "engine/core/World.h"
#include "engine/physics/PathFollower.h"

void AI::Start() {
    isPause = true;
}

void AI::SetWheelsTurning(bool turning) {
    for (const auto& wheel : Wheelss) {
        auto* w = wheel.get();
        if (auto* spinner = w ? w->GetComponent<RotateCheckpoint>() : nullptr) spinner->SetEnabled(turning);
    }
}

// Repeats the hold on each call, so a car restarted by an earlier wait while still touched is held
// again at the next one.
void AI::OnCollisionStay(const engine::Contact& contact) {
    if (contact.otherTag != "Player") return;
    World().Log().Info("AI is Colliding......");
    isPause = false;
    if (auto* path = gameObject().GetComponent<engine::PathFollower>()) path->Pause(0);
    SetWheelsTurning(false);
}

void AI::OnCollisionExit(const engine::Contact& contact) {
    if (contact.otherTag != "Player") return;
    // Each leave waits on its own: a touch during the wait does not cancel the earlier resume.
    StartRoutine(ResumeLater(), "ResumeLater");
}

engine::Routine AI::ResumeLater() {
    co_await engine::WaitSeconds(6);
    if (auto* path = gameObject().GetComponent<engine::PathFollower>()) path->Resume();
    SetWheelsTurning(true);
    isPause = true;
}
