/*
 * Leads the player through the profile panels. A pick goes through Choose, which remembers the
 * index and enables the confirm button; the matching save method refuses to go on while nothing is
 * picked. Names work alike, with text listeners enabling the button. A confirmed step covers the
 * screen with AdvertiseLoad and starts a timed routine that shows ads and removes the cover. Start
 * has to come first, since it disables the confirm buttons and attaches the listeners, and
 * MainMenuShow ends the chain by handing over to MainMenu.
 */
#include "frontend/PlayerProfileSystem.h"

#include "ads/AdsController.h"
#include "engine/core/World.h"
#include "frontend/MainMenu.h"

namespace {

void SetInteractable(const engine::Ref<engine::Button>& button, bool interactable) {
    if (auto* b = button.get()) b->SetInteractable(interactable);
}

void ShowImage(const engine::Ref<engine::Image>& image, bool shown) {
    if (auto* i = image.get()) i->gameObject().SetActive(shown);
}

AdsController* Ads() {
    // May be null, so callers test it, and routines ask again after a wait instead of keeping the
    // pointer.
    return AdsController::Instance.get();
}

} // namespace

void PlayerProfileSystem::Start() {
    if (!instance) instance = this;
    // Confirm buttons stay off until a pick or some text turns them on, and the markers stay
    // hidden until Choose places them.
    for (const auto* button : {&savePlayerNameButton, &savePlayerCompanyNameButton, &saveLogoButton,
                               &saveAvatarButton, &saveCountryButton})
        SetInteractable(*button, false);
    for (const auto* marker : {&selectedLogoImage, &selectedAvatarImage, &selectedCountryImage})
        ShowImage(*marker, false);
    ShowPrivacyPanel();
    if (auto* field = NameInputField.get()) {
        field->AddValueChangedListener(this, [this](const std::string& text) { OnPlayerNameChanged(text); });
    }
    if (auto* field = CompanyNameInputField.get()) {
        field->AddValueChangedListener(this, [this](const std::string& text) { OnCompanyNameChanged(text); });
    }
}

void PlayerProfileSystem::ShowPrivacyPanel() {
    SetActive(PrivacyPanel, true);
    for (const Object* panel :
         {&YourDataPanel, &EnterYourNamePanel, &EnterCompanyNamePanel, &SelectCompanyLogoPanel,
          &SelectAvatarSelectionPanel, &SelectCountrySelectionPanel, &MainMenuPanel})
        SetActive(*panel, false);
    if (auto* ads = Ads()) {
        // All banners are cleared first, so the three shown next start from a known state.
        ads->HideAllBanners_Admob();
        ads->ShowBannerAd_Admob(0);
        ads->ShowBannerAd_Admob(1);
        ads->ShowBannerAd_Admob(2);
        ads->ShowInterstitialAd_Admob();
    }
}

void PlayerProfileSystem::OnPlayerNameChanged(const std::string& text) {
    // Follows the text both ways: emptying the field again locks the button.
    SetInteractable(savePlayerNameButton, !text.empty());
}

void PlayerProfileSystem::OnCompanyNameChanged(const std::string& text) {
    SetInteractable(savePlayerCompanyNameButton, !text.empty());
}

void PlayerProfileSystem::OverlayOnWithTopBanner() {
    // Nothing here takes the cover down again. Whoever calls this must have a routine that does,
    // or the screen stays covered.
    SetActive(AdvertiseLoad, true);
    if (auto* ads = Ads()) ads->ShowBannerAd_Admob(2);
}

void PlayerProfileSystem::AgreeToPrivacyPolicy() {
    SetActive(AdvertiseLoad, true);
    if (auto* ads = Ads()) {
        ads->ShowBannerAd_Admob(2);
        ads->ShowInterstitialAd_Admob();
    }
    // The privacy panel stays open under the cover; AcceptPP changes panels once its waits are
    // over.
    StartRoutine(AcceptPP(), "AcceptPP");
}

