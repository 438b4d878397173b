/*
 * Drives the AdMob side of the game's ads: it connects to the world's ad SDK, gathers consent,
 * fills numbered banner and full-screen slots, and shows an app-open ad on return to the
 * foreground. Start first sizes the slots and picks their ids, then checks device memory and
 * consent; loading of the slots begins in the callback of SDK initialisation. Interstitial,
 * rewarded and rewarded interstitial slots share three templates, and a small family struct
 * supplies what differs. Two pieces of state steer nearly everything: lowRam, which makes slot
 * operations refuse, and m_onScreen, which keeps an ad that is up from being destroyed or
 * replaced. Closing a full-screen ad, or failing to show it, requests the next one.
 */
#include "ads/AdmobManager.h"

#include "ads/AdsController.h"
#include "engine/core/World.h"
#include "engine/device/App.h"
#include "engine/sim/SdkServices.h"

#include <algorithm>

namespace {

// The public AdMob demo units, one for each ad kind. In test mode FillIds writes the same id into
// every slot of a kind, so slots then differ only by index.
constexpr const char* kBannerTestId = "ca-app-pub-3940256099942544/6300978111";
constexpr const char* kInterstitialTestId = "ca-app-pub-3940256099942544/1033173712";
constexpr const char* kRewardedTestId = "ca-app-pub-3940256099942544/5224354917";
constexpr const char* kRewardedInterstitialTestId = "ca-app-pub-3940256099942544/5354046379";
constexpr const char* kAppOpenTestId = "ca-app-pub-3940256099942544/9257395921";

// Shared by the full-screen and app-open paths as well, so this line in the log does not by itself
// point at a banner.
constexpr const char* kLowRam = "LowRAM so returning without destroy banner";

// Strips blanks from both ends and keeps those inside: for two spaces, "ab c" and a newline, first
// is 2 and last is 5, so 4 characters are kept. Text that is empty or all blank gives an empty
// string.
std::string Trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlank);
    return std::string(text.substr(first, last - first + 1));
}

std::string Num(int value) {
    return std::to_string(value);
}
const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// Valid indexes run from 0 to size - 1. The sign is tested before the cast, so a negative index is
// never compared as a huge unsigned number. An empty slot list refuses every index, which also
// ends the loops in InitiliazeAdUnits at once.
template <class Slots> bool InRange(const Slots& slots, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < slots.size();
}

// Makes ids exactly as long as the unit records. The slot vectors are sized from the same records,
// so an index checked against the slots is also valid for the ids.
template <class Record>
void FillIds(std::vector<std::string>& ids, const std::vector<Record>& records, bool testMode,
             const char* testId) {
    ids.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        ids[i] = testMode ? testId : Trim(records[i].ANDROID);
}

} // namespace

// Resolves the configured size when a banner is created, because the adaptive sizes have to be
// asked of the SDK. The result is also kept in _adsize. A value outside the listed cases falls to
// the plain banner size.
engine::AdSize AdmobManager::_bannerAd::_AdSize(const engine::AdSdk& sdk) {
    switch (adSize) {
    case MediumRectangle:
        _adsize = engine::AdSize::MediumRectangle();
        break;
    case IABBanner:
        _adsize = engine::AdSize::IabBanner();
        break;
    case Leaderboard:
        _adsize = engine::AdSize::Leaderboard();
        break;
    case adaptiveSize:
        _adsize = sdk.AnchoredAdaptiveSize(engine::AdSize::kFullWidth);
        break;
    case adaptiveCustomSize_500:
        _adsize = sdk.AnchoredAdaptiveSize(500);
        break;
    case Banner:
    case collapsible:
    default:
        // A collapsible request would need extras; the game makes plain requests only.
        _adsize = engine::AdSize::Banner();
        break;
    }
    return _adsize;
}

// ---- start-up ----

void AdmobManager::Start() {
    // A manager whose object is already on its way out (a second copy of the boot objects) stays silent.
    for (const engine::GameObject* o = &gameObject(); o; o = o->Parent()) {
        // The walk covers this object and every ancestor, since a request to destroy a parent
        // takes the child with it. Returning here comes before Connect, so such a copy registers
        // no app-state handler and requests nothing.
        if (o->DestroyRequested()) return;
    }
    // The SDK and the clock are set together or not at all. With neither, m_sdk stays null, and
    // every later use is guarded by a null test, by CanRequestAds or by lowRam.
    if (auto* services = World().GetSystem<engine::SdkServices>()) {
        m_sdk = services->Ads().Connect();
        m_clock = &services->Clock();
    } else {
        // Without a network nothing can be loaded; the low-memory path refuses every slot operation.
        World().Log().Error("AdmobManager: this world has no ad network, so ads are off");
        lowRam = true;
    }
    StartFunctions();
    StartRoutine(ShowAppOpenAtStart(), "ShowAppOpenAtStart");
}

// The app-state handler captures this, so it has to be removed before the object goes. A handle of
// 0 means none was registered, and resetting it makes a second call harmless.
void AdmobManager::OnDestroy() {
    if (m_sdk && m_appStateHandler) m_sdk->RemoveAppStateHandler(m_appStateHandler);
    m_appStateHandler = 0;
}

// The order matters. StartStuff sizes the slots and fills the ids that later loads index into, and
// its app-open request may set m_appOpenWaitsForConsent, which the initialisation callback started
// from InitiliazeStuff reads.
void AdmobManager::StartFunctions() {
    if (m_sdk) {
        m_sdk->SetAppPauseOnFullScreenAd(true);
        // The event handlers change the slot vectors and m_onScreen without any lock, so they rely
        // on being run on the main thread.
        m_sdk->SetRaiseAdEventsOnMainThread(true);
    }
    StartStuff();
    InitiliazeStuff();
}

