// The boot scene's loading overlay: once a countdown is over, nothing of it is left on screen.

#include "ads/AdsController.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "support/GameFixture.h"

namespace {

// Plays the boot scene, starts an interstitial countdown through the ads controller and lists the
// overlay's visible images and texts during the countdown and after it.
class BootOverlay : public testing_support::GameFixture {};

TEST_F(BootOverlay, ACountdownLeavesNoImageOrTextOfTheOverlayVisible) {
    Play({}, true);
    auto& canvas = Object("AdsManager/LoadingCanvas");
    // Collects inactive components too and then filters on the whole parent chain, so an image
    // whose parent is switched off counts as hidden.
    auto visible = [&] {
        std::vector<std::string> out;
        std::vector<engine::Image*> images;
        canvas.GetComponentsInChildren(images, true);
        for (auto* image : images)
            if (image->gameObject().ActiveInHierarchy()) out.push_back(image->gameObject().Path());
        std::vector<engine::Text*> texts;
        canvas.GetComponentsInChildren(texts, true);
        for (auto* text : texts)
            if (text->gameObject().ActiveInHierarchy()) out.push_back(text->gameObject().Path());
        return out;
    };
    ASSERT_NE(AdsController::Instance.get(), nullptr);
    AdsController::Instance->ShowInterstitialAd_Loading_Admob();
    Step();
    // Without this check the one at the end would also pass for an overlay that never came up.
    EXPECT_FALSE(visible().empty()) << "the overlay shows while it counts down";
    StepSeconds(3.5);
    const auto left = visible();
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front() << " is still on screen";
}

} // namespace
