#pragma once

#include <cstddef>
#include <new>

namespace engine::detail {

/// Size-class slab allocator for objects made and freed on the main thread (components, routine frames).
/// Blocks of one class sit side by side in large chunks, so walking many of them stays cache friendly;
/// freed blocks are reused and chunks are never returned.
template <std::size_t Grain, std::size_t Classes> class SlabPool {
public:
    static SlabPool& Get() {
        static SlabPool pool;
        return pool;
    }

    void* Allocate(std::size_t size);
    void Free(void* block, std::size_t size) noexcept;

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

    static std::size_t ClassOf(std::size_t size) { return (size + Grain - 1) / Grain; }

    FreeBlock* m_free[Classes + 1] = {};
    char* m_bump[Classes + 1] = {};
    char* m_end[Classes + 1] = {};
};

// GCC names an AddressSanitizer build with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define BUSLINE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUSLINE_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(BUSLINE_ADDRESS_SANITIZER)
// Under AddressSanitizer every block comes from the heap, so use after free is still caught.
inline constexpr bool kSlabsEnabled = false;
#else
inline constexpr bool kSlabsEnabled = true;
#endif

/// Components of one class sit side by side in chunks of their own, so an update walk over one class reads
/// memory in order instead of stepping over the other classes of the same size.
struct ComponentLane;
ComponentLane& NewComponentLane(std::size_t size);
void* AllocateComponent(ComponentLane& lane);
/// For a component made without its class's lane (plain `new`): the lane of its size.
void* AllocateComponent(std::size_t size);
void FreeComponent(void* block, std::size_t size) noexcept;

template <class T> ComponentLane& LaneOf() {
    static ComponentLane& lane = NewComponentLane(sizeof(T));
    return lane;
}

template <class T, class... Args> T* MakeComponent(Args&&... args) {
    void* block = AllocateComponent(LaneOf<T>());
    try {
        return ::new (block) T(static_cast<Args&&>(args)...);
    } catch (...) {
        FreeComponent(block, sizeof(T));
        throw;
    }
}

/// Routine frames by 64-byte size class; larger frames go to the heap.
using RoutineFramePool = SlabPool<64, 32>;

template <std::size_t Grain, std::size_t Classes> void* SlabPool<Grain, Classes>::Allocate(std::size_t size) {
    if constexpr (!kSlabsEnabled) return ::operator new(size);
    std::size_t cls = ClassOf(size);
    if (cls == 0) cls = 1;
    if (cls > Classes) return ::operator new(size);
    if (FreeBlock* block = m_free[cls]) {
        m_free[cls] = block->next;
        return block;
    }
    const std::size_t bytes = cls * Grain;
    if (m_end[cls] - m_bump[cls] < static_cast<std::ptrdiff_t>(bytes)) {
        std::size_t chunk = bytes > kChunkBytes ? bytes : kChunkBytes - kChunkBytes % bytes;
        m_bump[cls] = static_cast<char*>(::operator new(chunk));
        m_end[cls] = m_bump[cls] + chunk;
    }
    void* block = m_bump[cls];
    m_bump[cls] += bytes;
    return block;
}

template <std::size_t Grain, std::size_t Classes>
void SlabPool<Grain, Classes>::Free(void* block, std::size_t size) noexcept {
    if (!block) return;
    if constexpr (!kSlabsEnabled) {
        ::operator delete(block);
        return;
    }
    std::size_t cls = ClassOf(size);
    if (cls == 0) cls = 1;
    if (cls > Classes) {
        ::operator delete(block);
        return;
    }
    auto* free = static_cast<FreeBlock*>(block);
    free->next = m_free[cls];
    m_free[cls] = free;
}

} // namespace engine::detail
