#pragma once

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/device/WallClock.h"
#include "engine/sdk/AdSdk.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The only component that talks to the ad network: consent, SDK start-up and the banner,
/// interstitial, rewarded, rewarded-interstitial and app-open slots.
///
/// Every SDK callback it registers captures `this`. That is safe because the SDK connection is a
/// member: when the component goes, the connection goes with it and drops whatever is still pending.
class AdmobManager : public engine::Component {
public:
    struct _bannerAd {
        enum BannerAdSize : int {
            Banner = 0,
            MediumRectangle = 1,
            IABBanner = 2,
            Leaderboard = 3,
            adaptiveSize = 4,
            adaptiveCustomSize_500 = 5,
            collapsible = 6,
        };

        std::string ANDROID;
        std::string IOS;
        engine::AdPosition _AdPosition = engine::AdPosition::Bottom;
        BannerAdSize adSize = Banner;

        /// The ad size for `adSize`, computed anew on every read (adaptive sizes follow the screen).
        engine::AdSize _AdSize(const engine::AdSdk& sdk);

        template <class V> static void Visit(V& v) {
            v.Field("ANDROID", &_bannerAd::ANDROID);
            v.Field("IOS", &_bannerAd::IOS);
            v.Field("_AdPosition", &_bannerAd::_AdPosition);
            v.Field("adSize", &_bannerAd::adSize);
        }

    private:
        engine::AdSize _adsize;
    };

    /// An ad unit record: the Android id (used) and the iOS id (not read).
    template <class Tag> struct UnitRecord {
        std::string ANDROID;
        std::string IOS;
        template <class V> static void Visit(V& v) {
            v.Field("ANDROID", &UnitRecord::ANDROID);
            v.Field("IOS", &UnitRecord::IOS);
        }
    };
    struct InterstitialTag;
    struct RewardedTag;
    struct RewardedInterstitialTag;
    struct AppOpenTag;
    using _InterstitialAd = UnitRecord<InterstitialTag>;
    using _RewardedAd = UnitRecord<RewardedTag>;
    using _RewardedInterstitalAd = UnitRecord<RewardedInterstitialTag>;
    using _appOpen = UnitRecord<AppOpenTag>;

    // Start-up and ids.
    bool _TestMode = true;

    // Banner slots.
    std::vector<std::shared_ptr<engine::BannerView>> _bannerViews;
    std::vector<bool> _bannerLoaded;
    std::vector<bool> _bannerShowing;
    std::vector<_bannerAd> _BannerAdUnit;

    // Full-screen slots.
    std::vector<std::shared_ptr<engine::InterstitialAd>> _interstitialAd;
    std::vector<_InterstitialAd> _InterstitialAdUnit;
    std::vector<std::shared_ptr<engine::RewardedAd>> _rewardedAd;
    std::vector<std::string> RewardedAdId;
    std::vector<_RewardedAd> _RewardedAdUnit;
    std::vector<std::shared_ptr<engine::RewardedInterstitialAd>> _rewardedInterstitialAd;
    std::vector<std::string> RewardedInterstitialAdId;
    std::vector<_RewardedInterstitalAd> _RewardedInterstitalAdUnit;

    // App-open ad.
    std::shared_ptr<engine::AppOpenAd> _appOpenAd;
    std::string _AppOpenAdId;
    _appOpen _AppOpenAdUnit;

    template <class V> static void Visit(V& v) {
        v.Field("_TestMode", &AdmobManager::_TestMode);
        v.Field("StopShowingAdsOnLowEndDevices", &AdmobManager::StopShowingAdsOnLowEndDevices);
        v.Field("minRamSize_GB", &AdmobManager::minRamSize_GB);
        v.Field("_BannerAdUnit", &AdmobManager::_BannerAdUnit);
        v.Field("_InterstitialAdUnit", &AdmobManager::_InterstitialAdUnit);
        v.Field("_RewardedAdUnit", &AdmobManager::_RewardedAdUnit);
        v.Field("_RewardedInterstitalAdUnit", &AdmobManager::_RewardedInterstitalAdUnit);
        v.Field("CanShowAppOpen", &AdmobManager::CanShowAppOpen);
        v.Field("_AppOpenAdUnit", &AdmobManager::_AppOpenAdUnit);

        v.Op("GatherConsent", &AdmobManager::GatherConsent);
        v.Op("OpenPrivacyOptions", &AdmobManager::OpenPrivacyOptions);
        v.Op("ResetConsentInformation", &AdmobManager::ResetConsentInformation);
        v.Op("RemoteConfigUpdate", &AdmobManager::RemoteConfigUpdate);
        v.Op("JsonDataUpdate", &AdmobManager::JsonDataUpdate);
        v.Op("Show_BannerAd", &AdmobManager::Show_BannerAd);
        v.Op("LoadAndShow_BannerAd", &AdmobManager::LoadAndShow_BannerAd);
        v.Op("Hide_BannerAd", &AdmobManager::Hide_BannerAd);
        v.Op("Destroy_BannerAd", &AdmobManager::Destroy_BannerAd);
        v.Op("RequestAndLoadInterstitialAd", &AdmobManager::RequestAndLoadInterstitialAd);
        v.Op("ShowInterstitialAd", &AdmobManager::ShowInterstitialAd);
        v.Op("DestroyInterstitialAd", &AdmobManager::DestroyInterstitialAd);
        v.Op("RequestAndLoadRewardedAd", &AdmobManager::RequestAndLoadRewardedAd);
        v.Op("DestroyRewardedlAd", &AdmobManager::DestroyRewardedlAd);
        v.Op("RequestAndLoadRewarded_InterstitalAd", &AdmobManager::RequestAndLoadRewarded_InterstitalAd);
        v.Op("DestroyRewarded_InterstitalAd", &AdmobManager::DestroyRewarded_InterstitalAd);
        v.Op("LoadAppOpenAd", &AdmobManager::LoadAppOpenAd);
        v.Op("ShowAppOpenAdIfAvailable", &AdmobManager::ShowAppOpenAdIfAvailable);
        v.Op("DestroyAppOpenAd", &AdmobManager::DestroyAppOpenAd);
    }

