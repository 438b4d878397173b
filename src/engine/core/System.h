#pragma once

namespace engine {

class World;

/// An engine service with per-frame work (physics, input, scripts). Owned by the world.
class System {
public:
    virtual ~System() = default;
    /// After the clocks advance and the main-thread queue drains, before physics.
    virtual void BeginFrame(World&) {}
    /// One fixed physics step of `dt` game seconds, contacts delivered inside.
    virtual void FixedStep(World&, double /*dt*/) {}
    /// After late update, before deferred destroys and scene loads.
    virtual void EndFrame(World&) {}
    /// Before the objects of the current scene are destroyed by a scene load.
    virtual void SceneUnloading(World&) {}
    /// After a scene's objects are created and woken.
    virtual void SceneLoaded(World&) {}
};

} // namespace engine