void AdmobManager::StartStuff() {
    Start_Banner();
    Start_Interstitial();
    Start_Rewarded();
    Start_RewardedInterstitial();
    Start_AppOpen();
}

// Decides whether this device gets ads at all, then starts the consent flow. Both sides of the
// comparison are in megabytes: with minRamSize_GB at 2 the limit is 2048, so a device reporting
// 2000 is refused and one reporting exactly 2048 passes. A refused device never reaches consent or
// SDK initialisation from here.
void AdmobManager::InitiliazeStuff() {
    if (!m_sdk) return;
    deviceRam = static_cast<float>(World().Service<engine::AppService>().SystemMemoryMB());
    if (StopShowingAdsOnLowEndDevices && deviceRam < static_cast<float>(minRamSize_GB) * 1024.0f) {
        lowRam = true;
        return;
    }
    Start_UserConsent();
}

// True only when m_sdk is set, because the null test comes first. The load methods use m_sdk
// without another check once this has returned true, so keep both halves together.
bool AdmobManager::CanRequestAds() {
    return m_sdk && m_sdk->Consent().CanRequestAds();
}

// Consent that already allows requests goes straight to initialisation; otherwise the form flow
// runs first and initialises from its callbacks. The status line may therefore still report False
// while that flow is under way.
void AdmobManager::Start_UserConsent() {
    if (CanRequestAds()) {
        InitializeGoogleMobileAds();
    } else {
        InitializeGoogleMobileAdsConsent();
    }
    PrintStatus(std::string("Consent CanRequestAds is ") + BoolText(CanRequestAds()));
}

void AdmobManager::InitializeGoogleMobileAdsConsent() {
    GatherConsent();
    PrintStatus("InitializeGoogleMobileAdsConsent  Called");
}

// Starts the chain RequestInfoUpdate, OnConsentInfoUpdated, OnConsentFormHandled. Each way through
// that chain ends in InitializeGoogleMobileAds, so neither a failed update nor a failed form stops
// start-up.
void AdmobManager::GatherConsent() {
    PrintStatus("Gathering consent.");
    if (!m_sdk) return;
    engine::ConsentRequestParameters request;
    request.tagForUnderAgeOfConsent = false;
    auto* controller = AdsController::Instance.get();
    // This is the controller's TestMode, read separately from the _TestMode that picks the ad ids.
    // It makes the consent service act as if the device were in the EEA, so the form can be tried
    // from elsewhere.
    if (controller && controller->TestMode) {
        request.debugSettings = engine::ConsentDebugSettings{engine::DebugGeography::Eea, {}};
    }
    m_sdk->Consent().RequestInfoUpdate(request, [this](const auto& error) { OnConsentInfoUpdated(error); });
}

// An error here skips the form but still initialises. That does not get round consent, because
// each load asks CanRequestAds again before it contacts the network.
void AdmobManager::OnConsentInfoUpdated(const std::optional<engine::FormError>& error) {
    if (error) {
        InitializeGoogleMobileAds();
        PrintStatus("Consent information update failed: " + error->message);
        return;
    }
    PrintStatus("Consent information updated successfully.");
    m_sdk->Consent().LoadAndShowFormIfRequired(
        [this](const auto& formError) { OnConsentFormHandled(formError); });
}

// Last step of the consent chain. Initialisation runs whether or not consent was given; the answer
// read just before it only chooses the log line, and the loads do their own check.
void AdmobManager::OnConsentFormHandled(const std::optional<engine::FormError>& error) {
    if (error) {
        InitializeGoogleMobileAds();
        PrintStatus("Consent form handling failed:  " + error->message);
        return;
    }
    PrintStatus("Consent form handled successfully.");
    const bool canRequest = CanRequestAds();
    InitializeGoogleMobileAds();
    PrintStatus(canRequest ? "Consent obtained. Initializing ads..."
                           : "Consent not obtained. Ads cannot be requested.");
}

// The callback goes on to request ads even when the status is missing, which is only logged. It
// can run more than once in a session, since ResetConsentInformation leads through the consent
// chain back to here.
void AdmobManager::InitializeGoogleMobileAds() {
    if (!m_sdk) return;
    m_sdk->Initialize([this](const std::optional<engine::InitializationStatus>& status) {
        PrintStatus(status ? "Google Mobile Ads initialization complete."
                           : "Google Mobile Ads initialization failed.");
        StartRoutine(InitiliazeAdUnits(), "InitiliazeAdUnits");
        // The start-up request met the consent gate on a first run; with consent now given, ask again so
        // the first return to the foreground finds an ad.
        auto* controller = AdsController::Instance.get();
        const bool removed = controller && controller->_adsRemoved;
        if (m_appOpenWaitsForConsent && !removed && CanRequestAds()) {
            m_appOpenWaitsForConsent = false;
            LoadAppOpenAd();
        }
    });
}

// Requests one slot at a time with a two-second pause after each, so the loads do not all start
// together. With two interstitial slots, one rewarded and one rewarded interstitial, the requests
// go out 0, 2, 4 and 6 seconds after the first. Banners are not preloaded here; they load when
// first shown.
engine::Routine AdmobManager::InitiliazeAdUnits() {
    for (int i = 0; InRange(_interstitialAd, i); ++i) {
        RequestAndLoadInterstitialAd(i);
        co_await engine::WaitRealSeconds(2.0);
    }
    for (int i = 0; InRange(_rewardedAd, i); ++i) {
        RequestAndLoadRewardedAd(i);
        co_await engine::WaitRealSeconds(2.0);
    }
    for (int i = 0; InRange(_rewardedInterstitialAd, i); ++i) {
        RequestAndLoadRewarded_InterstitalAd(i);
        co_await engine::WaitRealSeconds(2.0);
    }
}

