#pragma once

#include "engine/core/Contact.h"
#include "engine/core/Object.h"
#include "engine/core/Reflection.h"
#include "engine/core/Routine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class GameObject;
class World;

/// Base of every behaviour attached to a GameObject. Hooks are called by the world in the frame order.
class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    // Components of one size sit side by side, so the update walk touches memory in order.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    GameObject& gameObject() const { return *m_object; }
    engine::World& World() const;
    const ClassInfo& Class() const { return *m_class; }

    bool Enabled() const { return m_enabled; }
    /// Enabling calls OnEnable (and later Start) when the object is active; disabling calls OnDisable.
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool Started() const { return m_started; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    /// Called by the scene loader once the component's fields and references are filled. Returning false
    /// with `error` set (naming the field) fails the load of the whole scene.
    virtual bool Validate(std::string& /*error*/) { return true; }

    virtual void OnTriggerEnter(const Contact&) {}
    virtual void OnTriggerStay(const Contact&) {}
    virtual void OnTriggerExit(const Contact&) {}
    virtual void OnCollisionEnter(const Contact&) {}
    virtual void OnCollisionStay(const Contact&) {}
    virtual void OnCollisionExit(const Contact&) {}

    /// Starts a timed routine owned by this component; it runs at once up to its first wait.
    RoutineHandle StartRoutine(Routine routine, std::string_view name = {});
    void StopRoutine(RoutineHandle handle);
    /// Stops every running routine of this component started under `name`.
    void StopRoutine(std::string_view name);
    void StopAllRoutines();

    /// Calls the operation `op` of this component after `delay` seconds of game time.
    void Schedule(std::string_view op, double delay);
    void CancelScheduled(std::string_view op);
    void CancelAllScheduled();
    bool IsScheduled(std::string_view op) const;

private:
    friend class GameObject;
    friend class World;
    friend class RoutineScheduler;
    friend class SceneBuilder;
    friend class TemplateCopy;

    // Laid out so the base and these fit one cache line with two floats of a derived class to spare: the
    // update walk touches one line per component.
    std::uint32_t m_firstRoutine = 0; // slot of the newest routine, 0 when none; fills the base's tail
    GameObject* m_object = nullptr;
    const ClassInfo* m_class = nullptr;
    std::uint64_t m_order = 0;                       // scene order: update lists are sorted by it
    std::uint32_t m_updatePlace = ~std::uint32_t{0}; // places in the world's hook lists
    std::uint32_t m_latePlace = ~std::uint32_t{0};
    bool m_enabled = true;
    bool m_awoken : 1 = false;
    bool m_started : 1 = false;
    bool m_isEnabled : 1 = false; // OnEnable delivered and OnDisable not yet
    bool m_pendingStart : 1 = false;
    bool m_inHookLists : 1 = false;
    bool m_destroyRequested : 1 = false;
};

} // namespace engine
