#pragma once

#include "platform/Component.h"
#include "platform/GameObject.h"

#include <vector>

/// Data holder of the store-review dialog; nothing opens the dialog or asks the store for a review.
class InAppReview : public engine::Component {
public:
    /// The review dialog's scene parts.
    struct ReviewDialogUI {
        engine::Ref<engine::GameObject> reviewDialog;
        std::vector<engine::Ref<engine::GameObject>> stars;

        int SelectedStars() const { return m_selectedStars; }
        void SetSelectedStars(int count) { m_selectedStars = count; }

        template <class V> static void Visit(V& v) {
            v.Field("reviewDialog", &ReviewDialogUI::reviewDialog);
            v.Field("stars", &ReviewDialogUI::stars);
            v.Field("SelectedStars", &ReviewDialogUI::m_selectedStars);
        }

    private:
        int m_selectedStars = 0;
    };

    /// The review dialog's sounds.
    struct AudioManager {
        template <class V> static void Visit(V&) {}
    };

private:
    inline static engine::Ref<InAppReview> s_instance;

public:
    inline static const engine::Ref<InAppReview>& Instance = s_instance;

    ReviewDialogUI ui;
    AudioManager audioManager;

    template <class V> static void Visit(V& v) {
        v.Field("ui", &InAppReview::ui);
        v.Field("audioManager", &InAppReview::audioManager);
    }

    void Awake() override;
};