void AdmobManager::OpenPrivacyOptions() {
    if (!m_sdk) return;
    m_sdk->Consent().ShowPrivacyOptionsForm([this](const std::optional<engine::FormError>& error) {
        PrintStatus(error ? "Failed to show consent privacy form with error: " + error->message
                          : std::string("Privacy form opened successfully."));
    });
}

// Clears the stored answer and runs the whole chain again, including initialisation and a new
// round of slot requests. Slots whose ad is on screen are left alone by RequestAndLoadSlot.
void AdmobManager::ResetConsentInformation() {
    if (!m_sdk) return;
    m_sdk->Consent().Reset();
    GatherConsent();
}

void AdmobManager::RemoteConfigUpdate() {
    PrintStatus("Import Firebase RemoteConfig Or Check if TextMode is Active");
}

void AdmobManager::JsonDataUpdate() {
    PrintStatus("Import Firebase RemoteConfig");
}

// Silent unless the controller exists and has DebugMode on. These lines are logged at error level
// even when they report success, so an error entry from here is not proof of a failure.
void AdmobManager::PrintStatus(std::string_view text) {
    auto* controller = AdsController::Instance.get();
    if (controller && controller->DebugMode) World().Log().Error(text);
}

// Compares ownership rather than addresses: two pointers share an owner when neither orders before
// the other. This works between the weak entries and an ad held under a derived type, without
// locking the entries. The null test is needed because an empty pointer would match an empty weak
// entry.
bool AdmobManager::OnScreen(const std::shared_ptr<engine::FullScreenAd>& ad) const {
    if (!ad) return false;
    return std::any_of(m_onScreen.begin(), m_onScreen.end(),
                       [&](const auto& w) { return !w.owner_before(ad) && !ad.owner_before(w); });
}

// Takes the ad off the on-screen list and drops entries whose ad no longer exists, so the list
// does not grow with ads that went away without a close event.
void AdmobManager::LeftScreen(const std::weak_ptr<engine::FullScreenAd>& ad) {
    std::erase_if(m_onScreen,
                  [&](const auto& w) { return w.expired() || (!w.owner_before(ad) && !ad.owner_before(w)); });
}

// Shared gate for showing and destroying slots. It does not look at an index, so callers still
// have to check the range themselves.
bool AdmobManager::SlotsUsable(bool noUnits, std::string_view noUnitsLine) {
    if (lowRam) {
        PrintStatus(kLowRam);
        return false;
    }
    if (noUnits) {
        PrintStatus(noUnitsLine);
        return false;
    }
    return true;
}

// ---- banners ----

void AdmobManager::Start_Banner() {
    if (_TestMode) {
        InitializeTestBannerAdIds();
    } else {
        InitializeRealBannerAdIds();
    }
    InitializeBannerViews();
}

void AdmobManager::InitializeTestBannerAdIds() {
    FillIds(_BannerAdId, _BannerAdUnit, true, kBannerTestId);
}
void AdmobManager::InitializeRealBannerAdIds() {
    FillIds(_BannerAdId, _BannerAdUnit, false, kBannerTestId);
}

// The three vectors are parallel and have one entry for each banner unit. BannerIndexValid tests
// only _bannerViews, so they must keep equal lengths.
void AdmobManager::InitializeBannerViews() {
    _bannerViews.assign(_BannerAdUnit.size(), nullptr);
    _bannerLoaded.assign(_BannerAdUnit.size(), false);
    _bannerShowing.assign(_BannerAdUnit.size(), false);
}

bool AdmobManager::BannerIndexValid(int index) {
    // Callers are meant to stay in range; out of range is refused rather than read past the slots.
    if (InRange(_bannerViews, index)) return true;
    PrintStatus("Index for _bannerViews " + Num(index) + " is Out of Bound");
    return false;
}

// The first show of a slot finds no view and goes to LoadAndShow_BannerAd. After a hide the view
// is still there, so the next show only makes it visible again and needs no request. A slot
// already marked as showing is left untouched.
void AdmobManager::Show_BannerAd(int index) {
    if (lowRam) return;
    if (!BannerIndexValid(index)) return;
    if (_bannerShowing[index]) {
        PrintStatus("Already bannerShowing [" + Num(index) + "] because _bannerShowing[" + Num(index) +
                    "]==true");
        return;
    }
    // Set before any load starts, because the onLoaded handler reads it: with the flag still
    // false, the arriving banner would be hidden at once.
    _bannerShowing[index] = true;
    PrintStatus("_bannerLoaded[index] at index " + Num(index) + " is " + BoolText(_bannerLoaded[index]));
    if (_bannerViews[index]) {
        _bannerViews[index]->Show();
        PrintStatus("Banner showb at index " + Num(index));
    } else if (!_bannerLoaded[index]) {
        LoadAndShow_BannerAd(index);
        PrintStatus("Banner Not Loaded at index " + Num(index) + " so loading to Show");
    }
}

