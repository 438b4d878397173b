#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"

#include <vector>

/// What the two marker chains share: markers in route order, one shown at a time.
namespace chain {

using Markers = std::vector<engine::Ref<engine::GameObject>>;

/// Hides every marker, then shows the one at `index`.
void Begin(const Markers& markers, int index);
/// Moves `index` on; shows the marker it reaches and plays `sound`, or does nothing past the end.
void Advance(const Markers& markers, int& index, const engine::Ref<engine::AudioSource>& sound);

} // namespace chain
