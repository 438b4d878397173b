#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace engine {

class Object;

namespace detail {

/// A world's table behind weak references: a slot reads empty once its generation moves on.
struct Slot {
    Object* object = nullptr;
    std::uint32_t generation = 1;
    std::uint32_t nextFree = 0;
};

/// Each world leases one table; a reference names its table, so two worlds never share slots. A table
/// outlives its world (emptied, then leased again later with its generations kept), so a reference that
/// outlives its world, held in a static for example, reads empty instead of dangling.
struct SlotTable {
    // A handle packs the table's number above the slot's index, so objects and references stay small.
    static constexpr int kIndexBits = 22;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kMaxTables = 1u << (32 - kIndexBits);

    std::vector<Slot> slots{Slot{}}; // index 0 is the null handle
    std::uint32_t freeHead = 0;
    std::uint32_t live = 0;
    std::uint32_t number = 0; // 1 and up; 0 is no table

    static SlotTable* Lease();
    static void Return(SlotTable* table);
    /// The table behind a handle, or nullptr.
    static SlotTable* Of(std::uint32_t handle) { return s_byNumber[handle >> kIndexBits]; }
    static SlotTable* s_byNumber[kMaxTables]; // [0] stays null
    std::uint32_t Acquire(Object* object);
    void Release(std::uint32_t index);
};

} // namespace detail

/// Base of everything a weak reference can point at (objects and components).
class Object {
public:
    Object() = default;
    explicit Object(detail::SlotTable& table) { Register(table); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() {
        if (m_handle) detail::SlotTable::Of(m_handle)->Release(m_handle & detail::SlotTable::kIndexMask);
    }

    /// The table's number and the slot's index; 0 until the object belongs to a world.
    std::uint32_t Handle() const { return m_handle; }
    std::uint32_t Generation() const {
        return m_handle ? detail::SlotTable::Of(m_handle)
                              ->slots[m_handle & detail::SlotTable::kIndexMask]
                              .generation
                        : 0;
    }
    detail::SlotTable* Slots() const { return m_handle ? detail::SlotTable::Of(m_handle) : nullptr; }

protected:
    /// Components get their slot when they join an object (and so a world).
    void Register(detail::SlotTable& table) {
        if (m_handle) return;
        m_handle = (table.number << detail::SlotTable::kIndexBits) | table.Acquire(this);
    }

private:
    std::uint32_t m_handle = 0;
};

/// Weak, type-erased handle; reads empty once the target is destroyed or its scene unloaded.
class RefBase {
public:
    RefBase() = default;
    explicit RefBase(const Object* object) { Reset(object); }

    void Reset(const Object* object = nullptr) {
        m_handle = object ? object->Handle() : 0;
        m_generation = object ? object->Generation() : 0;
    }
    Object* GetObject() const {
        if (!m_handle) return nullptr;
        const detail::Slot& slot =
            detail::SlotTable::Of(m_handle)->slots[m_handle & detail::SlotTable::kIndexMask];
        return slot.generation == m_generation ? slot.object : nullptr;
    }
    bool operator==(const RefBase&) const = default;

private:
    std::uint32_t m_handle = 0;
    std::uint32_t m_generation = 0;
};
/// Weak reference to a GameObject or a component of type T.
template <class T> class Ref : public RefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : RefBase(target) {}
    Ref(T& target) : RefBase(&target) {}

    T* get() const { return static_cast<T*>(GetObject()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    Ref& operator=(T* target) {
        Reset(target);
        return *this;
    }
};

inline std::uint32_t detail::SlotTable::Acquire(Object* object) {
    std::uint32_t index;
    if (freeHead != 0) {
        index = freeHead;
        freeHead = slots[index].nextFree;
    } else {
        index = static_cast<std::uint32_t>(slots.size());
        if (index > kIndexMask) std::abort(); // millions of live objects in one world: a runaway spawner
        slots.push_back(Slot{});
    }
    slots[index].object = object;
    ++live;
    return index;
}

inline void detail::SlotTable::Release(std::uint32_t index) {
    Slot& slot = slots[index];
    slot.object = nullptr;
    ++slot.generation;
    slot.nextFree = freeHead;
    freeHead = index;
    --live;
}

} // namespace engine