void AdmobManager::LoadAndShow_BannerAd(int index) {
    PrintStatus("_Banner LoadAndShow called ");
    if (lowRam) {
        PrintStatus("LowRAM");
        return;
    }
    if (_BannerAdUnit.empty()) {
        PrintStatus("_BannerAdUnit " + Num(index) + " is Null");
        return;
    }
    if (!InRange(_bannerViews, index)) {
        PrintStatus("Index for _bannerViews " + Num(index) + " is Out of Bound");
        return;
    }
    if (_bannerViews[index]) {
        Destroy_BannerAd(index);
        PrintStatus(std::string("returning Because _bannerViews[index] ") + "is not null");
    }
    if (!CanRequestAds()) {
        // Nothing is on screen, so a later show must try again rather than count as already showing.
        _bannerShowing[index] = false;
        PrintStatus("CanRequestAds is False so not loading Banner at index " + Num(index));
        return;
    }
    _bannerViews[index] = m_sdk->CreateBanner(_BannerAdId[index], _BannerAdUnit[index]._AdSize(*m_sdk),
                                              _BannerAdUnit[index]._AdPosition);
    // The handlers go on before LoadAd, so a result cannot arrive while nobody is listening.
    ListenToBannerAdEvents(index);
    _bannerViews[index]->LoadAd(engine::AdRequest{});
}

// The handlers capture the index rather than the view, and look the slot's state up when the event
// arrives. The slot vectors must therefore not shrink after start-up.
void AdmobManager::ListenToBannerAdEvents(int index) {
    engine::BannerEvents events;
    events.onLoaded = [this, index] {
        _bannerLoaded[index] = true;
        // A banner that arrives after the game hid its slot must not stay on screen.
        if (!_bannerShowing[index]) Hide_BannerAd(index);
        PrintStatus("OnBannerAdLoaded");
    };
    events.onLoadFailed = [this, index](const engine::LoadError& error) {
        _bannerLoaded[index] = false;
        PrintStatus("_bannerViews " + Num(index) +
                    " Banner ad failed to load with error: " + error.ToString());
    };
    _bannerViews[index]->SetEventHandlers(std::move(events));
}

// Keeps the view and its loaded state, so a later show can reuse them. Clearing the flag even
// without a view also covers a banner still loading, which onLoaded then hides on arrival.
void AdmobManager::Hide_BannerAd(int index) {
    if (!BannerIndexValid(index)) return;
    _bannerShowing[index] = false;
    if (_bannerViews[index]) {
        _bannerViews[index]->Hide();
        PrintStatus("Banner Hidden at index " + Num(index));
    }
}

// Brings the slot back to its start-up state, with no view and both flags false. Calling it on an
// empty slot is allowed and just clears the flags.
void AdmobManager::Destroy_BannerAd(int index) {
    if (!BannerIndexValid(index)) return;
    if (_bannerViews[index]) _bannerViews[index]->Destroy();
    _bannerViews[index] = nullptr;
    _bannerLoaded[index] = false;
    _bannerShowing[index] = false;
    PrintStatus("_Banner Destroy Called");
}

// ---- full-screen slots: interstitial, rewarded, rewarded interstitial ----
//
// One pattern for the three slot arrays; each family gives its slots, its SDK calls and its log lines.

namespace {

// Both rewarded families use this text. For index 5 the marker {0}, three characters long, is
// replaced by 5; the literal above always contains it, so find cannot miss.
std::string RewardedIndexLine(int index) {
    std::string line = "rewarded Ad's index = {0} which does not fullfils condition index >= 0 && "
                       "index < _rewardedAd.Length  ";
    line.replace(line.find("{0}"), 3, Num(index));
    return line;
}

} // namespace

// Compile-time description of one ad kind for RequestAndLoadSlot, ShowSlot and DestroySlot. A new
// kind needs the same set of names: the slots, ids and units, the SDK calls, the handler
// registration and the log texts. Slots and Ids must refer to vectors sized from the same unit
// list.
struct AdmobManager::InterstitialFamily {
    using Ad = engine::InterstitialAd;
    static constexpr bool kRewarded = false;
    static constexpr std::string_view kLabel = "Interstitial ad ";
    static constexpr std::string_view kNoUnits = "_InterstitialAdUnit is Null";
    static constexpr std::string_view kRequestNoUnits = "_InterstitialAdUnit.Length == 0";
    static auto& Slots(AdmobManager& m) { return m._interstitialAd; }
    static const auto& Ids(const AdmobManager& m) { return m.InterstitialAdId; }
    static bool NoUnits(const AdmobManager& m) { return m._InterstitialAdUnit.empty(); }
    static void Load(engine::AdSdk& sdk, const std::string& id, engine::LoadCallback<Ad> callback) {
        sdk.LoadInterstitial(id, engine::AdRequest{}, std::move(callback));
    }
    // This kind grants nothing, so the reward action is ignored.
    static void Show(Ad& ad, const engine::Action&) { ad.Show(); }
    static void Register(AdmobManager& m, const std::shared_ptr<Ad>& ad, int i) {
        m.RegisterInterstitialAdHandler(ad, i);
    }
    static std::string RequestOutOfRange(int i) { return "_interstitialAd " + Num(i) + " is Out of bound"; }
    static std::string NotRequested(int i) {
        return "CanRequestAds is False so not loading Interstitial ad " + Num(i);
    }
    static std::string LoadFailed(int i, const engine::LoadError& e) {
        return "Interstitial ad " + Num(i) + " failed to load an ad with error : " + e.ToString();
    }
    static std::string NoAdNoError(int i) {
        return "Unexpected error: Interstitial ad  " + Num(i) +
               " load event fired with null ad and null error.";
    }
    static std::string ShowOutOfRange(int i) { return "Interstitial Ad " + Num(i) + " is Out of bound"; }
    static std::string Showing(int i) { return "Showing Interstitial Ad index " + Num(i); }
    static std::string NotReady(int i) {
        return "Interstitial ad at index " + Num(i) + " is not ready yet so Loading it";
    }
};

