/*
 * Keeps the player's volume as a whole percent in the preferences store, converts it to 0..1 for
 * the slider and the audio system, and writes slider moves back.
 */
#include "services/VolumeSlider.h"

#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/store/Store.h"
#include "engine/ui/Slider.h"
#include "progress/SavedProgress.h"

#include <algorithm>
#include <cmath>

float VolumeSlider::Stored(const engine::Store& store) {
    const int percent = store.GetInt(progress::kVolume, 100);
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

void VolumeSlider::Apply(engine::World& world) {
    if (auto* audio = world.GetSystem<engine::AudioSystem>()) audio->SetMasterVolume(Stored(world.Prefs()));
}

void VolumeSlider::OnEnable() {
    auto* slider = gameObject().GetComponent<engine::Slider>();
    if (!slider) return;
    // Set without notifying, so that merely showing the stored value does not run the listener.
    slider->SetValueWithoutNotify(Stored(World().Prefs()));
    // The component can be enabled again; the flag keeps the listener from being added twice.
    if (m_listening) return;
    m_listening = true;
    slider->AddListener(this, [this](float value) {
        // Rounds instead of truncating: 0.296 is stored as 30, not 29.
        const int percent = static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 100.0f));
        engine::Store& store = World().Prefs();
        if (store.GetInt(progress::kVolume, 100) != percent) store.SetInt(progress::kVolume, percent);
        Apply(World());
    });
}
