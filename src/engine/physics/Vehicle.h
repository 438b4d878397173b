#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/System.h"
#include "engine/input/Input.h"

namespace engine {

class PhysicsSystem;
class Rigidbody;
class World;

/// Drives the Rigidbody on its object like a car: throttle, brake (reverse once stopped), steering by a
/// wheelbase, top speeds, tyres that do not slide sideways. Reads the input system while it accepts input;
/// without a running engine there is no throttle and no reverse, and with nothing pressed it rolls to a stop.
/// Buttons ease the wheel toward the steer input, the wheel scheme takes it as it is, and tilt steers by the
/// device's x (right positive) and drives by its y (positive forward, negative brakes then reverses); in
/// tilt a held brake or handbrake keeps the bus standing.
class VehicleController : public Component {
public:
    float topSpeed = 60;            ///< km/h
    float reverseTopSpeed = 15;     ///< km/h
    float acceleration = 3;         ///< m/s² at full throttle
    float brake = 8;                ///< m/s² at full brake and with the handbrake
    float coastDeceleration = 1.5f; ///< m/s² while nothing is pressed or the engine is off
    float steerAngle = 32;          ///< degrees of front-wheel lock at walking pace
    float wheelbase = 6;            ///< metres between the axles
    /// The lock narrows with speed, as a driver's hands do: full up to `fullLockSpeed` km/h, this
    /// fraction of it at `reducedLockSpeed` km/h, and smoothly between and beyond (falling with the square of
    /// the speed past `fullLockSpeed`).
    float fullLockSpeed = 8;
    float reducedLock = 0.33f;
    float reducedLockSpeed = 60;
    /// How fast sideways sliding dies out, per second.
    float lateralGrip = 12;
    /// Buttons: how fast the wheel turns toward full lock, and back toward the centre when let go, full
    /// locks per second; so a short tap is a small correction.
    float steerSpeed = 3;
    float steerReturnSpeed = 5;
    /// Tilt: acceleration in g ignored around level, and the tilt that gives full lock or full throttle.
    float tiltDeadZone = 0.1f;
    float tiltFullLock = 0.5f;
    bool engineRunning = false;
    bool acceptInput = false;
    ControlScheme controlScheme = ControlScheme::Buttons;
    /// Takes part in "current player vehicle".
    bool playerVehicle = true;

    template <class V> static void Visit(V& v) {
        v.Field("topSpeed", &VehicleController::topSpeed);
        v.Field("reverseTopSpeed", &VehicleController::reverseTopSpeed);
        v.Field("acceleration", &VehicleController::acceleration);
        v.Field("brake", &VehicleController::brake);
        v.Field("coastDeceleration", &VehicleController::coastDeceleration);
        v.Field("steerAngle", &VehicleController::steerAngle);
        v.Field("wheelbase", &VehicleController::wheelbase);
        v.Field("fullLockSpeed", &VehicleController::fullLockSpeed);
        v.Field("reducedLock", &VehicleController::reducedLock);
        v.Field("reducedLockSpeed", &VehicleController::reducedLockSpeed);
        v.Field("lateralGrip", &VehicleController::lateralGrip);
        v.Field("steerSpeed", &VehicleController::steerSpeed);
        v.Field("steerReturnSpeed", &VehicleController::steerReturnSpeed);
        v.Field("tiltDeadZone", &VehicleController::tiltDeadZone);
        v.Field("tiltFullLock", &VehicleController::tiltFullLock);
        v.Field("engineRunning", &VehicleController::engineRunning);
        v.Field("acceptInput", &VehicleController::acceptInput);
        v.Field("controlScheme", &VehicleController::controlScheme);
        v.Field("playerVehicle", &VehicleController::playerVehicle);
        v.Op("StartEngine", &VehicleController::StartEngine);
        v.Op("KillEngine", &VehicleController::KillEngine);
        v.Op("SetAcceptInput", &VehicleController::SetAcceptInput);
        v.Op("MakeCurrent", &VehicleController::MakeCurrent);
    }

    void StartEngine();
    void KillEngine();
    bool EngineRunning() const { return engineRunning; }
    void SetAcceptInput(bool accept);
    bool AcceptInput() const { return acceptInput; }
    void SetControlScheme(ControlScheme scheme);
    ControlScheme Scheme() const { return controlScheme; }
    /// Makes this the current player vehicle.
    void MakeCurrent();
    /// The current player vehicle of a world, or nullptr; keep it as a Ref.
    static VehicleController* Current(const engine::World& world);

    /// Forward speed in m/s (negative when reversing).
    float Speed() const { return m_forwardSpeed; }
    float SpeedKmh() const;

    /// The controls applied in the last physics step, after the scheme's mapping.
    struct Controls {
        float throttle = 0, brake = 0, steer = 0;
        bool handbrake = false;
    };
    const Controls& Applied() const { return m_applied; }

    ~VehicleController() override;
    void OnEnable() override;
    void OnDisable() override;

    /// Degrees of front-wheel lock at a forward speed (km/h, either direction).
    float LockAt(float speedKmh) const;

    /// Tilt steering or throttle from one tilt component: dead zone, then linear up to full at `fullLock`.
    static float TiltToControl(float g, float deadZone, float fullLock);

private:
    friend class PhysicsSystem;
    /// One physics step: read the controls and set the body's velocity.
    void Drive(float dt, const InputSystem* input);
    Controls ReadControls(float dt, const InputSystem* input);
    void TraceState();

    PhysicsSystem* m_system = nullptr;
    Ref<Rigidbody> m_rigidbody;
    Controls m_applied;
    float m_wheel = 0;        // buttons: the eased wheel position
    bool m_holdBrake = false; // tilt: the brake is held, so it never turns into reverse
    float m_forwardSpeed = 0;
    // Transcendentals of the last step, made again only when what they are taken of changes (a bus held
    // at one wheel angle and frame length costs none).
    float m_gripOf = 0, m_grip = 1; // exp(-lateralGrip * dt)
    float m_turnOf = 0, m_turn = 0; // tan(steer * lock)
};

/// Steers the current player vehicle toward a point by setting the driving inputs of the input system
/// once per frame; for unattended runs.
class Autopilot : public System {
public:
    float cruiseSpeed = 25; ///< km/h
    float arriveRadius = 2; ///< metres: inside it the autopilot brakes to a stop

    void SetTarget(Vec3 target);
    void ClearTarget();
    bool HasTarget() const { return m_hasTarget; }
    bool Arrived() const { return m_arrived; }

    void BeginFrame(World& world) override;

private:
    Vec3 m_target{};
    bool m_hasTarget = false;
    bool m_arrived = false;
};

} // namespace engine
