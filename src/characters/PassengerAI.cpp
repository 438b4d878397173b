/*
 * Moves a character by the flags MoveTo, MoveToEnd and movecar, which Start clears. Update tests
 * each flag on its own, so modes that are on together can each take a step in the same frame. The
 * last two share count, the index into MoveToPoint_End that AdvanceRoute moves on.
 */
#include "characters/PassengerAI.h"

#include "engine/core/World.h"

#include <cmath>
#include <cstddef>

// Lands on the goal instead of overshooting: with maxStep 2, a goal 10 away gives a point 2 along
// the line, a goal 1 away gives the goal itself. The zero test keeps the division below from a
// zero length.
engine::Vec3 PassengerAI::StepToward(engine::Vec3 from, engine::Vec3 to, float maxStep) {
    const engine::Vec3 v = to - from;
    const float s = engine::Dot(v, v);
    if (s == 0 || (maxStep >= 0 && s <= maxStep * maxStep)) return to;
    return from + v / std::sqrt(s) * maxStep;
}

void PassengerAI::Start() {
    if (!_instance) _instance = this;
    MoveTo = MoveToEnd = movecar = false;
    anim = gameObject().GetComponent<engine::Animator>();
}

// An index out of range and an empty reference both give nullptr, which callers take as no step.
engine::GameObject* PassengerAI::EndPoint(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= MoveToPoint_End.size()) return nullptr;
    return MoveToPoint_End[static_cast<std::size_t>(index)].get();
}

void PassengerAI::Step(const engine::GameObject& target) {
    engine::GameObject& self = gameObject();
    const float m = Speed * static_cast<float>(World().Time().deltaTime);
    const engine::Vec3 goal = target.Position();
    self.SetPosition(StepToward(self.Position(), goal, m));
    self.LookAt(goal, {0, 1, 0});
}

// Stops at the last point: with three points count goes no higher than 2.
void PassengerAI::AdvanceRoute() {
    const engine::GameObject* current = EndPoint(count);
    const int last = static_cast<int>(MoveToPoint_End.size()) - 1;
    if (current && engine::Distance(gameObject().Position(), current->Position()) <= BusDistance &&
        count < last)
        ++count;
}

void PassengerAI::Update() {
    if (MoveTo) {
        // The mode sets "Walk" on and, once there, off again every frame; only the frame's outcome is
        // written, so a walker standing at its point does not flood the animation trace.
        bool walking = true;
        if (auto* target = MoveToPoint.get()) {
            Step(*target);
            if (engine::Distance(gameObject().Position(), target->Position()) <= BusDistance) {
                walking = false;
                if (auto* body = Passenger.get()) body->SetActive(false);
            }
        }
        if (auto* a = anim.get(); a && (a->GetBool("Walk") != walking || !a->HasParameter("Walk")))
            a->SetBool("Walk", walking);
    }
    if (MoveToEnd) {
        // The goal here is the point DrivenBus names, not the one at count; without a bus no step
        // is taken, yet the route check still runs.
        const std::optional<int> bus = DrivenBus ? DrivenBus() : std::nullopt;
        if (auto* end = bus ? EndPoint(*bus) : nullptr) Step(*end);
        AdvanceRoute();
    }
    if (movecar) {
        if (auto* waypoint = EndPoint(count)) Step(*waypoint);
        AdvanceRoute();
    }
}
