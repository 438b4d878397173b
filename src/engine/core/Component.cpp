#include "engine/core/Component.h"

#include "engine/core/GameObject.h"
#include "engine/core/Pool.h"
#include "engine/core/World.h"

namespace engine {

using ComponentPool = detail::SlabPool<16, 64>; // up to 1 KiB in the slabs

void* Component::operator new(std::size_t size) {
    return ComponentPool::Get().Allocate(size);
}
void Component::operator delete(void* block, std::size_t size) noexcept {
    ComponentPool::Get().Free(block, size);
}

engine::World& Component::World() const {
    return m_object->World();
}

bool Component::IsActiveAndEnabled() const {
    return m_enabled && m_object->ActiveInHierarchy() && !m_object->m_dormant;
}

void Component::SetEnabled(bool enabled) {
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    if (!m_object->ActiveInHierarchy()) return;
    if (enabled) {
        World().ComponentEnabled(*this);
    } else {
        World().ComponentDisabled(*this);
    }
}

RoutineHandle Component::StartRoutine(Routine routine, std::string_view name) {
    if (!m_object->ActiveInHierarchy()) {
        // Routines of inactive objects would never be stopped by their deactivation.
        World().Log().Error("StartRoutine ignored: object \"" + m_object->Path() + "\" is inactive");
        return {};
    }
    return World().Routines().Start(*this, name, std::move(routine));
}

void Component::StopRoutine(RoutineHandle handle) {
    World().Routines().Stop(handle);
}
void Component::StopRoutine(std::string_view name) {
    World().Routines().StopNamed(*this, name);
}
void Component::StopAllRoutines() {
    World().Routines().StopAll(*this);
}

void Component::Schedule(std::string_view op, double delay) {
    World().ScheduleCall(*this, op, delay);
}
void Component::CancelScheduled(std::string_view op) {
    World().CancelCalls(*this, op);
}
void Component::CancelAllScheduled() {
    World().CancelCalls(*this, {});
}
bool Component::IsScheduled(std::string_view op) const {
    return World().HasCall(*this, op);
}

namespace detail {
void StartRoutineFromOp(Component& component, std::string_view name, Routine routine) {
    component.StartRoutine(std::move(routine), name);
}
} // namespace detail

} // namespace engine