struct AdmobManager::RewardedFamily {
    using Ad = engine::RewardedAd;
    static constexpr bool kRewarded = true;
    static constexpr std::string_view kLabel = "Rewarded ad ";
    static constexpr std::string_view kNoUnits = "_RewardedAdUnit is Null";
    static constexpr std::string_view kRequestNoUnits = kNoUnits;
    static auto& Slots(AdmobManager& m) { return m._rewardedAd; }
    static const auto& Ids(const AdmobManager& m) { return m.RewardedAdId; }
    static bool NoUnits(const AdmobManager& m) { return m._RewardedAdUnit.empty(); }
    static void Load(engine::AdSdk& sdk, const std::string& id, engine::LoadCallback<Ad> callback) {
        sdk.LoadRewarded(id, engine::AdRequest{}, std::move(callback));
    }
    // The action is copied into the lambda because the reward may come long after ShowSlot has
    // returned and its reference is gone. The SDK's reward details are dropped; the caller only
    // learns that a reward was earned.
    static void Show(Ad& ad, const engine::Action& reward) {
        ad.Show([reward](const engine::Reward&) { reward(); });
    }
    static void Register(AdmobManager& m, const std::shared_ptr<Ad>& ad, int i) {
        m.RegisterRewardedAdEventHandlers(ad, i);
    }
    static std::string RequestOutOfRange(int i) { return "Rewarded Ad " + Num(i) + " is Out of bound"; }
    static std::string NotRequested(int i) {
        return "CanRequestAds is False so not loading Rewarded ad " + Num(i);
    }
    static std::string LoadFailed(int, const engine::LoadError& e) {
        return "Rewarded ad failed to load an ad with error : " + e.ToString();
    }
    static std::string NoAdNoError(int) {
        return "Unexpected error: Rewarded load event fired with null ad and null error.";
    }
    static std::string ShowOutOfRange(int i) { return RewardedIndexLine(i); }
    static std::string Showing(int i) { return "Showing Rewarded Ad index " + Num(i); }
    static std::string NotReady(int i) {
        return "Rewarded ad at index " + Num(i) + " is not ready yet so Loading it";
    }
};

struct AdmobManager::RewardedInterstitialFamily {
    using Ad = engine::RewardedInterstitialAd;
    static constexpr bool kRewarded = true;
    static constexpr std::string_view kLabel = "Rewarded interstitial ad ";
    static constexpr std::string_view kNoUnits = "_RewardedInterstitalAdUnit is Null";
    static constexpr std::string_view kRequestNoUnits = kNoUnits;
    static auto& Slots(AdmobManager& m) { return m._rewardedInterstitialAd; }
    static const auto& Ids(const AdmobManager& m) { return m.RewardedInterstitialAdId; }
    static bool NoUnits(const AdmobManager& m) { return m._RewardedInterstitalAdUnit.empty(); }
    static void Load(engine::AdSdk& sdk, const std::string& id, engine::LoadCallback<Ad> callback) {
        sdk.LoadRewardedInterstitial(id, engine::AdRequest{}, std::move(callback));
    }
    static void Show(Ad& ad, const engine::Action& reward) {
        ad.Show([reward](const engine::Reward&) { reward(); });
    }
    static void Register(AdmobManager& m, const std::shared_ptr<Ad>& ad, int i) {
        m.RegisterRewardedInterstitialEventHandlers(ad, i);
    }
    // An empty text tells RequestAndLoadSlot to refuse the index without logging.
    static std::string RequestOutOfRange(int) { return {}; }
    static std::string NotRequested(int i) {
        return "CanRequestAds is False so not loading Rewarded Interstitial ad " + Num(i);
    }
    static std::string LoadFailed(int, const engine::LoadError& e) {
        return "RewardedInterstital ad failed to load with error: " + e.message;
    }
    static std::string NoAdNoError(int) { return "RewardedInterstital ad failed to load."; }
    static std::string ShowOutOfRange(int i) { return RewardedIndexLine(i); }
    static std::string Showing(int i) { return "Showing Rewarded Interstitial Ad index " + Num(i); }
    static std::string NotReady(int i) {
        return "Rewarded Interstitial ad at index" + Num(i) + " is not ready yet so Loading it";
    }
};

