#pragma once

#include "engine/sdk/ConsentModule.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The ad network seam. Every callback and event is delivered through the main-thread queue, at a
// drain after the call that caused it, never inside that call.
//
// Lifetimes: an AdSdk is one owner's connection to the network. Destroying it drops every callback
// still pending on it (loads, consent, initialisation, app-state handlers) and silences the events of
// the ads it loaded. Ads and banner views are shared objects owned by the caller; the network keeps
// only weak references, so an ad dropped by its owner never calls back. Destroy() clears an ad's
// event handlers at once. A reward earned during a show that has ended is still delivered after
// Destroy(), as long as the connection lives: the closed handler typically destroys the ad before a
// late reward arrives, and the user must not lose it.

enum class AdKind : std::uint8_t { Banner, Interstitial, Rewarded, RewardedInterstitial, AppOpen };
inline constexpr int kAdKindCount = 5;
/// "banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen".
std::string_view AdKindName(AdKind kind);

/// A fresh ad request; the game never adds extras.
struct AdRequest {};

/// Load error codes of the network.
enum LoadErrorCode : int {
    kLoadErrorInternal = 0,
    kLoadErrorInvalidRequest = 1,
    kLoadErrorNetwork = 2,
    kLoadErrorNoFill = 3,
};

/// Why a load failed.
struct LoadError {
    int code = kLoadErrorInternal;
    std::string message;
    /// Full text form, e.g. "Code: 3, Message: No fill.".
    std::string ToString() const;
};

/// Show error codes of the network.
enum AdErrorCode : int {
    kAdErrorInternal = 0,      ///< another full-screen ad is already on screen
    kAdErrorAdReused = 1,      ///< the ad has been shown already
    kAdErrorNotReady = 2,      ///< the ad was destroyed or has expired
    kAdErrorNotForeground = 3, ///< the app is in the background
};

/// Why a full-screen ad failed to show.
struct AdError {
    int code = kAdErrorInternal;
    std::string message;
    std::string ToString() const;
};

/// What the user earned from a rewarded ad.
struct Reward {
    std::string type;
    double amount = 0;
};

/// Revenue of one impression.
struct AdValue {
    enum class Precision : std::uint8_t { Unknown, Estimated, PublisherProvided, Precise };
    std::int64_t valueMicros = 0;
    std::string currencyCode;
    Precision precision = Precision::Unknown;
};

/// Banner sizes in density-independent pixels.
struct AdSize {
    enum class Type : std::uint8_t { Standard, AnchoredAdaptive };
    /// Width argument of AdSdk::AnchoredAdaptiveSize meaning the full screen width.
    static constexpr int kFullWidth = -1;

    int width = 320;
    int height = 50;
    Type type = Type::Standard;

    static constexpr AdSize Banner() { return {320, 50, Type::Standard}; }
    static constexpr AdSize MediumRectangle() { return {300, 250, Type::Standard}; }
    static constexpr AdSize IabBanner() { return {468, 60, Type::Standard}; }
    static constexpr AdSize Leaderboard() { return {728, 90, Type::Standard}; }
    bool operator==(const AdSize&) const = default;
};

/// Int-sized so designer records can hold it as a field.
enum class AdPosition : int { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };
std::string_view AdPositionName(AdPosition position);

/// Handlers of a banner view; empty ones are skipped.
struct BannerEvents {
    std::function<void()> onLoaded = {};
    std::function<void(const LoadError&)> onLoadFailed = {};
};

/// A banner placed on screen; it becomes visible by itself once an ad has loaded into it.
class BannerView {
public:
    virtual ~BannerView() = default;
    /// Replaces the handlers.
    virtual void SetEventHandlers(BannerEvents events) = 0;
    /// Later exactly one of onLoaded or onLoadFailed.
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    /// Removes the view and clears its handlers; later calls do nothing.
    virtual void Destroy() = 0;
};

/// Handlers of a full-screen ad; empty ones are skipped, each kind's owner fills the ones it uses.
struct FullScreenEvents {
    /// The value is absent when the network reports none.
    std::function<void(const std::optional<AdValue>&)> onPaid = {};
    std::function<void()> onImpressionRecorded = {};
    std::function<void()> onClicked = {};
    std::function<void()> onOpened = {};
    std::function<void()> onClosed = {};
    std::function<void(const AdError&)> onFailedToShow = {};
};

