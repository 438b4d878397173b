#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

#include <string>
#include <string_view>
#include <vector>

class MenuLinks;

/// The menu scene: decides at its start whether to show the menu, go straight on to the next level or open
/// the level selection; owns every menu panel, the level selection, the garage and the menu's ad breaks.
class MainMenu : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;

    inline static engine::Ref<MainMenu> _Instance;

    engine::Ref<engine::Text> coincollect;
    Object MainMenuPannel;
    Object VehicleSelectionPannel;
    Object LevelSelectionPannel;
    Object ExitPannel;
    Object LoadingPannel;
    Object Setting_Panel;
    Object ModeSelectionPane;
    Object LoadingAds;
    Object OrbitViewPanel;
    Object CAmeraOrbit;
    Object CameraGArage2;
    Object NextButton;
    Object PrevButton;
    Object Garage;
    Object Garage2;
    Object SkipButton;
    std::vector<Object> Vehicle;

private:
    int index = 0;

public:
    /// Index into `Vehicle` of the vehicle on show.
    int VehicleOnShow() const { return index; }
    /// Whether garage vehicle `vehicle` is unlocked; false for an index outside the list.
    bool Owned(int vehicle) const;
    engine::Ref<engine::Text> vehicletext;
    Object Select_btn;
    Object Buy_btn;
    Object NotEnoughCoinText;
    engine::Ref<engine::Button> Sound_btn;
    engine::Ref<engine::Button> SoundOff_btn;
    std::vector<engine::Ref<engine::Button>> Levelbtns;
    Object Environment;

    template <class V> static void Visit(V& v) {
        v.Field("coincollect", &MainMenu::coincollect);
        v.Field("MainMenuPannel", &MainMenu::MainMenuPannel);
        v.Field("VehicleSelectionPannel", &MainMenu::VehicleSelectionPannel);
        v.Field("LevelSelectionPannel", &MainMenu::LevelSelectionPannel);
        v.Field("ExitPannel", &MainMenu::ExitPannel);
        v.Field("LoadingPannel", &MainMenu::LoadingPannel);
        v.Field("Setting_Panel", &MainMenu::Setting_Panel);
        v.Field("ModeSelectionPane", &MainMenu::ModeSelectionPane);
        v.Field("LoadingAds", &MainMenu::LoadingAds);
        v.Field("OrbitViewPanel", &MainMenu::OrbitViewPanel);
        v.Field("CAmeraOrbit", &MainMenu::CAmeraOrbit);
        v.Field("CameraGArage2", &MainMenu::CameraGArage2);
        v.Field("NextButton", &MainMenu::NextButton);
        v.Field("PrevButton", &MainMenu::PrevButton);
        v.Field("Garage", &MainMenu::Garage);
        v.Field("Garage2", &MainMenu::Garage2);
        v.Field("SkipButton", &MainMenu::SkipButton);
        v.Field("Vehicle", &MainMenu::Vehicle);
        v.Field("index", &MainMenu::index);
        v.Field("vehicletext", &MainMenu::vehicletext);
        v.Field("Select_btn", &MainMenu::Select_btn);
        v.Field("Buy_btn", &MainMenu::Buy_btn);
        v.Field("NotEnoughCoinText", &MainMenu::NotEnoughCoinText);
        v.Field("Sound_btn", &MainMenu::Sound_btn);
        v.Field("SoundOff_btn", &MainMenu::SoundOff_btn);
        v.Field("Levelbtns", &MainMenu::Levelbtns);
        v.Field("Environment", &MainMenu::Environment);

        v.Op("MainMenuFun", &MainMenu::MainMenuFun);
        v.Op("ModeFunction", &MainMenu::ModeFunction);
        v.Op("Mode2", &MainMenu::Mode2);
        v.Op("LoadingFun", &MainMenu::LoadingFun);
        v.Op("NextScene", &MainMenu::NextScene);
        v.Op("SoundOff", &MainMenu::SoundOff);
        v.Op("SoundOn", &MainMenu::SoundOn);
        v.Op("RateUsFun", &MainMenu::RateUsFun);
        v.Op("PP", &MainMenu::PP);
        v.Op("Sister_Game", &MainMenu::Sister_Game);
        v.Op("MoreGames", &MainMenu::MoreGames);
        v.Op("LoadAdsM", &MainMenu::LoadAdsM);
        v.Op("OnLevelSelect", &MainMenu::OnLevelSelect);
        v.Op("LevelSelect", &MainMenu::LevelSelect);
        v.Op("GArageFn", &MainMenu::GArageFn);
        v.Op("SkipFn", &MainMenu::SkipFn);
        v.Op("RunGarage", &MainMenu::RunGarage);
        v.Op("SelectFun", &MainMenu::SelectFun);
        v.Op("BuyFun", &MainMenu::BuyFun);
        v.Op("BuyVehicleAd", &MainMenu::BuyVehicleAd);
        v.Op("VehicleUnlock", &MainMenu::VehicleUnlock);
        v.Op("levelsInventroy", &MainMenu::levelsInventroy);
        v.Op("BusOFFFn", &MainMenu::BusOFFFn);
        v.Op("BUSOFFPrev", &MainMenu::BUSOFFPrev);
        v.Op("INteractButton", &MainMenu::INteractButton);
        v.Op("Orbit", &MainMenu::Orbit);
    }

    /// The garage's clean-up table works on four vehicles by fixed index, so the scene must give four,
    /// each with its price; `index` must name one of them.
    bool Validate(std::string& error) override;
    void Start() override;
    /// The garage's points, price and buy-or-select display.
    void Update() override;

    // Panels, links and sound (menu).
    void MainMenuFun(std::string btn_name);
    void ModeFunction();
    void Mode2();
    void LoadingFun();
    void NextScene();
    void SoundOff();
    void SoundOn();
    void RateUsFun();
    void PP();
    void Sister_Game();
    void MoreGames();
    void LoadAdsM();

    // Level selection.
    void OnLevelSelect();
    void LevelSelect(int x);

    // Garage.
    void GArageFn();
    void SkipFn();
    void RunGarage();
    void SelectFun();
    /// Spends the points and owns the vehicle in one save, so a kill never leaves one without the other.
    void BuyFun();
    void BuyVehicleAd();
    void VehicleUnlock();
    void levelsInventroy(int value);
    void BusOFFFn();
    void BUSOFFPrev();
    void INteractButton();
    void Orbit();

    /// The vehicle on show.
    int ShownIndex() const { return index; }

private:
    void RunStartAdsMM();
    void RunStartAdsExit();
    engine::Routine StartAdsMM();
    engine::Routine StartAdsExit();
    engine::Routine AdBreak(bool hideTopBanner);
    engine::Routine levelSelection();
    engine::Routine DelayText();

    /// Opens one link of the menu's link settings.
    void OpenLink(std::string MenuLinks::*link, std::string_view field);
    void DeactivateVehicles(std::initializer_list<int> vehicles);
    void SetBrowseInteractable(bool interactable);

    std::vector<std::string> m_unlockKeys; // one per vehicle, made once so the display allocates nothing
};
