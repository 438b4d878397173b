#pragma once

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"
#include "engine/ui/Button.h"
#include "frontend/MainMenu.h"
#include "support/GameFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

/// The whole game started in the menu scene, optionally behind the boot scene's ad layer.
class MenuFixture : public GameFixture {
public:
    /// Starts the menu scene with `prefs` stored first. With `withAds` the boot scene runs first, the ad
    /// network initialises and every full-screen slot fills before the menu loads.
    void Menu(std::vector<std::pair<std::string, std::string>> prefs, bool withAds = false) {
        app::GameOptions options;
        options.prefsFile = ":memory:";
        options.prefs = std::move(prefs);
        options.scene = withAds ? "" : "MainMenu";
        game.reset();
        ResetEvents();
        game = std::make_unique<app::Game>(options);
        World().Log().SetEcho(false);
        World().Trace().SetRecording(true);
        std::string error;
        ASSERT_EQ(game->Start(error), 0) << error;
        if (withAds) {
            ASSERT_TRUE(RunUntil(
                [&] {
                    auto* ads = AdsController::Instance.get();
                    auto* m = ads ? ads->_admobManager.get() : nullptr;
                    auto filled = [](const auto& slots) { return !slots.empty() && slots[0]; };
                    return m && filled(m->_interstitialAd) && filled(m->_rewardedInterstitialAd);
                },
                15));
            ASSERT_TRUE(World().LoadSceneNow("MainMenu")) << World().LastFailure();
        }
        Step();
        sceneStart = World().Time().time;
    }

    MainMenu& Menu() { return Get<MainMenu>("MainMenu"); }
    bool Click(const std::string& path) { return Get<engine::Button>(path).Click(); }
    bool ActiveSelf(const std::string& path) { return Object(path).ActiveSelf(); }
    std::size_t Count(const nlohmann::json& match, std::size_t from = 0) {
        return Matching(match, from).size();
    }
    /// Steps until no full-screen ad is up and a rewarded interstitial is loaded, so a request shows one.
    bool WaitForRewardedInterstitial(double maxSeconds = 20) {
        return RunUntil(
            [&] {
                auto& slots = AdsController::Instance->_admobManager->_rewardedInterstitialAd;
                return Count({{"kind", "ads"}, {"sim", "fullScreenShown"}}) ==
                           Count({{"kind", "ads"}, {"sim", "fullScreenHidden"}}) &&
                       !slots.empty() && slots[0];
            },
            maxSeconds);
    }
};

} // namespace testing_support
