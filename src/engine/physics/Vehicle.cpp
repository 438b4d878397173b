/*
 * Turns player or autopilot input into the velocity and yaw rate of a rigid body, one physics step
 * at a time. Autopilot::BeginFrame writes a DriveInput into the input system. A vehicle registers
 * with PhysicsSystem while enabled, and that system is the friend that may call the private Drive.
 * Drive takes the mapped controls from ReadControls, updates forward and sideways speed and
 * derives the turn from LockAt. The forward speed it stores is what SpeedKmh and the autopilot
 * read back later.
 */
#include "engine/physics/Vehicle.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// Under this forward speed (m/s) the brake pedal turns into reverse and the throttle stops braking.
constexpr float kStandstill = 0.3f;
constexpr float kKmh = 3.6f;

// Moves value by at most step and stops on the target instead of passing it: from 0.1 toward 0
// with step 0.13 gives 0. A negative step would move the value away from the target, so callers
// clamp their rates to 0 or more.
float Toward(float value, float target, float step) {
    if (value < target) return std::min(target, value + step);
    return std::max(target, value - step);
}

// NaN would pass through std::clamp, so non-finite input counts as a released pedal.
float Clamp01(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

} // namespace

// With a dead zone of 0.1 and full lock at 0.5, a tilt of 0.3 gives (0.3 - 0.1) / 0.4 = 0.5, and
// anything past 0.5 stays at 1. The sign of the tilt is put back last. If fullLock is not above
// the dead zone, a tilt outside the zone counts as full.
float VehicleController::TiltToControl(float g, float deadZone, float fullLock) {
    if (!std::isfinite(g)) return 0;
    deadZone = std::max(0.0f, deadZone);
    const float magnitude = std::abs(g);
    if (magnitude <= deadZone) return 0;
    const float span = fullLock - deadZone;
    const float amount = span > 1e-6f ? (magnitude - deadZone) / span : 1.0f;
    return std::copysign(std::min(1.0f, amount), g);
}

// With the default fields, 8 km/h or less gives 32 degrees, 34 km/h about 21.2 and 60 km/h 32 *
// 0.33 = 10.56. A non-finite steerAngle gives no lock, a non-finite reducedLock no narrowing.
float VehicleController::LockAt(float speedKmh) const {
    const float full = std::clamp(std::isfinite(steerAngle) ? steerAngle : 0.0f, 0.0f, 80.0f);
    const float v = std::isfinite(speedKmh) ? std::abs(speedKmh) : 0.0f;
    const float from = std::max(0.0f, fullLockSpeed);
    const float fraction = std::clamp(std::isfinite(reducedLock) ? reducedLock : 1.0f, 0.01f, 1.0f);
    const float span = reducedLockSpeed - from;
    // Written as !(span > 0.1f) so that a NaN span also ends here; a span of 0 would divide by
    // zero below.
    if (v <= from || fraction >= 1.0f || !(span > 0.1f)) return full;
    // 1 / (1 + k (v - from)²) is 1 at `from` and `fraction` at `reducedLockSpeed`: town corners keep
    // nearly the whole lock, while at speed the same input makes a small correction.
    const float k = (1.0f / fraction - 1.0f) / (span * span);
    return full / (1.0f + k * (v - from) * (v - from));
}

VehicleController::~VehicleController() {
    if (m_system) m_system->RemoveVehicle(*this);
}

void VehicleController::OnEnable() {
    if (!m_system) m_system = World().GetSystem<PhysicsSystem>();
    if (m_system) m_system->AddVehicle(*this);
}

// Clearing m_system keeps the destructor from unregistering a second time; OnEnable looks the
// system up again.
void VehicleController::OnDisable() {
    if (m_system) m_system->RemoveVehicle(*this);
    m_system = nullptr;
    m_forwardSpeed = 0;
}

void VehicleController::StartEngine() {
    if (engineRunning) return;
    engineRunning = true;
    TraceState();
}

void VehicleController::KillEngine() {
    if (!engineRunning) return;
    engineRunning = false;
    TraceState();
}

void VehicleController::SetAcceptInput(bool accept) {
    if (acceptInput == accept) return;
    acceptInput = accept;
    TraceState();
}

void VehicleController::SetControlScheme(ControlScheme scheme) {
    if (controlScheme == scheme) return;
    controlScheme = scheme;
    TraceState();
}

// A disabled vehicle has no m_system, so the world is asked for it instead.
void VehicleController::MakeCurrent() {
    PhysicsSystem* system = m_system ? m_system : World().GetSystem<PhysicsSystem>();
    if (system) system->MakeCurrent(*this);
}

VehicleController* VehicleController::Current(const engine::World& world) {
    PhysicsSystem* system = world.GetSystem<PhysicsSystem>();
    return system ? system->CurrentVehicle() : nullptr;
}

float VehicleController::SpeedKmh() const {
    return std::abs(m_forwardSpeed) * kKmh;
}

