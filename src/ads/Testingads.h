/*
 * Declares a panel component whose operations can be triggered by name, one for each ad call under
 * test. Start launches a routine that writes the test-mode state into `adstext`, and the
 * operations pass their calls on to the AdsController instance. The panel keeps no ad state of its
 * own.
 */
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Text.h"

#include <string>

/// Test panel: each operation drives one path of the ads controller; rewards only write a log line.
class Testingads : public engine::Component {
public:
    // May stay empty: the routine then skips the label and the operations work as before.
    engine::Ref<engine::Text> adstext;

    // A method added below can be reached by name only once it has a line here. The keys are
    // separate strings, so renaming a method leaves its key unchanged.
    template <class V> static void Visit(V& v) {
        v.Field("adstext", &Testingads::adstext);
        v.Op("ShowBanner_Admob", &Testingads::ShowBanner_Admob);
        v.Op("HideBanner_Admob", &Testingads::HideBanner_Admob);
        v.Op("HideBanner_All", &Testingads::HideBanner_All);
        v.Op("DestroyBanner_Admob", &Testingads::DestroyBanner_Admob);
        v.Op("ShowInterStitial_Admob", &Testingads::ShowInterStitial_Admob);
        v.Op("ShowInterStitialLoading_Admob", &Testingads::ShowInterStitialLoading_Admob);
        v.Op("ShowRewarded_Admob", &Testingads::ShowRewarded_Admob);
        v.Op("ShowRewardedLoading_Admob", &Testingads::ShowRewardedLoading_Admob);
        v.Op("ShowRewardedInterstitial_Admob", &Testingads::ShowRewardedInterstitial_Admob);
        v.Op("ShowRewardedInterstitialLoading_Admob", &Testingads::ShowRewardedInterstitialLoading_Admob);
        v.Op("ShowInterStitial_All", &Testingads::ShowInterStitial_All);
        v.Op("ShowInterStitial_Loading_All", &Testingads::ShowInterStitial_Loading_All);
        v.Op("ShowRewarded_All", &Testingads::ShowRewarded_All);
        v.Op("ShowRewardedAd_Loading_All", &Testingads::ShowRewardedAd_Loading_All);
        v.Op("ShowBanner_MAX", &Testingads::ShowBanner_MAX);
        v.Op("HideBanner_MAX", &Testingads::HideBanner_MAX);
        v.Op("ShowInterStitial_MAX", &Testingads::ShowInterStitial_MAX);
        v.Op("ShowRewarded_MAX", &Testingads::ShowRewarded_MAX);
        // Listed like the others, so the reward handler can also be run directly, without an ad.
        v.Op("REWARD", &Testingads::REWARD);
    }

    void Start() override;

    // The index is passed on unchanged, with no range check in this class.
    void ShowBanner_Admob(int index);
    void HideBanner_Admob(int index);
    void HideBanner_All();
    void DestroyBanner_Admob(int index);
    void ShowInterStitial_Admob();
    void ShowInterStitialLoading_Admob();
    void ShowRewarded_Admob();
    void ShowRewardedLoading_Admob();
    void ShowRewardedInterstitial_Admob();
    void ShowRewardedInterstitialLoading_Admob();
    void ShowInterStitial_All();
    void ShowInterStitial_Loading_All();
    void ShowRewarded_All();
    void ShowRewardedAd_Loading_All();
    void ShowBanner_MAX(int index);
    void HideBanner_MAX(int index);
    void ShowInterStitial_MAX();
    void ShowRewarded_MAX();
    void REWARD();

private:
    // A coroutine started once from Start; it ends after writing the label.
    engine::Routine ShowTestMode();
};
