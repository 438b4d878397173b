/*
 * Steps through a marker list by an index that the caller owns, treating an index outside the list
 * or an empty reference as no marker.
 */
#include "levels/MarkerChain.h"

#include <cstddef>
#include <limits>

namespace chain {

namespace {

engine::GameObject* At(const Markers& markers, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= markers.size()) return nullptr;
    return markers[static_cast<std::size_t>(index)].get();
}

} // namespace

void Begin(const Markers& markers, int index) {
    for (const auto& marker : markers) {
        if (auto* m = marker.get()) m->SetActive(false);
    }
    if (auto* first = At(markers, index)) first->SetActive(true);
}

void Advance(const Markers& markers, int& index, const engine::Ref<engine::AudioSource>& sound) {
    // The index keeps counting past the end; it stops short of overflowing.
    if (index < std::numeric_limits<int>::max()) ++index;
    // With 3 markers and index 2, the index becomes 3, the lookup gives null, and neither a marker
    // nor the sound follows.
    engine::GameObject* next = At(markers, index);
    if (!next) return;
    next->SetActive(true);
    if (auto* s = sound.get()) s->Play();
}

} // namespace chain