// Fills one slot. The checks run from general to specific: memory, units, range, on-screen ad,
// consent. Only then is the SDK asked, and the slot is filled later in the callback. A refusal or
// a failed load schedules no retry here; the next ShowSlot on the empty slot asks again.
template <class Family> void AdmobManager::RequestAndLoadSlot(int index) {
    if (lowRam) {
        PrintStatus(kLowRam);
        return;
    }
    if (Family::NoUnits(*this)) {
        PrintStatus(Family::kRequestNoUnits);
        return;
    }
    auto& slots = Family::Slots(*this);
    if (!InRange(slots, index)) {
        if (auto line = Family::RequestOutOfRange(index); !line.empty()) PrintStatus(line);
        return;
    }
    if (OnScreen(slots[index])) {
        // Its close asks for the next ad; destroying it now would lose its close and reward.
        PrintStatus(std::string(Family::kLabel) + Num(index) +
                    " is on screen; the slot is loaded when it closes");
        return;
    }
    // An ad that is loaded but not on screen is given up before the consent check, so the slot is
    // left empty if consent then refuses the request.
    if (slots[index]) DestroySlot<Family>(index);
    if (!CanRequestAds()) {
        PrintStatus(Family::NotRequested(index));
        return;
    }
    Family::Load(*m_sdk, Family::Ids(*this)[index],
                 [this, index](const std::shared_ptr<typename Family::Ad>& ad,
                               const std::optional<engine::LoadError>& error) {
                     if (error) {
                         PrintStatus(Family::LoadFailed(index, *error));
                         return;
                     }
                     if (!ad) {
                         PrintStatus(Family::NoAdNoError(index));
                         return;
                     }
                     // The slot is looked up again because time has passed since the request. Say
                     // ad A is showing when an older request delivers B: B is destroyed and A
                     // stays, and A's close then requests the slot's next ad.
                     auto& slot = Family::Slots(*this)[index];
                     if (OnScreen(slot)) {
                         // An earlier request landed while the slot's ad is up: the close reloads anyway.
                         ad->Destroy();
                         PrintStatus(std::string(Family::kLabel) + Num(index) +
                                     " loaded while the slot's ad is on screen; discarded");
                         return;
                     }
                     slot = ad;
                     // Handlers are attached as soon as the ad is stored, so any ad ShowSlot finds
                     // already reports its close, which is what empties the on-screen list and
                     // reloads the slot.
                     Family::Register(*this, ad, index);
                 });
}

// Shows the slot's ad if it is ready. If not, it runs _failed and requests an ad for a later call;
// that ad is not shown by itself when it arrives. When SlotsUsable refuses, the method returns
// without running either action.
template <class Family>
void AdmobManager::ShowSlot(int index, const engine::Action& _reward, const engine::Action& _failed) {
    if (!SlotsUsable(Family::NoUnits(*this), Family::kNoUnits)) return;
    auto& slots = Family::Slots(*this);
    if (!InRange(slots, index)) {
        _failed();
        PrintStatus(Family::ShowOutOfRange(index));
        return;
    }
    if (slots[index] && slots[index]->CanShowAd()) {
        // Recorded before Show, so that a close or failure event raised during the call finds the
        // entry to remove, and a load landing meanwhile sees the slot as busy.
        m_onScreen.push_back(slots[index]);
        Family::Show(*slots[index], _reward);
        PrintStatus(Family::Showing(index));
        return;
    }
    _failed();
    RequestAndLoadSlot<Family>(index);
    PrintStatus(Family::NotReady(index));
}

// Does nothing for an ad on screen, whose close and reward events are still to come. The slot
// itself stays in place and is only emptied, so other indexes keep their meaning.
template <class Family> void AdmobManager::DestroySlot(int index) {
    if (!SlotsUsable(Family::NoUnits(*this), Family::kNoUnits)) return;
    auto& slots = Family::Slots(*this);
    if (!InRange(slots, index) || OnScreen(slots[index])) return;
    if (slots[index]) {
        slots[index]->Destroy();
        slots[index] = nullptr;
    }
}

// The named methods from here on only bind a family to the shared templates; changes in behaviour
// belong in the templates or the family structs.
void AdmobManager::RequestAndLoadInterstitialAd(int index) {
    RequestAndLoadSlot<InterstitialFamily>(index);
}
void AdmobManager::ShowInterstitialAd(int index) {
    ShowSlot<InterstitialFamily>(index, {}, {});
}
void AdmobManager::DestroyInterstitialAd(int index) {
    DestroySlot<InterstitialFamily>(index);
}

void AdmobManager::RequestAndLoadRewardedAd(int index) {
    RequestAndLoadSlot<RewardedFamily>(index);
}
void AdmobManager::ShowRewardedAd(int index, const engine::Action& _reward, const engine::Action& _failed) {
    ShowSlot<RewardedFamily>(index, _reward, _failed);
}
void AdmobManager::DestroyRewardedlAd(int index) {
    DestroySlot<RewardedFamily>(index);
}

void AdmobManager::RequestAndLoadRewarded_InterstitalAd(int index) {
    RequestAndLoadSlot<RewardedInterstitialFamily>(index);
}
void AdmobManager::ShowRewardedInterstitalAd(int index, const engine::Action& _reward,
                                             const engine::Action& _failed) {
    ShowSlot<RewardedInterstitialFamily>(index, _reward, _failed);
}
void AdmobManager::DestroyRewarded_InterstitalAd(int index) {
    DestroySlot<RewardedInterstitialFamily>(index);
}

// The ids are filled first, then one empty slot is made for each unit. The other two full-screen
// kinds start the same way, each from its own unit list.
void AdmobManager::Start_Interstitial() {
    if (_TestMode) {
        InitializeTestInterstitialAdIds();
    } else {
        InitializeRealInterstitialAdIds();
    }
    _interstitialAd.assign(_InterstitialAdUnit.size(), nullptr);
}
void AdmobManager::InitializeTestInterstitialAdIds() {
    FillIds(InterstitialAdId, _InterstitialAdUnit, true, kInterstitialTestId);
}
void AdmobManager::InitializeRealInterstitialAdIds() {
    FillIds(InterstitialAdId, _InterstitialAdUnit, false, kInterstitialTestId);
}

void AdmobManager::Start_Rewarded() {
    if (_TestMode) {
        InitializeTestRewardedAdIds();
    } else {
        InitializeRealRewardedAdIds();
    }
    _rewardedAd.assign(_RewardedAdUnit.size(), nullptr);
}
void AdmobManager::InitializeTestRewardedAdIds() {
    FillIds(RewardedAdId, _RewardedAdUnit, true, kRewardedTestId);
}
void AdmobManager::InitializeRealRewardedAdIds() {
    FillIds(RewardedAdId, _RewardedAdUnit, false, kRewardedTestId);
}

