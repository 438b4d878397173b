/*
 * Holds the scene references, picks and names behind the profile panels, and declares the handlers
 * that move between them. Handlers for the pictures come in pairs: a select method records the
 * pick and a save method confirms it and moves on. The private routines carry the timed part of a
 * step, so a handler returns before its ads have run. Visit lists the members and handlers by
 * name.
 */
#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

#include <string>
#include <vector>

/// The profile chain of the menu scene: privacy, data policy, name, avatar, company, logo, country, then
/// the licence card and the garage intro. Starts over at every menu start; nothing of it is stored.
class PlayerProfileSystem : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;
    using Buttons = std::vector<engine::Ref<engine::Button>>;

    // Set by the first profile system to start; one that starts while it is still set leaves it
    // alone.
    inline static engine::Ref<PlayerProfileSystem> instance;

    Object EnterYourNamePanel;
    Object EnterCompanyNamePanel;
    Object SelectCompanyLogoPanel;
    Object SelectAvatarSelectionPanel;
    Object SelectCountrySelectionPanel;
    Object PrivacyPanel;
    Object YourDataPanel;
    // A reference separate from MainMenu's own panel field. ShowPrivacyPanel closes it and SkipAll
    // opens it.
    Object MainMenuPanel;
    // The cover shown during the ad waits; a routine has to remove it after each step that raises
    // it.
    Object AdvertiseLoad;
    Object ExitPanel;
    // Opened once the country is confirmed and closed by MainMenuShow.
    Object DrivingLicencePanel;
    engine::Ref<engine::InputField> NameInputField;
    engine::Ref<engine::InputField> CompanyNameInputField;
    // A button's position is its index: the third logo button belongs to index 2 in
    // SelectPlayerCompanyLogo. The avatar and country lists work the same way, so reordering a
    // list changes what an index stands for.
    Buttons CompanyLogoButtons;
    Buttons AvatarButtons;
    Buttons CountryFlagButtons;
    // One marker per list. It is moved under the picked button, so it must not be a fixed part of
    // any single button.
    engine::Ref<engine::Image> selectedLogoImage;
    engine::Ref<engine::Image> selectedAvatarImage;
    engine::Ref<engine::Image> selectedCountryImage;

private:
    // Written before the empty check in SavePlayerName, so a refused attempt leaves it empty.
    // companyName behaves the same way.
    std::string playerName;
    std::string companyName;
    // The save methods compare with exactly -1 for "nothing picked", so a different start value
    // would let a step through without a pick.
    int selectedLogoIndex = -1;
    int selectedAvatarIndex = -1;
    int selectedCountryIndex = -1;