void PlayerProfileSystem::AgreeToDataPolicy() {
    SetActive(YourDataPanel, false);
    OverlayOnWithTopBanner();
    StartRoutine(AcceptDtat(), "AcceptDtat");
}

void PlayerProfileSystem::SavePlayerName() {
    // A missing input field reads as empty, and so ends in the refusal below.
    playerName = NameInputField ? NameInputField->GetText() : std::string();
    if (playerName.empty()) {
        World().Log().Info("Please enter your name.");
        return;
    }
    if (auto* label = characterNameText.get()) label->SetText(" " + playerName);
    SetActive(EnterYourNamePanel, false);
    // The next panel opens at once beneath the cover, so LoadAds1 has only the cover left to
    // remove.
    SetActive(SelectAvatarSelectionPanel, true);
    OverlayOnWithTopBanner();
    StartRoutine(LoadAds1(), "LoadAds1");
}

void PlayerProfileSystem::SaveSelectedAvatar() {
    // Choose stores only indices inside the button list, so -1 can only mean that nothing was
    // picked yet. The button disabled here comes back with the next accepted pick.
    if (selectedAvatarIndex == -1) {
        World().Log().Info("Please select an avatar first.");
        SetInteractable(saveAvatarButton, false);
        return;
    }
    SetInteractable(saveAvatarButton, true);
    SetActive(SelectAvatarSelectionPanel, false);
    // Here the next panel waits: the routine opens the company name panel after its ads, 2.5
    // seconds later.
    StartRoutine(SelectAvatar(), "SelectAvatar");
}

void PlayerProfileSystem::SavePlayerCompanyName() {
    companyName = CompanyNameInputField ? CompanyNameInputField->GetText() : std::string();
    if (companyName.empty()) {
        World().Log().Info("Please enter your company name.");
        return;
    }
    if (auto* label = characterAgeText.get()) label->SetText(" " + companyName);
    SetActive(EnterCompanyNamePanel, false);
    SetActive(SelectCompanyLogoPanel, true);
    OverlayOnWithTopBanner();
    StartRoutine(LoadAds1(), "LoadAds1");
}

void PlayerProfileSystem::SaveSelectedLogo() {
    if (selectedLogoIndex == -1) {
        World().Log().Info("Please select a company logo first.");
        SetInteractable(saveLogoButton, false);
        return;
    }
    SetInteractable(saveLogoButton, true);
    SetActive(SelectCompanyLogoPanel, false);
    SetActive(SelectCountrySelectionPanel, true);
    OverlayOnWithTopBanner();
    StartRoutine(LoadAds1(), "LoadAds1");
}

void PlayerProfileSystem::SaveSelectedCountry() {
    if (selectedCountryIndex == -1) {
        World().Log().Info("Please select a country first.");
        SetInteractable(saveCountryButton, false);
        return;
    }
    OverlayOnWithTopBanner();
    StartRoutine(LoadAds1(), "LoadAds1");
    SetInteractable(saveCountryButton, true);
    // The licence card needs no filling at this point, as the save methods and Choose have already
    // written its texts and pictures.
    SetActive(DrivingLicencePanel, true);
    SetActive(SelectCountrySelectionPanel, false);
}

void PlayerProfileSystem::MainMenuShow() {
    SetActive(DrivingLicencePanel, false);
    OverlayOnWithTopBanner();
    StartRoutine(LoadAds1(), "LoadAds1");
    // Starts the garage intro, which opens the menu panel when it ends or is skipped.
    if (auto* menu = MainMenu::_Instance.get()) menu->RunGarage();
}

void PlayerProfileSystem::SkipAll() {
    // Goes directly to the menu, without the garage intro or ads.
    for (const Object* panel :
         {&PrivacyPanel, &YourDataPanel, &EnterYourNamePanel, &EnterCompanyNamePanel, &SelectCompanyLogoPanel,
          &SelectAvatarSelectionPanel, &SelectCountrySelectionPanel})
        SetActive(*panel, false);
    SetActive(MainMenuPanel, true);
}