    void Start() override;
    void OnDestroy() override;

    // Consent.
    void GatherConsent();
    void OpenPrivacyOptions();
    void ResetConsentInformation();
    void RemoteConfigUpdate();
    void JsonDataUpdate();

    // Banners.
    void Show_BannerAd(int index);
    void LoadAndShow_BannerAd(int index);
    void Hide_BannerAd(int index);
    void Destroy_BannerAd(int index);

    // Full-screen slots.
    void RequestAndLoadInterstitialAd(int index);
    void ShowInterstitialAd(int index);
    void DestroyInterstitialAd(int index);
    void RequestAndLoadRewardedAd(int index);
    void ShowRewardedAd(int index, const engine::Action& _reward, const engine::Action& _failed);
    void DestroyRewardedlAd(int index);
    void RequestAndLoadRewarded_InterstitalAd(int index);
    void ShowRewardedInterstitalAd(int index, const engine::Action& _reward, const engine::Action& _failed);
    void DestroyRewarded_InterstitalAd(int index);

    // App-open ad.
    void LoadAppOpenAd();
    void ShowAppOpenAdIfAvailable();
    void DestroyAppOpenAd();
    void OnAppStateChanged(engine::AppState state);

    /// Read-only views for tests and the readiness poller.
    bool LowRam() const { return lowRam; }
    float DeviceRam() const { return deviceRam; }
    const std::vector<std::string>& BannerAdIds() const { return _BannerAdId; }
    const std::vector<std::string>& InterstitialAdIds() const { return InterstitialAdId; }
    engine::LocalTime ExpireTime() const { return _expireTime; }

private:
    // Start-up.
    void StartFunctions();
    void StartStuff();
    void InitiliazeStuff();
    void Start_UserConsent();
    void InitializeGoogleMobileAdsConsent();
    void OnConsentInfoUpdated(const std::optional<engine::FormError>& error);
    void OnConsentFormHandled(const std::optional<engine::FormError>& error);
    void InitializeGoogleMobileAds();
    engine::Routine InitiliazeAdUnits();
    void PrintStatus(std::string_view text);
    /// The guard of the full-screen slot operations: false, with the reason printed, on a low-memory
    /// device or when the kind has no ad units.
    bool SlotsUsable(bool noUnits, std::string_view noUnitsLine);
    bool OnScreen(const std::shared_ptr<engine::FullScreenAd>& ad) const;
    void LeftScreen(const std::weak_ptr<engine::FullScreenAd>& ad);

    // The three full-screen slot arrays share one implementation; a family names its slots, SDK calls
    // and log lines.
    struct InterstitialFamily;
    struct RewardedFamily;
    struct RewardedInterstitialFamily;
    template <class Family> void RequestAndLoadSlot(int index);
    template <class Family>
    void ShowSlot(int index, const engine::Action& _reward, const engine::Action& _failed);
    template <class Family> void DestroySlot(int index);
    /// Ads may be requested now: the consent module says so (no request is made without consent).
    bool CanRequestAds();

    void Start_Banner();
    void InitializeTestBannerAdIds();
    void InitializeRealBannerAdIds();
    void InitializeBannerViews();
    void ListenToBannerAdEvents(int index);
    bool BannerIndexValid(int index);

    void Start_Interstitial();
    void InitializeTestInterstitialAdIds();
    void InitializeRealInterstitialAdIds();
    void RegisterInterstitialAdHandler(const std::shared_ptr<engine::InterstitialAd>& ad, int index);

    void Start_Rewarded();
    void InitializeTestRewardedAdIds();
    void InitializeRealRewardedAdIds();
    void RegisterRewardedAdEventHandlers(const std::shared_ptr<engine::RewardedAd>& ad, int index);

    void Start_RewardedInterstitial();
    void InitializeTestRewardedInterstitialAdIds();
    void InitializeRealRewardedInterstitialAdIds();
    void RegisterRewardedInterstitialEventHandlers(const std::shared_ptr<engine::RewardedInterstitialAd>& ad,
                                                   int index);

    void Start_AppOpen();
    void InitializeTestAppOpenAdId();
    void InitializeRealAppOpenAdId();
    void RegisterEventHandlers(const std::shared_ptr<engine::AppOpenAd>& ad);
    engine::Routine ShowAppOpenAtStart();
    engine::LocalTime Now() const;

    bool StopShowingAdsOnLowEndDevices = false;
    int minRamSize_GB = 1;
    float deviceRam = 0;
    bool lowRam = false;
    std::vector<std::string> _BannerAdId;
    std::vector<std::string> InterstitialAdId;

    const std::chrono::hours TIMEOUT{4};
    engine::LocalTime _expireTime = engine::LocalTime::min();
    bool CanShowAppOpen = true;
    bool CanShowAppOpenAtStartup = true;

    std::unique_ptr<engine::AdSdk> m_sdk;
    const engine::WallClock* m_clock = nullptr;
    int m_appStateHandler = 0;
    /// Ads asked to show whose close or show failure has not come yet: never destroyed or replaced.
    std::vector<std::weak_ptr<engine::FullScreenAd>> m_onScreen;
    /// An app-open request was refused for want of consent; it is made again once the SDK is up with it.
    bool m_appOpenWaitsForConsent = false;
};
