#pragma once

#include <cstdint>

namespace engine {

class World;

/// The phases of one frame, in the order `World::Step` runs them.
enum class FramePhase : std::uint8_t {
    Idle,           ///< between frames
    BeginFrame,     ///< clocks advanced, main-thread queue drained; services begin the frame (scripts)
    Start,          ///< Start for components enabled since, in scene order; again before each physics step
    FixedStep,      ///< physics steps of the fixed game time, 0 to n, each followed by its contact callbacks
    Update,         ///< Update, in scene order
    ScheduledCalls, ///< scheduled calls that are due
    Routines,       ///< timed routines that are due
    LateUpdate,     ///< LateUpdate, in scene order (cameras)
    ContactExits,   ///< contacts ended by deactivations during the frame reach the side still active
    EndFrame,       ///< services end the frame (per-frame input, settled audio)
    Destroys,       ///< deferred destroys
    SceneLoad,      ///< a requested scene load
};

/// An engine service with per-frame work (physics, input, scripts). Owned by the world; each hook runs in
/// the phase of its name.
class System {
public:
    virtual ~System() = default;
    /// FramePhase::BeginFrame.
    virtual void BeginFrame(World&) {}
    /// FramePhase::FixedStep: one step of `dt` game seconds, contacts delivered inside.
    virtual void FixedStep(World&, double /*dt*/) {}
    /// FramePhase::ContactExits.
    virtual void ContactExits(World&) {}
    /// FramePhase::EndFrame.
    virtual void EndFrame(World&) {}
    /// Before the objects of the current scene are destroyed by a scene load.
    virtual void SceneUnloading(World&) {}
    /// After a scene's objects are created and woken.
    virtual void SceneLoaded(World&) {}
};

} // namespace engine