void AdmobManager::Start_RewardedInterstitial() {
    if (_TestMode) {
        InitializeTestRewardedInterstitialAdIds();
    } else {
        InitializeRealRewardedInterstitialAdIds();
    }
    _rewardedInterstitialAd.assign(_RewardedInterstitalAdUnit.size(), nullptr);
}
void AdmobManager::InitializeTestRewardedInterstitialAdIds() {
    FillIds(RewardedInterstitialAdId, _RewardedInterstitalAdUnit, true, kRewardedInterstitialTestId);
}
void AdmobManager::InitializeRealRewardedInterstitialAdIds() {
    FillIds(RewardedInterstitialAdId, _RewardedInterstitalAdUnit, false, kRewardedInterstitialTestId);
}

// The families' event handlers: what differs between the kinds beyond their texts.

void AdmobManager::RegisterInterstitialAdHandler(const std::shared_ptr<engine::InterstitialAd>& ad,
                                                 int index) {
    engine::FullScreenEvents events;
    // Held weakly because the ad will own these handlers: a shared pointer captured here would
    // make the ad keep itself alive.
    std::weak_ptr<engine::FullScreenAd> shown = ad;
    events.onClosed = [this, index, shown] {
        // Must come before the new request. While the ad is still listed as on screen,
        // RequestAndLoadSlot refuses the slot, and nothing would load after the close.
        LeftScreen(shown);
        RequestAndLoadInterstitialAd(index);
        PrintStatus("Interstitial ad " + Num(index) + " full screen content closed. ");
    };
    // ShowSlot had already listed the ad as on screen, so a failed show needs the same clean-up
    // and reload as a close.
    events.onFailedToShow = [this, index, shown](const engine::AdError& error) {
        LeftScreen(shown);
        RequestAndLoadInterstitialAd(index);
        PrintStatus("Interstitial ad " + Num(index) +
                    " failed to open full screen content with error : " + error.ToString());
    };
    ad->SetEventHandlers(std::move(events));
}

// Same close and failure handling as for interstitials, plus log lines for the other events. The
// reward does not pass through here; it goes to the callback given to Show.
void AdmobManager::RegisterRewardedAdEventHandlers(const std::shared_ptr<engine::RewardedAd>& ad, int index) {
    engine::FullScreenEvents events;
    std::weak_ptr<engine::FullScreenAd> shown = ad;
    events.onPaid = [this](const std::optional<engine::AdValue>& value) {
        if (!value) PrintStatus("AdValue is null in OnAdPaid callback.");
    };
    events.onImpressionRecorded = [this] { PrintStatus("Rewarded ad recorded an impression."); };
    events.onClicked = [this] { PrintStatus("Rewarded ad was clicked."); };
    events.onOpened = [this] { PrintStatus("Rewarded ad full screen content opened."); };
    events.onClosed = [this, index, shown] {
        LeftScreen(shown);
        RequestAndLoadRewardedAd(index);
        PrintStatus("Rewarded ad full screen content closed.");
    };
    events.onFailedToShow = [this, index, shown](const engine::AdError& error) {
        LeftScreen(shown);
        RequestAndLoadRewardedAd(index);
        PrintStatus("Rewarded ad failed to open full screen content with error : " + error.ToString());
    };
    ad->SetEventHandlers(std::move(events));
}

void AdmobManager::RegisterRewardedInterstitialEventHandlers(
    const std::shared_ptr<engine::RewardedInterstitialAd>& ad, int index) {
    engine::FullScreenEvents events;
    std::weak_ptr<engine::FullScreenAd> shown = ad;
    events.onPaid = [](const std::optional<engine::AdValue>&) {};
    events.onClosed = [this, index, shown] {
        LeftScreen(shown);
        RequestAndLoadRewarded_InterstitalAd(index);
        PrintStatus("Rewarded interstitial ad full screen content closed.");
    };
    events.onFailedToShow = [this, index, shown](const engine::AdError& error) {
        LeftScreen(shown);
        RequestAndLoadRewarded_InterstitalAd(index);
        PrintStatus("Rewarded interstitial ad failed to open full screen content with error : " +
                    error.ToString());
    };
    ad->SetEventHandlers(std::move(events));
}

// ---- app-open ad ----

engine::LocalTime AdmobManager::Now() const {
    // Time comes from the SDK services' clock, so expiry follows the same time as the ad network.
    // Without services there is no clock, but Start has then set lowRam and no app-open ad is
    // loaded.
    return m_clock ? m_clock->Now() : engine::LocalTime{};
}

// The id has to be set before LoadAppOpenAd, which passes it to the SDK. This first request is
// made before the consent flow begins, so without consent from an earlier run it only sets
// m_appOpenWaitsForConsent.
void AdmobManager::Start_AppOpen() {
    if (m_sdk) {
        m_appStateHandler =
            m_sdk->AddAppStateHandler([this](engine::AppState state) { OnAppStateChanged(state); });
    }
    if (_TestMode) {
        InitializeTestAppOpenAdId();
    } else {
        InitializeRealAppOpenAdId();
    }
    LoadAppOpenAd();
}

void AdmobManager::InitializeTestAppOpenAdId() {
    _AppOpenAdId = kAppOpenTestId;
}
void AdmobManager::InitializeRealAppOpenAdId() {
    _AppOpenAdId = Trim(_AppOpenAdUnit.ANDROID);
}

