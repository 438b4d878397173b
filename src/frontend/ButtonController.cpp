/*
 * Flips a button between two sprites and, on leaving the pressed state, asks for a rewarded ad
 * whose callback logs a line.
 */
#include "frontend/ButtonController.h"

#include "ads/AdsController.h"
#include "engine/core/World.h"
#include "engine/ui/Image.h"

namespace {

void ShowSprite(const engine::Ref<engine::Button>& button, const std::string& sprite) {
    auto* b = button.get();
    if (auto* image = b ? b->TargetImage() : nullptr) image->SetSprite(sprite);
}

} // namespace

void ButtonController::ToggleButtonState(int index) {
    if (isPressed) {
        if (auto* ads = AdsController::Instance.get()) {
            // The index is captured by value, since the callback may run after this method has
            // returned.
            ads->ShowRewardedInterstitialAd_Admob(
                engine::Action(*this, [this, index] { YourMethod(index); }));
        }
        // The button flips even when there is no ads controller.
        ShowSprite(button, normalSprite);
        isPressed = false;
    } else {
        ShowSprite(button, pressedSprite);
        isPressed = true;
    }
}

void ButtonController::YourMethod(int /*index*/) {
    World().Log().Info("CheetahLagaay");
}