/// What every full-screen ad offers besides its show call.
class FullScreenAd {
public:
    virtual ~FullScreenAd() = default;
    /// Replaces the handlers.
    virtual void SetEventHandlers(FullScreenEvents events) = 0;
    /// True while the ad is loaded, not yet shown, not destroyed and not expired.
    virtual bool CanShowAd() const = 0;
    /// Releases the ad and clears its handlers; a shown ad leaves the screen without further events.
    virtual void Destroy() = 0;
};

using RewardCallback = std::function<void(const Reward&)>;

class InterstitialAd : public FullScreenAd {
public:
    virtual void Show() = 0;
};

class RewardedAd : public FullScreenAd {
public:
    /// `onReward` runs when the user earns the reward, before or after the closed event.
    virtual void Show(RewardCallback onReward) = 0;
};

class RewardedInterstitialAd : public FullScreenAd {
public:
    virtual void Show(RewardCallback onReward) = 0;
};

/// Expires 4 hours after it loaded, on the local wall clock.
class AppOpenAd : public FullScreenAd {
public:
    virtual void Show() = 0;
};

/// Result of a load: the ad, or an error, or (never expected) neither.
template <class Ad>
using LoadCallback = std::function<void(std::shared_ptr<Ad> ad, const std::optional<LoadError>& error)>;

/// Readiness of one mediation adapter after initialisation.
struct AdapterStatus {
    enum class State : std::uint8_t { NotReady, Ready };
    State state = State::Ready;
    std::string description;
    int latencyMs = 0;
};

struct InitializationStatus {
    std::map<std::string, AdapterStatus> adapters;
};

/// The status is absent when initialisation failed.
using InitializationCallback = std::function<void(const std::optional<InitializationStatus>& status)>;

enum class AppState : std::uint8_t { Background, Foreground };
/// "Background" or "Foreground".
std::string_view AppStateName(AppState state);
using AppStateHandler = std::function<void(AppState state)>;

/// One owner's connection to the ad network and its consent module.
class AdSdk {
public:
    virtual ~AdSdk() = default;

    /// Pauses the app while a full-screen ad covers it (only honoured on iOS devices).
    virtual void SetAppPauseOnFullScreenAd(bool on) = 0;
    /// Asks the network to raise ad events on the main thread.
    virtual void SetRaiseAdEventsOnMainThread(bool on) = 0;
    virtual void Initialize(InitializationCallback callback) = 0;

    /// Called with the new state whenever the app goes to the background or comes back; returns an
    /// id for RemoveAppStateHandler.
    virtual int AddAppStateHandler(AppStateHandler handler) = 0;
    virtual void RemoveAppStateHandler(int id) = 0;

    virtual std::shared_ptr<BannerView> CreateBanner(std::string_view unitId, AdSize size,
                                                     AdPosition position) = 0;
    /// Anchored adaptive banner size for the current orientation; `width` may be AdSize::kFullWidth.
    virtual AdSize AnchoredAdaptiveSize(int width) const = 0;

    virtual void LoadInterstitial(std::string_view unitId, const AdRequest& request,
                                  LoadCallback<InterstitialAd> callback) = 0;
    virtual void LoadRewarded(std::string_view unitId, const AdRequest& request,
                              LoadCallback<RewardedAd> callback) = 0;
    virtual void LoadRewardedInterstitial(std::string_view unitId, const AdRequest& request,
                                          LoadCallback<RewardedInterstitialAd> callback) = 0;
    virtual void LoadAppOpen(std::string_view unitId, const AdRequest& request,
                             LoadCallback<AppOpenAd> callback) = 0;

    /// The consent module, on this same connection.
    virtual ConsentModule& Consent() = 0;
};

/// The ad network as the engine hands it out.
class AdNetwork {
public:
    virtual ~AdNetwork() = default;
    /// A connection for one owner (a component keeps it as a member).
    virtual std::unique_ptr<AdSdk> Connect() = 0;
};

} // namespace engine
