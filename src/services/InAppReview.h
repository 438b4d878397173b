/*
 * Groups the scene references and sound names of a review dialog into two nested structs held by
 * one component. The component's Visit presents the two structs, and each struct's own Visit
 * presents its fields, so a new field needs a line in the matching Visit to be presented as well.
 */
#pragma once

#include "engine/audio/Audio.h"
#include "engine/ui/Button.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Text.h"

#include <string>
#include <vector>

/// Data holder of the store-review dialog; nothing opens the dialog or asks the store for a review.
class InAppReview : public engine::Component {
public:
    /// The review dialog's scene parts.
    struct ReviewDialogUI {
        engine::Ref<engine::GameObject> reviewDialog;
        engine::Ref<engine::Button> submitButton;
        engine::Ref<engine::Button> laterButton;
        engine::Ref<engine::Text> Title;
        // References to the star objects; their number is not tied to the selected count.
        std::vector<engine::Ref<engine::GameObject>> stars;

        int SelectedStars() const { return m_selectedStars; }
        // Stores the count as given, without comparing it with the size of stars: 7 is kept even
        // when there are five stars.
        void SetSelectedStars(int count) { m_selectedStars = count; }

        template <class V> static void Visit(V& v) {
            v.Field("reviewDialog", &ReviewDialogUI::reviewDialog);
            v.Field("submitButton", &ReviewDialogUI::submitButton);
            v.Field("laterButton", &ReviewDialogUI::laterButton);
            v.Field("Title", &ReviewDialogUI::Title);
            v.Field("stars", &ReviewDialogUI::stars);
            // Presented under a name without the member prefix. The field is private, but Visit
            // can name it as a member of the same struct.
            v.Field("SelectedStars", &ReviewDialogUI::m_selectedStars);
        }

    private:
        int m_selectedStars = 0;
    };

    /// The review dialog's sounds; clips are asset names.
    struct AudioManager {
        engine::Ref<engine::AudioSource> audioSource;
        std::string sadClip;
        std::string happyClip;
        std::string clickClip;
        std::string openDialogClip;

        /// Plays `clip` once on the source when both are there.
        void PlaySound(const std::string& clip) {
            // A missing source or an empty clip name makes the call do nothing, so a sound can be
            // left unassigned without a check by the caller.
            if (auto* source = audioSource.get(); source && !clip.empty()) source->PlayOneShot(clip);
        }

        template <class V> static void Visit(V& v) {
            v.Field("audioSource", &AudioManager::audioSource);
            v.Field("sadClip", &AudioManager::sadClip);
            v.Field("happyClip", &AudioManager::happyClip);
            v.Field("clickClip", &AudioManager::clickClip);
            v.Field("openDialogClip", &AudioManager::openDialogClip);
        }
    };

private:
    // Set by the first instance to wake; Awake tests it to detect duplicates.
    inline static engine::Ref<InAppReview> s_instance;

public:
    // A read-only view of s_instance, not a second reference to keep in step.
    inline static const engine::Ref<InAppReview>& Instance = s_instance;

    ReviewDialogUI ui;
    AudioManager audioManager;

    template <class V> static void Visit(V& v) {
        v.Field("ui", &InAppReview::ui);
        v.Field("audioManager", &InAppReview::audioManager);
    }

    void Awake() override;
};
