/*
 * Runs the menu scene from saved progress. Start brings the store's keys into a usable state and,
 * when the next-level flag is set, goes straight on to loading that level. After that, button
 * handlers switch panels by turning scene objects on and off, many of them with an ad break
 * running alongside. The garage shares one index into Vehicle and the parallel m_unlockKeys:
 * levelsInventroy moves it, clean-up calls read it two seconds later, and Update redraws price and
 * buttons from it. A choice travels from SelectFun through ModeFunction to LevelSelect, which
 * saves the level and has LoadingFun load the play scene. Start must run before the garage
 * handlers, because it fills m_unlockKeys.
 */
#include "frontend/MainMenu.h"

#include "ads/AdsController.h"
#include "engine/audio/Audio.h"
#include "engine/core/World.h"
#include "engine/device/App.h"
#include "engine/sim/SdkServices.h"
#include "engine/store/Store.h"
#include "engine/view/Animator.h"
#include "frontend/MenuLinks.h"
#include "frontend/VehicleProperty.h"
#include "progress/SavedProgress.h"

#include <charconv>

namespace {

constexpr std::string_view kGamePlayScene = "GamePlay";
constexpr int kVehicleCount = progress::kBusCount;
// The last level has no next one: every other level goes on to "Levels" + 1.
int LastLevelWithNext() {
    // Levels count from 0, so with ten levels the indices are 0..9 and 8 is the last that still
    // has a successor.
    return progress::kLevelCount - 2;
}

void SetFlags(const engine::Ref<engine::GameObject>& vehicle, bool open) {
    auto* o = vehicle.get();
    if (!o) return;
    if (auto* animator = o->GetComponent<engine::Animator>()) {
        // The two flags are written as opposites, so the animator is not left with both set by
        // this call.
        animator->SetBool("Open", open);
        animator->SetBool("Close", !open);
    }
}

/// The number as decimal text in `buffer`, without touching the heap.
std::string_view Decimal(int value, char (&buffer)[16]) {
    // The longest int, -2147483648, takes 11 characters, so 16 leave room and the conversion
    // cannot run out of space. The returned view points into the caller's buffer and is valid only
    // as long as that buffer is unchanged.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

} // namespace

bool MainMenu::Validate(std::string& error) {
    // This comes first because the index check below uses kVehicleCount as the bound, which is the
    // real list size only once this has passed.
    if (Vehicle.size() != static_cast<std::size_t>(kVehicleCount)) {
        error = "field \"Vehicle\" has " + std::to_string(Vehicle.size()) + " entries, " +
                std::to_string(kVehicleCount) + " needed";
        return false;
    }
    for (std::size_t i = 0; i < Vehicle.size(); ++i) {
        if (!Vehicle[i] || !Vehicle[i]->GetComponent<VehicleProperty>()) {
            error = "field \"Vehicle\" entry " + std::to_string(i) + " carries no VehicleProperty";
            return false;
        }
    }
    if (index < 0 || index >= kVehicleCount) {
        error = "field \"index\" is " + std::to_string(index) + ", outside 0.." +
                std::to_string(kVehicleCount - 1);
        return false;
    }
    return true;
}

void MainMenu::Start() {
    // The first menu to start becomes the shared instance, through which PlayerProfileSystem
    // reaches RunGarage.
    if (!_Instance) _Instance = this;
    engine::Store& store = World().Prefs();

    // OnLevelSelect enables as many level buttons as this value says, so it is raised to at least
    // 1 before the call below; at 0 no level could be chosen.
    if (store.GetInt(progress::kLevel1) == 0) {
        store.SetInt(progress::kLevel1, 1);
        store.Save();
    }
    if (!store.HasKey(progress::kIsUnlock)) store.SetInt(progress::kIsUnlock, 0);

    // A set flag means the player wants the following level. With level 3 stored, LevelSelect(4)
    // saves 4 and the play scene loads after 1.5 seconds. After the last level, or with a stored
    // value out of range, the level panel opens instead.
    if (store.GetInt(progress::kNext) == 1) {
        OnLevelSelect();
        const int played = store.GetInt(progress::kLevels);
        if (played >= 0 && played <= LastLevelWithNext()) {
            LevelSelect(played + 1);
        } else {
            SetActive(LevelSelectionPannel, true);
            StartRoutine(levelSelection(), "levelSelection");
            SetActive(MainMenuPannel, false);
            SetActive(VehicleSelectionPannel, false);
        }
        // Cleared so that the next menu start does not jump ahead again; the save for the first
        // vehicle further down comes after this write.
        store.SetInt(progress::kNext, 0);
        engine::LogAnalyticsEvent(World(), "User_Entered_Main_Menu");
    }

    // Keys are built in the order of Vehicle, so one index serves both lists. An empty slot still
    // adds a key, which keeps the positions aligned.
    m_unlockKeys.clear();
    for (const Object& vehicle : Vehicle)
        m_unlockKeys.push_back(progress::VehicleUnlockKey(vehicle ? vehicle->Name() : std::string()));
    for (const std::string& key : m_unlockKeys) {
        if (!store.HasKey(key)) {
            store.SetInt(key, 0);
            store.Save();
        }
    }
    // The first vehicle is marked owned at every start, so the player has at least one to select.
    if (!m_unlockKeys.empty()) {
        store.SetInt(m_unlockKeys.front(), 1);
        store.Save();
        SetActive(Vehicle.front(), true);
    }
}

void MainMenu::Update() {
    // Everything shown is read back from the store here, so a purchase or an ad reward appears
    // without the handlers having to notify the display.
    const engine::Store& store = World().Prefs();
    char buffer[16];
    if (auto* label = coincollect.get()) label->SetText(Decimal(store.GetInt(progress::kPoints), buffer));
    if (index < 0 || index >= static_cast<int>(Vehicle.size())) return;
    if (auto* label = vehicletext.get()) {
        const auto* vehicle = Vehicle[index].get();
        const auto* property = vehicle ? vehicle->GetComponent<VehicleProperty>() : nullptr;
        label->SetText(Decimal(property ? property->Price : 0, buffer));
    }
    const bool owned = Owned(index);
    SetActive(Buy_btn, !owned);
    SetActive(Select_btn, owned);
}

// ---- Ad breaks ----

void MainMenu::RunStartAdsMM() {
    StartRoutine(StartAdsMM(), "StartAdsMM");
}

void MainMenu::RunStartAdsExit() {
    StartRoutine(StartAdsExit(), "StartAdsExit");
}

engine::Routine MainMenu::StartAdsMM() {
    // This has no co_await of its own, so it is a plain function handing on the routine that
    // AdBreak creates. The flag is the one difference from the exit break, which leaves banner 2
    // showing.
    return AdBreak(true);
}

engine::Routine MainMenu::StartAdsExit() {
    return AdBreak(false);
}

engine::Routine MainMenu::AdBreak(bool hideTopBanner) {
    // Timeline: banner 2 and the loading cover at once, the interstitial after 2 seconds, the
    // app-open ad half a second later. The controller is looked up again after each wait, since it
    // may have gone meanwhile.
    if (auto* ads = AdsController::Instance.get()) ads->ShowBannerAd_Admob(2);
    SetActive(LoadingAds, true);
    co_await engine::WaitSeconds(2.0);
    // The cover comes off before the controller is checked, so it also disappears when there are
    // no ads to show.
    SetActive(LoadingAds, false);
    if (auto* ads = AdsController::Instance.get()) {
        if (hideTopBanner) ads->HideBannerAd_Admob(2);
        ads->ShowInterstitialAd_Admob();
        ads->ShowBannerAd_Admob(0);
        ads->ShowBannerAd_Admob(1);
    } else {
        co_return;
    }
    co_await engine::WaitSeconds(0.5);
    if (auto* ads = AdsController::Instance.get()) ads->ShowAppOpen();
}

// ---- Panels ----

void MainMenu::MainMenuFun(std::string btn_name) {
    // The text decides the panel change, and an unknown one does nothing. Panels switch at once;
    // the ad break only starts here and runs on over the new panel.
    if (btn_name == "Play") {
        RunStartAdsMM();
        SetActive(VehicleSelectionPannel, true);
        SetActive(MainMenuPannel, false);
        engine::LogAnalyticsEvent(World(), "User_Clicked_Play_Button");
    } else if (btn_name == "V_Back") {
        RunStartAdsMM();
        SetActive(VehicleSelectionPannel, false);
        SetActive(MainMenuPannel, true);
    } else if (btn_name == "Select") {
        RunStartAdsMM();
        SetActive(VehicleSelectionPannel, false);
        SetActive(LevelSelectionPannel, true);
        engine::LogAnalyticsEvent(World(), "User_Clicked_Select_Button_In_Vehicle_Selection");
    } else if (btn_name == "Ls_Back") {
        RunStartAdsMM();
        SetActive(LevelSelectionPannel, false);
        SetActive(VehicleSelectionPannel, true);
    } else if (btn_name == "ModeBack") {
        RunStartAdsMM();
        SetActive(ModeSelectionPane, false);
        SetActive(VehicleSelectionPannel, true);
    } else if (btn_name == "OrbitBack") {
        // Reverses what Orbit() did, including the swap of the two cameras.
        RunStartAdsMM();
        SetActive(OrbitViewPanel, false);
        SetActive(VehicleSelectionPannel, true);
        SetActive(CAmeraOrbit, false);
        SetActive(CameraGArage2, true);
    } else if (btn_name == "Exit") {
        RunStartAdsExit();
        SetActive(MainMenuPannel, false);
        SetActive(ExitPannel, true);
    } else if (btn_name == "No") {
        RunStartAdsMM();
        SetActive(ExitPannel, false);
        SetActive(MainMenuPannel, true);
        engine::LogAnalyticsEvent(World(), "User_Clicked_No_Button_In_Exit_Panel");
    } else if (btn_name == "Yes") {
        World().Service<engine::AppService>().Quit();
        engine::LogAnalyticsEvent(World(), "User_Exit_Game");
    }
}

void MainMenu::ModeFunction() {
    RunStartAdsMM();
    SetActive(ModeSelectionPane, false);
    SetActive(LevelSelectionPannel, true);
    // Needed because the panel's animator is switched on only for as long as this routine waits.
    StartRoutine(levelSelection(), "levelSelection");
    engine::LogAnalyticsEvent(World(), "User_Clicked_Mode_Button");
}

void MainMenu::LoadingFun() {
    SetActive(LoadingPannel, true);
    // The string is the name under which Visit registers NextScene, and NextScene cancels by the
    // same one, so the three must stay equal.
    Schedule("NextScene", 1.5);
}

void MainMenu::NextScene() {
    // Drops a call still pending under this name, for instance when this runs before LoadingFun's
    // timer has ended.
    CancelScheduled("NextScene");
    World().LoadScene(kGamePlayScene);
}

void MainMenu::SoundOff() {
    RunStartAdsMM();
    // Pauses the audio system as a whole, then swaps the two buttons so that the one on show
    // offers the opposite action. The setting is not written to the store.
    World().Service<engine::AudioSystem>().SetPaused(true);
    if (auto* button = Sound_btn.get()) button->gameObject().SetActive(false);
    if (auto* button = SoundOff_btn.get()) button->gameObject().SetActive(true);
}

void MainMenu::SoundOn() {
    RunStartAdsMM();
    World().Service<engine::AudioSystem>().SetPaused(false);
    if (auto* button = Sound_btn.get()) button->gameObject().SetActive(true);
    if (auto* button = SoundOff_btn.get()) button->gameObject().SetActive(false);
}

void MainMenu::LoadAdsM() {
    RunStartAdsMM();
}

// ---- Links ----

void MainMenu::OpenLink(std::string MenuLinks::*link, std::string_view field) {
    // The links are taken from the component on the menu's own object. The pointer to member picks
    // the string, while `field` serves only the log message.
    const auto* links = gameObject().GetComponent<MenuLinks>();
    if (!links) {
        World().Log().Error("MainMenu: no MenuLinks beside the menu, so no link for " + std::string(field));
        return;
    }
    World().Service<engine::AppService>().OpenURL(links->*link);
}

void MainMenu::RateUsFun() {
    OpenLink(&MenuLinks::RateUs, "RateUs");
}

void MainMenu::PP() {
    OpenLink(&MenuLinks::PrivacyPolicy, "PrivacyPolicy");
}

void MainMenu::Sister_Game() {
    OpenLink(&MenuLinks::SisterGame, "SisterGame");
}

void MainMenu::Mode2() {
    OpenLink(&MenuLinks::SisterGame2, "SisterGame2");
}

void MainMenu::MoreGames() {
    OpenLink(&MenuLinks::DeveloperPage, "DeveloperPage");
}

// ---- Level selection ----

void MainMenu::OnLevelSelect() {
    // All buttons are locked first, so the outcome depends only on the stored count. With a count
    // of 3, buttons 0, 1 and 2 open; with 12 and ten buttons, the size check stops after button 9.
    for (const auto& button : Levelbtns) {
        if (auto* b = button.get()) b->SetInteractable(false);
    }
    engine::Store& store = World().Prefs();
    const int unlocked = store.GetInt(progress::kLevel1);
    for (int i = 0; i < unlocked && i < static_cast<int>(Levelbtns.size()); ++i) {
        if (auto* b = Levelbtns[i].get()) b->SetInteractable(true);
    }
    if (store.GetInt(progress::kIsNext) == 1) {
        store.SetInt(progress::kIsNext, 0);
        store.Save();
    }
}

void MainMenu::LevelSelect(int x) {
    engine::Store& store = World().Prefs();
    // The level is saved before loading is scheduled, so the choice is already in the store when
    // the scene changes.
    store.SetInt(progress::kLevels, x);
    store.Save();
    LoadingFun();
    engine::LogAnalyticsEvent(World(), "User_Clicked_Level_Button" + std::to_string(x));
}

engine::Routine MainMenu::levelSelection() {
    auto* panel = LevelSelectionPannel.get();
    auto* animator = panel ? panel->GetComponent<engine::Animator>() : nullptr;
    // The animator runs for 1.5 seconds and is then switched off.
    if (animator) animator->SetEnabled(true);
    co_await engine::WaitSeconds(1.5);
    // The panel may have gone with its scene content; look again.
    panel = LevelSelectionPannel.get();
    animator = panel ? panel->GetComponent<engine::Animator>() : nullptr;
    if (animator) animator->SetEnabled(false);
}

// ---- Garage ----

void MainMenu::RunGarage() {
    SetActive(Garage, true);
    SetActive(Environment, true);
    SetActive(SkipButton, true);
    // The intro ends by itself after 20 seconds through GArageFn, unless SkipFn cancels that call
    // first.
    Schedule("GArageFn", 20.0);
}

void MainMenu::GArageFn() {
    SetActive(Garage, false);
    SetActive(Garage2, true);
    if (!Vehicle.empty()) SetFlags(Vehicle.front(), true);
    SetActive(MainMenuPannel, true);
    SetActive(SkipButton, false);
}

void MainMenu::SkipFn() {
    RunStartAdsMM();
    SetActive(MainMenuPannel, true);
    SetActive(Garage2, true);
    SetActive(Garage, false);
    SetActive(SkipButton, false);
    // Without this, GArageFn would still fire later and bring the main menu panel back over
    // whatever the player had opened by then.
    CancelScheduled("GArageFn");
}

bool MainMenu::Owned(int vehicle) const {
    // The bound is the key list, which is empty until Start has run; up to then no vehicle counts
    // as owned.
    if (vehicle < 0 || vehicle >= static_cast<int>(m_unlockKeys.size())) return false;
    return World().Prefs().GetInt(m_unlockKeys[vehicle]) != 0;
}

void MainMenu::levelsInventroy(int value) {
    RunStartAdsMM();
    // The browse buttons stay locked for the same 2 seconds as the clean-up. The clean-up reads
    // `index` when it fires, so a second step in between would make it work for the wrong vehicle.
    Schedule("INteractButton", 2.0);
    const int count = static_cast<int>(Vehicle.size());
    if (index >= 0 && index < count) SetFlags(Vehicle[index], false);
    Schedule("BUSOFFPrev", 2.0);
    // Wide, so a designer's outsized step wraps like any other instead of overflowing.
    long long moved = index;
    if (index >= 0 && index < count) moved += value;
    // Wrapping goes to the end of the list, not by remainder. With four vehicles, 3 plus 1 gives
    // 0, 0 minus 1 gives 3, and 1 plus 5 also gives 0. An index already out of range is not
    // stepped, only brought back in.
    if (moved > count - 1) {
        index = 0;
    } else if (moved < 0) {
        index = count - 1;
    } else {
        index = static_cast<int>(moved);
    }
    // The new vehicle appears at once while the old one is still closing; the old one is switched
    // off by the scheduled clean-up.
    if (index >= 0 && index < count) SetActive(Vehicle[index], true);
    Schedule("BusOFFFn", 2.0);
    if (index >= 0 && index < count) SetFlags(Vehicle[index], true);
    SetBrowseInteractable(false);
    World().Prefs().SetInt(progress::kBus, index);
    World().Log().Info("index :" + std::to_string(index));
}

void MainMenu::DeactivateVehicles(std::initializer_list<int> vehicles) {
    for (int i : vehicles) {
        if (i >= 0 && i < static_cast<int>(Vehicle.size())) SetActive(Vehicle[i], false);
    }
}

void MainMenu::BusOFFFn() {
    // Covers forward steps: 1 to 2 leaves vehicle 1 to hide, and 0 hides all others because it is
    // also reached by wrapping.
    switch (index) {
    case 0:
        DeactivateVehicles({1, 2, 3});
        break;
    case 1:
        DeactivateVehicles({0});
        break;
    case 2:
        DeactivateVehicles({1});
        break;
    case 3:
        DeactivateVehicles({2});
        break;
    default:
        break;
    }
}

void MainMenu::BUSOFFPrev() {
    // Hides every vehicle but the shown one, so backward steps are covered too. Going from 0 back
    // to 3 must hide 0, which BusOFFFn does not do for index 3.
    switch (index) {
    case 0:
        DeactivateVehicles({1, 2, 3});
        break;
    case 1:
        DeactivateVehicles({0, 2, 3});
        break;
    case 2:
        DeactivateVehicles({0, 1, 3});
        break;
    case 3:
        DeactivateVehicles({0, 1, 2});
        break;
    default:
        break;
    }
}

void MainMenu::SetBrowseInteractable(bool interactable) {
    for (const Object* browse : {&NextButton, &PrevButton}) {
        if (auto* o = browse->get()) {
            if (auto* button = o->GetComponent<engine::Button>()) button->SetInteractable(interactable);
        }
    }
}

void MainMenu::INteractButton() {
    SetBrowseInteractable(true);
}

void MainMenu::BuyFun() {
    if (index < 0 || index >= static_cast<int>(m_unlockKeys.size())) return;
    engine::Store& store = World().Prefs();
    const int points = store.GetInt(progress::kPoints);
    const auto* vehicle = Vehicle[index].get();
    const auto* property = vehicle ? vehicle->GetComponent<VehicleProperty>() : nullptr;
    const int price = property ? property->Price : 0;
    // Equal is enough: 500 points buy a vehicle priced 500 and leave 0.
    if (points < price) {
        SetActive(NotEnoughCoinText, true);
        StartRoutine(DelayText(), "DelayText");
        return;
    }
    store.SetInt(m_unlockKeys[index], 1);
    store.SetInt(progress::kPoints, points - price);
    store.Save();
}

engine::Routine MainMenu::DelayText() {
    co_await engine::WaitSeconds(1.0);
    SetActive(NotEnoughCoinText, false);
}

void MainMenu::BuyVehicleAd() {
    if (auto* ads = AdsController::Instance.get()) {
        // Nothing is unlocked here. VehicleUnlock writes the store when the ad controller calls it
        // back, and without a controller the tap has no effect.
        ads->ShowRewardedInterstitialAd_Admob(engine::Action::Bind(*this, &MainMenu::VehicleUnlock));
    }
}

void MainMenu::VehicleUnlock() {
    if (index < 0 || index >= static_cast<int>(m_unlockKeys.size())) return;
    engine::Store& store = World().Prefs();
    store.SetInt(m_unlockKeys[index], 1);
    store.Save();
    // Shows the result straight away; Update derives the same button states from the store. No
    // points are spent on this path.
    SetActive(Buy_btn, false);
    SetActive(Select_btn, true);
}

void MainMenu::SelectFun() {
    RunStartAdsMM();
    if (index < 0 || index >= static_cast<int>(m_unlockKeys.size())) return;
    engine::Store& store = World().Prefs();
    // An unowned vehicle stops here with the panels unchanged, although the ad break has already
    // begun.
    if (store.GetInt(m_unlockKeys[index]) != 1) return;
    store.SetInt(progress::kBus, index);
    store.Save();
    SetActive(VehicleSelectionPannel, false);
    SetActive(ModeSelectionPane, true);
    // Refreshes the level buttons now, before ModeFunction can bring up the level panel.
    OnLevelSelect();
    engine::LogAnalyticsEvent(World(), "User_Clicked_Vehicle_Selection_Button");
}

void MainMenu::Orbit() {
    SetActive(OrbitViewPanel, true);
    SetActive(CAmeraOrbit, true);
    SetActive(VehicleSelectionPannel, false);
    SetActive(CameraGArage2, false);
}