// Emits the whole switch state, not just what changed. The setters return early when the value is
// already set, so repeated calls add no events.
void VehicleController::TraceState() {
    engine::Trace& trace = World().Trace();
    if (!trace.Enabled()) return;
    TraceText path(trace);
    gameObject().AppendPath(*path);
    trace.Emit("vehicle", {{"object", *path},
                           {"engine", engineRunning},
                           {"input", acceptInput},
                           {"scheme", ControlSchemeName(controlScheme)}});
}

// Besides mapping the input, this eases m_wheel by dt and sets m_holdBrake, which Drive reads
// right after, so it must run once per step. Without accepted input the pedals stay at zero and
// the wheel returns to the centre, which leaves Drive to coast.
VehicleController::Controls VehicleController::ReadControls(float dt, const InputSystem* input) {
    Controls c;
    m_holdBrake = false;
    // A scheme chosen for every vehicle (the player's setting) wins over the vehicle's own.
    if (input && input->HasControlScheme()) SetControlScheme(input->ChosenControlScheme());
    if (!acceptInput || !input) {
        m_wheel = Toward(m_wheel, 0, std::max(0.0f, steerReturnSpeed) * dt);
        c.steer = m_wheel;
        return c;
    }
    const DriveInput& d = input->Drive();
    const float vertical = input->Vertical();
    const float horizontal = input->Horizontal();
    float throttle = std::max(Clamp01(d.throttle), Clamp01(vertical));
    float brakePedal = std::max(Clamp01(d.brake), Clamp01(-vertical));
    const float steer =
        std::isfinite(d.steer + horizontal) ? std::clamp(d.steer + horizontal, -1.0f, 1.0f) : 0.0f;
    switch (controlScheme) {
    case ControlScheme::Buttons: {
        // Toward the centre (or across it) the wheel springs back faster than it is turned out.
        const bool returning = std::abs(steer) < std::abs(m_wheel) || steer * m_wheel < 0;
        // With the default speeds and a step of 1/60 s, the wheel turns out by 0.05 and returns by
        // about 0.083 per step, so full lock takes 20 steps.
        m_wheel = Toward(m_wheel, steer, std::max(0.0f, returning ? steerReturnSpeed : steerSpeed) * dt);
        c.steer = m_wheel;
        break;
    }
    case ControlScheme::SteeringWheel:
        // m_wheel follows here too, so a switch to Buttons eases on from this position.
        m_wheel = steer;
        c.steer = steer;
        break;
    case ControlScheme::Tilt: {
        const Vec3 tilt = input->Tilt();
        c.steer = TiltToControl(tilt.x, tiltDeadZone, tiltFullLock);
        m_wheel = c.steer;
        // A held brake beats the tilt and keeps the bus standing: no creeping, no reverse.
        if (brakePedal > 0 || d.handbrake) {
            throttle = 0;
            m_holdBrake = true;
        } else {
            // One signed value serves both pedals: -0.5 leaves the throttle as it was and raises
            // the brake to at least 0.5.
            const float pedal = TiltToControl(tilt.y, tiltDeadZone, tiltFullLock);
            throttle = std::max(throttle, pedal);
            brakePedal = std::max(brakePedal, -pedal);
        }
        break;
    }
    }
    if (!engineRunning) throttle = 0;
    c.throttle = throttle;
    c.brake = brakePedal;
    c.handbrake = d.handbrake;
    return c;
}

