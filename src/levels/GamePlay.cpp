/*
 * Holds the outcome of a level in two flags, iscomplete and isfail, which the ending methods test
 * before acting and LevelDecided exposes to GameManager. The first ending shows its panel,
 * silences the music and holds the bus. Pausing saves the time scale and sound state, and EndPause
 * gives them back on Resume or when the component is destroyed.
 */
#include "levels/GamePlay.h"

#include "ads/AdsController.h"
#include "characters/SoundControls.h"
#include "engine/audio/Audio.h"
#include "engine/core/World.h"
#include "engine/sim/SdkServices.h"
#include "engine/store/Store.h"
#include "levels/GameManager.h"
#include "progress/SavedProgress.h"

namespace {

constexpr int kMenuBuildIndex = 1;
constexpr std::string_view kMenuScene = "MainMenu";
constexpr std::string_view kGamePlayScene = "GamePlay";

void Play(const engine::Ref<engine::AudioSource>& source) {
    if (auto* s = source.get()) s->Play();
}

void HoldBus() {
    if (auto* manager = GameManager::_Instance.get()) manager->HoldBus();
}

void StopMusic() {
    if (auto* manager = GameManager::_Instance.get()) {
        if (auto* music = manager->GP_1.get()) music->Stop();
        if (auto* music = manager->GP_2.get()) music->Stop();
    }
}

/// Banners of the given slots, after hiding all.
void ShowBanners(std::initializer_list<int> slots) {
    // Without an ads controller the level runs on with no banners.
    auto* ads = AdsController::Instance.get();
    if (!ads) return;
    ads->HideAllBanners_Admob();
    for (int slot : slots)
        ads->ShowBannerAd_Admob(slot);
}

/// Every banner slot and an interstitial: the round of ads at each end or pause of a level.
void ShowEndOfPlayAds() {
    ShowBanners({0, 1, 2});
    if (auto* ads = AdsController::Instance.get()) ads->ShowInterstitialAd_Admob();
}

} // namespace

void GamePlay::Start() {
    // Reads the same stored index as GameManager, so progress is recorded for the level being
    // shown.
    levelno = progress::StoredIndex(*this, progress::kLevels, progress::kLevelCount);
    if (!_Instance) _Instance = this;
    ShowBanners({0, 1});
    engine::LogAnalyticsEvent(World(), "USER ENTERED IN GAMEPLAY");
}

void GamePlay::CompleteFun() {
    if (iscomplete || isfail) return;
    SetActive(Complet_Pannel, true);
    if (auto* sounds = SoundControls::instance.get()) Play(sounds->WinSound);
    StopMusic();
    HoldBus();
    engine::Store& store = World().Prefs();
    int unlocked = store.GetInt(progress::kLevel1);
    // Replaying an old level unlocks nothing. Index 2 with 3 unlocked passes (3 >= 3) and stores
    // 4, while index 0 with 3 unlocked fails the test. A negative index never unlocks.
    if (levelno >= 0 && levelno + 1 >= unlocked) {
        store.SetInt(progress::kLevel1, unlocked + 1);
        store.Save();
    }
    iscomplete = true;
    ShowEndOfPlayAds();
    engine::LogAnalyticsEvent(World(), "LEVEL COMPLETE FUNCTION CALLED");
}

void GamePlay::FailFun() {
    // A won level stays won: no fail screen, ads or event after it.
    if (iscomplete) return;
    if (!isfail) {
        SetActive(FailPannel, true);
        if (auto* sounds = SoundControls::instance.get()) Play(sounds->FailSound);
        StopMusic();
        HoldBus();
        isfail = true;
    }
    ShowEndOfPlayAds();
    engine::LogAnalyticsEvent(World(), "LEVEL FAILED FUNCTION CALLED");
}

void GamePlay::FailWith(FailCause cause) {
    // The cause is stored before FailFun shows the panel, so it is there to be read. Later fails
    // keep the first cause, and a direct FailFun call leaves it Unknown.
    if (!iscomplete && !isfail) failCause = cause;
    FailFun();
}

void GamePlay::PauseFun() {
    // A second press while paused must not take the paused scale or sound as the ones to restore.
    if (!m_paused) {
        auto& audio = World().Service<engine::AudioSystem>();
        m_paused = true;
        m_scaleBeforePause = World().Time().timeScale;
        m_soundOffBeforePause = audio.Paused();
        World().SetTimeScale(0);
        audio.SetPaused(true);
    }
    SetActive(pausePannel, true);
    SetActive(PickupPannel, false);
    ShowEndOfPlayAds();
    engine::LogAnalyticsEvent(World(), "PAUSED FUNCTION CALLED");
}

// The names must match exactly, and any other name does nothing.
void GamePlay::GameplayFun(std::string btn_name) {
    if (btn_name == "Home") {
        World().LoadScene(kMenuBuildIndex);
        engine::LogAnalyticsEvent(World(), "USER CLICKED HOME BTN");
    } else if (btn_name == "Resume") {
        SetActive(pausePannel, false);
        // Home and Restart have no such call, since OnDestroy ends the pause for them.
        EndPause();
        // Slot 2, added for the pause, is hidden again and the two driving banners stay.
        ShowBanners({0, 1});
        engine::LogAnalyticsEvent(World(), "USER CLICKED RESUME BTN");
    } else if (btn_name == "Restart") {
        World().LoadScene(kGamePlayScene);
        engine::LogAnalyticsEvent(World(), "USER CLICKED RESTART BTN");
    } else if (btn_name == "Controls") {
        SetActive(SettingPanel, true);
    } else if (btn_name == "Select") {
        SetActive(SettingPanel, false);
    }
}

void GamePlay::SoundOff() {
    // Also replaces the saved state, so a choice made while paused survives EndPause. Outside a
    // pause this has no later effect, as PauseFun saves the state afresh.
    m_soundOffBeforePause = true;
    World().Service<engine::AudioSystem>().SetPaused(true);
}

void GamePlay::SoundOn() {
    m_soundOffBeforePause = false;
    World().Service<engine::AudioSystem>().SetPaused(false);
}

void GamePlay::EndPause() {
    // After Resume, OnDestroy comes here again. Without this test it would put back old values
    // over any scale or sound set since.
    if (!m_paused) return;
    m_paused = false;
    World().SetTimeScale(m_scaleBeforePause);
    World().Service<engine::AudioSystem>().SetPaused(m_soundOffBeforePause);
}

void GamePlay::OnDestroy() {
    // Leaving the scene from the pause panel (Home, Restart) must not freeze the next one.
    EndPause();
}

void GamePlay::Next() {
    // Set before the load is requested, so the menu scene finds the mark in the store.
    World().Prefs().SetInt(progress::kNext, 1);
    World().LoadScene(kMenuScene);
    World().Prefs().Save();
    engine::LogAnalyticsEvent(World(), "USER CLICKED NEXT  BTN");
}
