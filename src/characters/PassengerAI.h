#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/view/Animator.h"

#include <functional>
#include <optional>
#include <vector>

/// One walking character: straight from point to point at a fixed speed, facing where it walks. Three
/// modes that scene content switches on: to a single point (vanishing there), to the end point of the bus
/// being driven, and along a list of waypoints.
class PassengerAI : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;

    inline static engine::Ref<PassengerAI> _instance;
    /// The index of the bus the player drives, published by the running level's manager (the character
    /// layer does not see the level layer); nothing while no manager runs.
    inline static std::function<std::optional<int>()> DrivenBus;

    Object MoveToPoint;
    std::vector<Object> MoveToPoint_End;
    float Speed = 0;
    float BusDistance = 0;
    bool MoveTo = false;
    bool MoveToEnd = false;
    bool movecar = false;
    Object Passenger;
    engine::Ref<engine::Animator> anim;
    int count = 0;

    template <class V> static void Visit(V& v) {
        v.Field("MoveToPoint", &PassengerAI::MoveToPoint);
        v.Field("MoveToPoint_End", &PassengerAI::MoveToPoint_End);
        v.Field("Speed", &PassengerAI::Speed);
        v.Field("BusDistance", &PassengerAI::BusDistance);
        v.Field("MoveTo", &PassengerAI::MoveTo);
        v.Field("MoveToEnd", &PassengerAI::MoveToEnd);
        v.Field("movecar", &PassengerAI::movecar);
        v.Field("Passenger", &PassengerAI::Passenger);
        v.Field("anim", &PassengerAI::anim);
        v.Field("count", &PassengerAI::count);
        v.Op("MoveToward", &PassengerAI::MoveToward);
        v.Op("MoveTowardEnd", &PassengerAI::MoveTowardEnd);
        v.Op("MoveEnd", &PassengerAI::MoveEnd);
        v.Op("MoveCar", &PassengerAI::MoveCar);
    }

    void Start() override;
    void Update() override;

    void MoveToward() { MoveTo = true; }
    void MoveTowardEnd() { MoveToEnd = true; }
    void MoveEnd() { MoveToEnd = false; }
    void MoveCar() { movecar = true; }

    /// Where one step of `maxStep` units from `from` toward `to` ends: on `to` itself when it is that close.
    static engine::Vec3 StepToward(engine::Vec3 from, engine::Vec3 to, float maxStep);

private:
    void Step(const engine::GameObject& target);
    engine::GameObject* EndPoint(int index) const;
    void AdvanceRoute();
};
