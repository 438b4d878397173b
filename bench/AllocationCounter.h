/*
 * Global new and delete run on malloc and free, and each new bumps a running total; callers
 * subtract two readings.
 */
#pragma once

// Counts heap allocations made by the program; include from exactly one benchmark file.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {
inline std::size_t g_allocations = 0;
}

void* operator new(std::size_t size) {
    ++bench::g_allocations;
    // malloc(0) may return null, which would pass for failure, so zero becomes one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    ++bench::g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// free needs only the pointer, so the size goes unused.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