void VehicleController::Drive(float dt, const InputSystem* input) {
    Rigidbody* rb = m_rigidbody.get();
    // The cached reference is looked up again when it is empty or its body sits on another object.
    if (!rb || &rb->gameObject() != &gameObject()) {
        rb = gameObject().GetComponent<Rigidbody>();
        m_rigidbody = rb;
    }
    if (!rb || !rb->HasBody() || rb->IsKinematic() || rb->bodyType != BodyType::Dynamic || dt <= 0) {
        m_applied = {};
        m_forwardSpeed = 0;
        return;
    }
    const Controls c = ReadControls(dt, input);
    m_applied = c;

    Vec3 forward = gameObject().Forward();
    forward.y = 0;
    forward = forward.Normalized();
    if (forward.Length() < 0.5f) forward = {0, 0, 1};
    const Vec3 right{forward.z, 0, -forward.x};
    const Vec3 v = rb->Velocity();
    float vf = Dot(v, forward);
    float vl = Dot(v, right);

    const float top = std::max(0.0f, topSpeed) / kKmh;
    const float reverseTop = std::max(0.0f, reverseTopSpeed) / kKmh;
    const float accel = std::max(0.0f, acceleration);
    const float brakeRate = std::max(0.0f, brake);
    const float coast = std::max(0.0f, coastDeceleration);
    // Without the engine, or with the tilt scheme's brake held, the brake ends at zero speed
    // instead of going on into reverse.
    const bool mayReverse = engineRunning && !m_holdBrake;

    // The order decides when several are pressed: handbrake, then brake, then throttle. A full
    // brake of 8 m/s² takes about 0.133 m/s off in a step of 1/60 s. Over a speed limit the bus
    // coasts down to it instead of being cut to it at once.
    if (c.handbrake) {
        vf = Toward(vf, 0, brakeRate * dt);
    } else if (c.brake > 0) {
        if (vf > kStandstill || !mayReverse) {
            vf = Toward(vf, 0, brakeRate * c.brake * dt);
        } else if (vf > -reverseTop) {
            vf = std::max(-reverseTop, vf - accel * c.brake * dt);
        } else {
            vf = Toward(vf, -reverseTop, coast * dt);
        }
    } else if (c.throttle > 0) {
        if (vf < -kStandstill) {
            vf = Toward(vf, 0, brakeRate * c.throttle * dt);
        } else if (vf < top) {
            vf = std::min(top, vf + accel * c.throttle * dt);
        } else {
            vf = Toward(vf, top, coast * dt);
        }
    } else {
        vf = Toward(vf, 0, coast * dt);
    }
    // Tyres: sideways sliding dies out quickly, so the bus goes where it points.
    const float gripOf = -std::max(0.0f, lateralGrip) * dt;
    // With the default grip and a step of 1/60 s, exp(-12 / 60) is about 0.82, so 82% of the slide
    // is left after the step. Being exponential, two half steps leave as much as one whole step.
    if (!engine::SameBits(gripOf, m_gripOf)) {
        m_gripOf = gripOf;
        m_grip = Exp(gripOf);
    }
    vl *= m_grip;

    // Bicycle model: the yaw rate follows from speed, wheelbase and wheel angle.
    const float base = wheelbase > 0.1f ? wheelbase : 0.1f;
    const float lock = LockAt(vf * kKmh) * kDegToRad;
    const float turnOf = c.steer * lock;
    if (!engine::SameBits(turnOf, m_turnOf)) {
        m_turnOf = turnOf;
        m_turn = Tan(turnOf);
    }
    // At 5 m/s (18 km/h) and full steer the lock is about 29.8 degrees, so the rate is 5 / 6 *
    // 0.572 = 0.476 rad/s, or about 27 degrees per second. In reverse vf is negative, which flips
    // the turn as on a real car.
    const float yawRate = vf / base * m_turn * kRadToDeg;

    rb->SetVelocity(forward * vf + right * vl);
    rb->SetAngularVelocity(yawRate);
    m_forwardSpeed = vf;
}

// Autopilot.

void Autopilot::SetTarget(Vec3 target) {
    m_target = target;
    m_hasTarget = true;
    m_arrived = false;
}

void Autopilot::ClearTarget() {
    m_hasTarget = false;
    m_arrived = false;
}

void Autopilot::BeginFrame(engine::World& world) {
    if (!m_hasTarget) return;
    InputSystem* input = world.GetSystem<InputSystem>();
    VehicleController* vehicle = VehicleController::Current(world);
    if (!input || !vehicle) return;
    const GameObject& bus = vehicle->gameObject();
    Vec3 to = m_target - bus.Position();
    to.y = 0;
    const float distance = to.Length();
    DriveInput d;
    if (distance <= arriveRadius) {
        m_arrived = true;
        // The handbrake, not the pedal: a held pedal would turn into reverse once stopped.
        d.handbrake = true;
    } else {
        m_arrived = false;
        Vec3 forward = bus.Forward();
        forward.y = 0;
        forward = forward.Normalized();
        const Vec3 right{forward.z, 0, -forward.x};
        const float bearing = Atan2(Dot(to, right), Dot(to, forward));
        // Steer is the share of the present lock that points the wheels at the target: a bearing
        // of 12 degrees with a lock of 32 gives 0.375, rounded to 0.4. The floor of 1 degree
        // avoids a division by zero.
        const float lock = std::max(1.0f, vehicle->LockAt(vehicle->SpeedKmh())) * kDegToRad;
        // Coarse steps keep the traced inputs few.
        d.steer = std::round(std::clamp(bearing / lock, -1.0f, 1.0f) * 10.0f) / 10.0f;
        // Slow down on the way in so the stop lands inside the radius.
        const float want = std::min(cruiseSpeed, std::max(5.0f, distance * 3.0f));
        // With the default cruise speed, the wanted speed is 25 km/h until about 8.3 m from the
        // target and 9 km/h at 3 m. Between 2 below and 5 above it neither pedal is pressed, so
        // the inputs do not flicker.
        const float speed = vehicle->Speed() * kKmh;
        if (speed < want - 2.0f) {
            d.throttle = 1;
        } else if (speed > want + 5.0f) {
            d.brake = 0.5f;
        }
    }
    if (!(d == input->Drive())) input->SetDrive(d);
}

} // namespace engine