bool PlayerProfileSystem::Choose(const Buttons& buttons, int chosen, int& remembered,
                                 const engine::Ref<engine::Image>& marker,
                                 const engine::Ref<engine::Image>& card,
                                 const engine::Ref<engine::Button>& confirm) {
    // A bad index changes nothing: with five buttons, 0 to 4 are accepted, while 5 and -1 leave
    // the earlier pick, marker and card as they were.
    if (chosen < 0 || chosen >= static_cast<int>(buttons.size())) return false;
    remembered = chosen;
    ShowImage(marker, true);
    auto* button = buttons[chosen].get();
    if (button) {
        // The card takes the picture when the player picks, not when the pick is confirmed, so
        // changing one's mind updates it too.
        if (auto* picture = button->TargetImage(); picture && card) card->SetSprite(picture->Sprite());
        // Keep the marker's local placement: it sits at the same offset under the new button.
        if (auto* m = marker.get()) m->gameObject().SetParent(&button->gameObject(), false);
    }
    SetInteractable(confirm, true);
    return true;
}

void PlayerProfileSystem::SelectPlayerAvatar(int avatarIndex) {
    Choose(AvatarButtons, avatarIndex, selectedAvatarIndex, selectedAvatarImage, Character_Img,
           saveAvatarButton);
}

void PlayerProfileSystem::SelectPlayerCompanyLogo(int logoIndex) {
    Choose(CompanyLogoButtons, logoIndex, selectedLogoIndex, selectedLogoImage, Country_Logo_Image,
           saveLogoButton);
}

void PlayerProfileSystem::SelectPlayerCountry(int countryIndex) {
    Choose(CountryFlagButtons, countryIndex, selectedCountryIndex, selectedCountryImage,
           characterCountryImage, saveCountryButton);
}

engine::Routine PlayerProfileSystem::AcceptPP() {
    // AgreeToPrivacyPolicy has already shown the interstitial, so the app-open ad follows after
    // 0.5 seconds and the panels change at 2.5.
    co_await engine::WaitSeconds(0.5);
    if (auto* ads = Ads()) ads->ShowAppOpen();
    co_await engine::WaitSeconds(2.0);
    SetActive(AdvertiseLoad, false);
    SetActive(PrivacyPanel, false);
    SetActive(YourDataPanel, true);
}

engine::Routine PlayerProfileSystem::AcceptDtat() {
    // The interstitial comes at 2 seconds, then the app-open ad and the name panel at 3.
    co_await engine::WaitSeconds(2.0);
    if (auto* ads = Ads()) {
        ads->ShowInterstitialAd_Admob();
        ads->HideBannerAd_Admob(2);
    }
    co_await engine::WaitSeconds(1.0);
    if (auto* ads = Ads()) ads->ShowAppOpen();
    SetActive(AdvertiseLoad, false);
    SetActive(EnterYourNamePanel, true);
}

engine::Routine PlayerProfileSystem::SelectAvatar() {
    // The cover is raised inside the routine, so SaveSelectedAvatar does not raise it itself.
    OverlayOnWithTopBanner();
    co_await engine::WaitSeconds(2.0);
    if (auto* ads = Ads()) {
        ads->HideBannerAd_Admob(2);
        ads->ShowInterstitialAd_Admob();
    }
    co_await engine::WaitSeconds(0.5);
    if (auto* ads = Ads()) ads->ShowAppOpen();
    SetActive(AdvertiseLoad, false);
    SetActive(EnterCompanyNamePanel, true);
}

engine::Routine PlayerProfileSystem::LoadAds1() {
    co_await engine::WaitSeconds(2.0);
    auto* ads = Ads();
    if (!ads) {
        // With no ad controller the cover still comes off, at 2 seconds instead of 2.5.
        SetActive(AdvertiseLoad, false);
        co_return;
    }
    ads->HideBannerAd_Admob(2);
    ads->ShowInterstitialAd_Admob();
    co_await engine::WaitSeconds(0.5);
    if (auto* later = Ads()) later->ShowAppOpen();
    SetActive(AdvertiseLoad, false);
}
