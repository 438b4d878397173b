#include "engine/core/Component.h"

#include "engine/core/GameObject.h"
#include "engine/core/Pool.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cstdint>

namespace engine {

namespace detail {

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 1024; // larger components come from the heap
// Every page starts with the lane it belongs to, so a freed block finds its lane from its address alone.
constexpr std::size_t kPageBytes = std::size_t{16} * 1024;
constexpr std::size_t kHeaderBytes = 64; // keeps 64-byte blocks on cache lines
// A lane takes runs of consecutive pages, doubling up to this many, so a busy class is walked in long
// sequential stretches while a rare one holds a single page.
constexpr std::size_t kMostPagesPerRun = 16;
constexpr std::size_t kRegionBytes = std::size_t{4} * 1024 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

} // namespace

struct ComponentLane {
    std::size_t block = 0;
    FreeBlock* free = nullptr;
    char* bump = nullptr;
    char* pageEnd = nullptr;
    char* runEnd = nullptr;
    std::size_t nextRunPages = 1;
};

namespace {

std::size_t BlockBytes(std::size_t size) {
    return size == 0 ? kGrain : (size + kGrain - 1) / kGrain * kGrain;
}

// Runs are cut from large regions at page-aligned addresses; like the blocks, they are never returned.
char* NewRun(std::size_t pages) {
    static char* next = nullptr;
    static char* end = nullptr;
    const std::size_t bytes = pages * kPageBytes;
    if (static_cast<std::size_t>(end - next) < bytes) {
        auto* region = static_cast<char*>(::operator new(kRegionBytes + kPageBytes));
        const auto address = reinterpret_cast<std::uintptr_t>(region);
        next = region + ((kPageBytes - address % kPageBytes) % kPageBytes);
        end = next + kRegionBytes;
    }
    char* run = next;
    next += bytes;
    return run;
}

ComponentLane& LaneOfSize(std::size_t size) {
    static ComponentLane lanes[kLargest / kGrain + 1];
    ComponentLane& lane = lanes[BlockBytes(size) / kGrain];
    lane.block = BlockBytes(size);
    return lane;
}

} // namespace

ComponentLane& NewComponentLane(std::size_t size) {
    auto* lane = new ComponentLane; // one per class, kept for the program's life
    lane->block = BlockBytes(size);
    return *lane;
}

void* AllocateComponent(ComponentLane& lane) {
    if (!kSlabsEnabled || lane.block > kLargest) return ::operator new(lane.block);
    if (FreeBlock* block = lane.free) {
        lane.free = block->next;
        return block;
    }
    if (static_cast<std::size_t>(lane.pageEnd - lane.bump) < lane.block) {
        if (lane.pageEnd == lane.runEnd) {
            char* run = NewRun(lane.nextRunPages);
            for (std::size_t page = 0; page < lane.nextRunPages; ++page)
                *reinterpret_cast<ComponentLane**>(run + page * kPageBytes) = &lane;
            lane.pageEnd = run;
            lane.runEnd = run + lane.nextRunPages * kPageBytes;
            lane.nextRunPages = std::min(lane.nextRunPages * 2, kMostPagesPerRun);
        }
        lane.bump = lane.pageEnd + kHeaderBytes;
        lane.pageEnd += kPageBytes;
    }
    void* block = lane.bump;
    lane.bump += lane.block;
    return block;
}

void* AllocateComponent(std::size_t size) {
    if (size > kLargest) return ::operator new(size);
    return AllocateComponent(LaneOfSize(size));
}

void FreeComponent(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (!kSlabsEnabled || BlockBytes(size) > kLargest) {
        ::operator delete(block);
        return;
    }
    char* const page = static_cast<char*>(block) - reinterpret_cast<std::uintptr_t>(block) % kPageBytes;
    ComponentLane& lane = **reinterpret_cast<ComponentLane**>(page);
    auto* free = static_cast<FreeBlock*>(block);
    free->next = lane.free;
    lane.free = free;
}

} // namespace detail

void* Component::operator new(std::size_t size) {
    return detail::AllocateComponent(size);
}
void Component::operator delete(void* block, std::size_t size) noexcept {
    detail::FreeComponent(block, size);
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

namespace {
// Out of line, so the string work does not weigh on every start's registers and stack.
[[gnu::noinline, gnu::cold]] void RefuseInactiveStart(const GameObject& object) {
    object.World().Log().Error("StartRoutine ignored: object \"" + object.Path() + "\" is inactive");
}
} // namespace

RoutineHandle Component::StartRoutine(Routine routine, std::string_view name) {
    if (!m_object->ActiveInHierarchy()) [[unlikely]] {
        // Routines of inactive objects would never be stopped by their deactivation.
        RefuseInactiveStart(*m_object);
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