public:
    // The five confirm buttons; Start disables them, and text or a pick enables them.
    engine::Ref<engine::Button> savePlayerNameButton;
    engine::Ref<engine::Button> savePlayerCompanyNameButton;
    engine::Ref<engine::Button> saveLogoButton;
    engine::Ref<engine::Button> saveAvatarButton;
    engine::Ref<engine::Button> saveCountryButton;
    engine::Ref<engine::Text> characterNameText;
    // Shows the company name, whatever the field is called; SavePlayerCompanyName writes it.
    engine::Ref<engine::Text> characterAgeText;
    // Receives the picture of the picked country button.
    engine::Ref<engine::Image> characterCountryImage;
    // Receives the company logo, not the country's picture, when SelectPlayerCompanyLogo runs.
    engine::Ref<engine::Image> Country_Logo_Image;
    engine::Ref<engine::Image> Character_Img;

    // The private picks and names are listed as well, so a visitor reaches them in spite of their
    // access level. A new member needs its own line here to be visited.
    template <class V> static void Visit(V& v) {
        v.Field("EnterYourNamePanel", &PlayerProfileSystem::EnterYourNamePanel);
        v.Field("EnterCompanyNamePanel", &PlayerProfileSystem::EnterCompanyNamePanel);
        v.Field("SelectCompanyLogoPanel", &PlayerProfileSystem::SelectCompanyLogoPanel);
        v.Field("SelectAvatarSelectionPanel", &PlayerProfileSystem::SelectAvatarSelectionPanel);
        v.Field("SelectCountrySelectionPanel", &PlayerProfileSystem::SelectCountrySelectionPanel);
        v.Field("PrivacyPanel", &PlayerProfileSystem::PrivacyPanel);
        v.Field("YourDataPanel", &PlayerProfileSystem::YourDataPanel);
        v.Field("MainMenuPanel", &PlayerProfileSystem::MainMenuPanel);
        v.Field("AdvertiseLoad", &PlayerProfileSystem::AdvertiseLoad);
        v.Field("ExitPanel", &PlayerProfileSystem::ExitPanel);
        v.Field("DrivingLicencePanel", &PlayerProfileSystem::DrivingLicencePanel);
        v.Field("NameInputField", &PlayerProfileSystem::NameInputField);
        v.Field("CompanyNameInputField", &PlayerProfileSystem::CompanyNameInputField);
        v.Field("CompanyLogoButtons", &PlayerProfileSystem::CompanyLogoButtons);
        v.Field("AvatarButtons", &PlayerProfileSystem::AvatarButtons);
        v.Field("CountryFlagButtons", &PlayerProfileSystem::CountryFlagButtons);
        v.Field("selectedLogoImage", &PlayerProfileSystem::selectedLogoImage);
        v.Field("selectedAvatarImage", &PlayerProfileSystem::selectedAvatarImage);
        v.Field("selectedCountryImage", &PlayerProfileSystem::selectedCountryImage);
        v.Field("playerName", &PlayerProfileSystem::playerName);
        v.Field("companyName", &PlayerProfileSystem::companyName);
        v.Field("selectedLogoIndex", &PlayerProfileSystem::selectedLogoIndex);
        v.Field("selectedAvatarIndex", &PlayerProfileSystem::selectedAvatarIndex);
        v.Field("selectedCountryIndex", &PlayerProfileSystem::selectedCountryIndex);
        v.Field("savePlayerNameButton", &PlayerProfileSystem::savePlayerNameButton);
        v.Field("savePlayerCompanyNameButton", &PlayerProfileSystem::savePlayerCompanyNameButton);
        v.Field("saveLogoButton", &PlayerProfileSystem::saveLogoButton);
        v.Field("saveAvatarButton", &PlayerProfileSystem::saveAvatarButton);
        v.Field("saveCountryButton", &PlayerProfileSystem::saveCountryButton);
        v.Field("characterNameText", &PlayerProfileSystem::characterNameText);
        v.Field("characterAgeText", &PlayerProfileSystem::characterAgeText);
        v.Field("characterCountryImage", &PlayerProfileSystem::characterCountryImage);
        v.Field("Country_Logo_Image", &PlayerProfileSystem::Country_Logo_Image);
        v.Field("Character_Img", &PlayerProfileSystem::Character_Img);

        // The two text-change handlers are absent because Start attaches them to the input fields
        // directly.
        v.Op("ShowPrivacyPanel", &PlayerProfileSystem::ShowPrivacyPanel);
        v.Op("AgreeToPrivacyPolicy", &PlayerProfileSystem::AgreeToPrivacyPolicy);
        v.Op("AgreeToDataPolicy", &PlayerProfileSystem::AgreeToDataPolicy);
        v.Op("SavePlayerName", &PlayerProfileSystem::SavePlayerName);
        v.Op("SelectPlayerAvatar", &PlayerProfileSystem::SelectPlayerAvatar);
        v.Op("SaveSelectedAvatar", &PlayerProfileSystem::SaveSelectedAvatar);
        v.Op("SavePlayerCompanyName", &PlayerProfileSystem::SavePlayerCompanyName);
        v.Op("SelectPlayerCompanyLogo", &PlayerProfileSystem::SelectPlayerCompanyLogo);
        v.Op("SaveSelectedLogo", &PlayerProfileSystem::SaveSelectedLogo);
        v.Op("SelectPlayerCountry", &PlayerProfileSystem::SelectPlayerCountry);
        v.Op("SaveSelectedCountry", &PlayerProfileSystem::SaveSelectedCountry);
        v.Op("MainMenuShow", &PlayerProfileSystem::MainMenuShow);
        v.Op("SkipAll", &PlayerProfileSystem::SkipAll);
    }

    void Start() override;

    // Also callable by name to go back to the first panel. It changes panels and ads only, so
    // picks and names already made stay.
    void ShowPrivacyPanel();
    void AgreeToPrivacyPolicy();
    void AgreeToDataPolicy();
    void SavePlayerName();
    void SelectPlayerAvatar(int avatarIndex);
    // Like the other save methods, returns early with a log message when there is nothing to save,
    // and the current panel stays open.
    void SaveSelectedAvatar();
    void SavePlayerCompanyName();
    void SelectPlayerCompanyLogo(int logoIndex);
    void SaveSelectedLogo();
    void SelectPlayerCountry(int countryIndex);
    void SaveSelectedCountry();
    void MainMenuShow();
    void SkipAll();

    // Run by the input field's listener on a text change; it sets only the button state, and the
    // name itself is read on saving.
    void OnPlayerNameChanged(const std::string& text);
    void OnCompanyNameChanged(const std::string& text);

    // Gives -1 until a pick is made. A pick counts from the moment it is tapped, before it is
    // confirmed, and the same goes for the two below.
    int SelectedAvatar() const { return selectedAvatarIndex; }
    int SelectedLogo() const { return selectedLogoIndex; }
    int SelectedCountry() const { return selectedCountryIndex; }

private:
    // These pause at each wait and resume later, so a pointer taken before a wait may be stale
    // after it and has to be fetched again.
    engine::Routine AcceptPP();
    engine::Routine AcceptDtat();
    engine::Routine SelectAvatar();
    // Shared by the steps whose next panel is already open beneath the cover, or which have no
    // panel left to open.
    engine::Routine LoadAds1();

    /// Marks `chosen` of `buttons`: the marker moves under it and the card shows its picture.
    bool Choose(const Buttons& buttons, int chosen, int& remembered, const engine::Ref<engine::Image>& marker,
                const engine::Ref<engine::Image>& card, const engine::Ref<engine::Button>& confirm);
    void OverlayOnWithTopBanner();
};