// Works like RequestAndLoadSlot for the single app-open ad, with CanShowAppOpen as an extra switch
// and a note left behind when consent is what stopped it.
void AdmobManager::LoadAppOpenAd() {
    PrintStatus("Loading app open ad.");
    if (lowRam) {
        PrintStatus(kLowRam);
        return;
    }
    if (!CanShowAppOpen) {
        PrintStatus("CanShowAppOpen =false");
        return;
    }
    if (OnScreen(_appOpenAd)) {
        PrintStatus("App open ad is on screen; the next one is loaded when it closes");
        return;
    }
    if (_appOpenAd) DestroyAppOpenAd();
    if (!CanRequestAds()) {
        // Read by the callback in InitializeGoogleMobileAds, which repeats the request once
        // consent allows it. A request that gets past the consent check clears it again.
        m_appOpenWaitsForConsent = true;
        PrintStatus("CanRequestAds is False so not loading App open ad");
        return;
    }
    m_appOpenWaitsForConsent = false;
    m_sdk->LoadAppOpen(
        _AppOpenAdId, engine::AdRequest{},
        [this](const std::shared_ptr<engine::AppOpenAd>& ad, const std::optional<engine::LoadError>& error) {
            if (error) {
                PrintStatus("App open ad failed to load an ad with error : " + error->ToString());
                return;
            }
            if (!ad) {
                PrintStatus("Unexpected error: App open ad load event fired with  null ad and null "
                            "error.");
                return;
            }
            if (OnScreen(_appOpenAd)) {
                ad->Destroy();
                PrintStatus("App open ad loaded while one is on screen; discarded");
                return;
            }
            _appOpenAd = ad;
            // The lifetime counts from arrival, not from the request. If TIMEOUT were four hours,
            // an ad that arrived at 10:00 could still be shown at 14:00 exactly, as the test in
            // ShowAppOpenAdIfAvailable is strictly greater.
            _expireTime = Now() + TIMEOUT;
            RegisterEventHandlers(ad);
            PrintStatus("App open ad loaded ");
        });
}

void AdmobManager::RegisterEventHandlers(const std::shared_ptr<engine::AppOpenAd>& ad) {
    engine::FullScreenEvents events;
    std::weak_ptr<engine::FullScreenAd> shown = ad;
    events.onOpened = [this] { PrintStatus("App open ad full screen content opened."); };
    events.onClosed = [this, shown] {
        // As with the slots, the entry goes first; otherwise LoadAppOpenAd would see the ad as
        // still on screen and return.
        LeftScreen(shown);
        LoadAppOpenAd();
        PrintStatus("App open ad full screen content closed.");
    };
    events.onFailedToShow = [this, shown](const engine::AdError& error) {
        LeftScreen(shown);
        LoadAppOpenAd();
        PrintStatus("App open ad failed to open full screen content with error : " + error.ToString());
    };
    ad->SetEventHandlers(std::move(events));
}

// Shows an app-open ad only if ads were not removed, the device and the switch allow it, and a
// loaded ad has not expired. Where no usable ad is there, it requests one for the next occasion
// and shows nothing this time.
void AdmobManager::ShowAppOpenAdIfAvailable() {
    auto* controller = AdsController::Instance.get();
    if (controller && controller->_adsRemoved) {
        PrintStatus("Ads Removed Through RemoveAds Function");
        return;
    }
    if (lowRam) {
        PrintStatus(kLowRam);
        return;
    }
    if (!CanShowAppOpen) {
        PrintStatus("CanShowAppOpen =false");
        return;
    }
    if (Now() > _expireTime) {
        DestroyAppOpenAd();
        PrintStatus("DateTime.Now > _expireTime ");
        // Expired, or never loaded: ask for a fresh ad so one load error does not end app-open ads for the
        // run.
        LoadAppOpenAd();
        return;
    }
    if (!_appOpenAd || !_appOpenAd->CanShowAd()) {
        LoadAppOpenAd();
        return;
    }
    m_onScreen.push_back(_appOpenAd);
    _appOpenAd->Show();
    PrintStatus("Showing AppOpen Ad.");
}

// Leaves an ad on screen alone, and a call with no ad does nothing. LoadAppOpenAd relies on this
// to clear the old ad before it asks for another.
void AdmobManager::DestroyAppOpenAd() {
    if (lowRam) {
        PrintStatus(kLowRam);
        return;
    }
    if (!_appOpenAd || OnScreen(_appOpenAd)) return;
    _appOpenAd->Destroy();
    _appOpenAd = nullptr;
    PrintStatus("Destroying app open ad.");
}

// Only a change to the foreground can show an ad; any other state is just logged.
void AdmobManager::OnAppStateChanged(engine::AppState state) {
    if (lowRam) {
        PrintStatus(kLowRam);
        return;
    }
    if (state == engine::AppState::Foreground) ShowAppOpenAdIfAvailable();
    PrintStatus("App State changed to : " + std::string(engine::AppStateName(state)));
}

// Checks once a second until the first app-open ad has arrived: one that loads 3.4 seconds in is
// noticed at about the fourth. As long as no ad loads, the routine goes on waiting.
engine::Routine AdmobManager::ShowAppOpenAtStart() {
    co_await engine::WaitSeconds(1.0);
    while (!_appOpenAd)
        co_await engine::WaitSeconds(1.0);
    // The wait may have outlasted the first scene, so the ad is shown only while scene 0 is still
    // active. The flag is cleared either way, which leaves later app-open ads to the foreground
    // event.
    if (CanShowAppOpenAtStartup && World().ActiveSceneIndex() == 0) ShowAppOpenAdIfAvailable();
    CanShowAppOpenAtStartup = false;
}
