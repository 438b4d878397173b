#pragma once

#include "engine/device/WallClock.h"
#include "engine/sdk/AdSdk.h"
#include "engine/sdk/AnalyticsSdk.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Every settings key is declared once, in the Visit of the struct that holds it: the declaration gives
// the key, the member, how its value is written in the file and a line for the documentation. Parsing,
// the defaults file and the key table of docs/ads-sim.md all come from these declarations.
namespace simkeys {

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();

/// A finite number from `lo` to `hi`.
struct Number {
    double lo = 0;
    double hi = kNoLimit;
};
/// A number as above, or null for "none".
struct NumberOrNull {
    double lo = 0;
    double hi = kNoLimit;
};
/// A whole number from `lo` to `hi`.
struct Whole {
    std::int64_t lo = 0;
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();
};
/// A whole number as above, or null for "none".
struct WholeOrNull {
    std::int64_t lo = 0;
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();
};
struct Flag {};
struct Text {};
/// One of the given names.
template <class E> struct OneOf { std::initializer_list<std::pair<std::string_view, E>> names; };
/// An object whose fields are the nested struct's own declarations.
struct Nested {};
/// An object of name → nested struct.
struct NamedMap {};
/// The five ad kinds by name, each a nested struct.
struct PerKind {};
/// Values with a format of their own.
struct LoadErrors {}; ///< non-empty array of codes 0..3 or {code, message}
struct FormErrorValue {};
struct RewardValue {};
struct PaidValue {};
struct AdapterMap {};
struct DependencyName {};
struct LocalTimeText {};

} // namespace simkeys

/// Overrides for one ad unit id.
struct AdUnitSimSettings {
    std::optional<double> fillRate;

    template <class V> static void Visit(V& v) {
        v.Field("fillRate", &AdUnitSimSettings::fillRate, simkeys::NumberOrNull{0, 1},
                "chance that a load of this unit delivers an ad, instead of the kind's");
    }
};

/// Requests allowed in a sliding window of real seconds.
struct WindowLimit {
    /// Absent: no limit.
    std::optional<std::int64_t> count;
    double perSeconds = 60;

    template <class V> static void Visit(V& v) {
        v.Field("count", &WindowLimit::count, simkeys::WholeOrNull{0},
                "how many in the window; null: no limit");
        v.Field("perSeconds", &WindowLimit::perSeconds, simkeys::Number{0},
                "length of the window, real seconds");
    }
};

enum class RewardOrder : std::uint8_t { RewardThenClose, CloseThenReward };

/// How loads (and shows) of one ad kind behave.
struct AdKindSimSettings {
    /// Chance that a load delivers an ad, 0 to 1.
    double fillRate = 1.0;
    /// Real seconds from the load call to its callback.
    double latency = 1.0;
    /// Each load's latency is drawn evenly from latency ± latencyJitter (never below 0).
    double latencyJitter = 0;
    /// A load still unanswered after this many real seconds fails with a network error; absent: never.
    std::optional<double> timeout;
    /// Chance that a load's callback gets neither ad nor error.
    double noResultRate = 0;
    /// Errors of unfilled loads, picked with equal chance.
    std::vector<LoadError> errors = {{kLoadErrorNoFill, "No fill."}};
    /// Per ad unit id overrides.
    std::map<std::string, AdUnitSimSettings> units;
    /// Impressions of this kind in a window; loads beyond it get no fill.
    WindowLimit frequencyCap;
    /// Load requests of this kind in a window; requests beyond it fail as too many.
    WindowLimit rateLimit;
    /// A loaded ad that was not shown expires this many seconds (on the wall clock) after it loaded;
    /// absent: never. App-open ads expire after 4 hours in any case.
    std::optional<double> expirySeconds;
    /// Paid value of one impression, in micros of the currency; absent: fullScreen.paidValue.valueMicros.
    std::optional<std::int64_t> valueMicros;
    /// Full-screen rewarded kinds: chance that the user closes before earning the reward.
    double forfeitRate = 0;
    /// Full-screen rewarded kinds: order of the reward and closed events; absent: fullScreen.rewardOrder.
    std::optional<RewardOrder> rewardOrder;
    /// Banners: real seconds between refreshes of a visible banner; absent: no refresh.
    std::optional<double> refreshSeconds;
    /// Full-screen kinds: its impressions count toward fullScreen.frequencyCap, and its loads are held by it.
    bool sharedCap = false;

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        using K = AdKindSimSettings;
        v.Field("fillRate", &K::fillRate, Number{0, 1}, "chance that a load delivers an ad");
        v.Field("latency", &K::latency, Number{0}, "real seconds from the load call to its callback");
        v.Field("latencyJitter", &K::latencyJitter, Number{0},
                "each latency is drawn evenly from latency ± latencyJitter, never below 0");
        v.Field("timeout", &K::timeout, NumberOrNull{0},
                "a load whose latency is longer fails after this many seconds with code 2; null: never");
        v.Field("noResultRate", &K::noResultRate, Number{0, 1},
                "chance that a load's callback gets neither ad nor error");
        v.Field("errors", &K::errors, LoadErrors{}, "errors of unfilled loads, picked with equal chance");
        v.Field("units", &K::units, NamedMap{}, "per ad unit id: {\"fillRate\": f}");
        v.Field("frequencyCap", &K::frequencyCap, Nested{},
                "at most `count` impressions in `perSeconds`; later loads fail with code 3");
        v.Field("rateLimit", &K::rateLimit, Nested{},
                "at most `count` load requests in `perSeconds`; later ones fail with code 1");
        v.Field("expirySeconds", &K::expirySeconds, NumberOrNull{0},
                "a loaded ad can no longer be shown this long (wall clock) after it loaded; null: never");
        v.Field("valueMicros", &K::valueMicros, WholeOrNull{0},
                "paid value of one impression in currency micros; null: fullScreen.paidValue.valueMicros");
        v.Field("forfeitRate", &K::forfeitRate, Number{0, 1},
                "rewarded kinds: chance that the user closes the ad before earning the reward");
        v.Field("rewardOrder", &K::rewardOrder,
                OneOf<RewardOrder>{{{"reward-then-close", RewardOrder::RewardThenClose},
                                    {"close-then-reward", RewardOrder::CloseThenReward}}},
                "rewarded kinds: `reward-then-close` or `close-then-reward`; absent: fullScreen.rewardOrder");
        v.Field("refreshSeconds", &K::refreshSeconds, NumberOrNull{1},
                "banners: real seconds between refreshes of a visible banner; null: no refresh");
        v.Field(
            "sharedCap", &K::sharedCap, Flag{},
            "full-screen kinds: impressions count toward `fullScreen.frequencyCap` and loads are held by it");
    }
};

enum class PaidEventMode : std::uint8_t { Off, WithValue, WithoutValue };

struct FullScreenSimSettings {
    /// Real seconds a shown ad stays up; absent: until SimAdNetwork::CloseShownAd().
    std::optional<double> displaySeconds = 5.0;
    bool earnReward = true;
    RewardOrder rewardOrder = RewardOrder::RewardThenClose;
    Reward reward = {"coins", 10};
    /// Chance that the user clicks a shown ad, 0 to 1.
    double clickRate = 0;
    PaidEventMode paidEvent = PaidEventMode::WithValue;
    /// Paid events' currency and precision; its value is that of kinds that do not set their own.
    AdValue paidValue = {1000, "USD", AdValue::Precision::Estimated};
    /// Impressions of every kind that sets `sharedCap`, in one window: a network's cap across formats.
    WindowLimit frequencyCap;

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        using F = FullScreenSimSettings;
        v.Field("displaySeconds", &F::displaySeconds, NumberOrNull{0},
                "real seconds a shown ad stays up; null: until closed by `close_ad`");
        v.Field("earnReward", &F::earnReward, Flag{}, "whether the user earns the reward of rewarded kinds");
        v.Field("rewardOrder", &F::rewardOrder,
                OneOf<RewardOrder>{{{"reward-then-close", RewardOrder::RewardThenClose},
                                    {"close-then-reward", RewardOrder::CloseThenReward}}},
                "order of the reward and closed events");
        v.Field("reward", &F::reward, RewardValue{}, "{\"type\": text, \"amount\": number ≥ 0}");
        v.Field("clickRate", &F::clickRate, Number{0, 1}, "chance that the user clicks a shown ad");
        v.Field("paidEvent", &F::paidEvent,
                OneOf<PaidEventMode>{{{"off", PaidEventMode::Off},
                                      {"with-value", PaidEventMode::WithValue},
                                      {"without-value", PaidEventMode::WithoutValue}}},
                "`with-value`, `without-value` (paid event with no value) or `off`");
        v.Field("paidValue", &F::paidValue, PaidValue{},
                "{\"valueMicros\": whole, \"currencyCode\": text, \"precision\": `unknown`, `estimated`, "
                "`publisher-provided` or `precise`}");
        v.Field("frequencyCap", &F::frequencyCap, Nested{},
                "at most `count` impressions in `perSeconds` across the kinds that set `sharedCap`; later "
                "loads of those kinds fail with code 3");
    }
};

struct InitSimSettings {
    double latency = 0.5;
    /// Off: the initialisation callback receives no status.
    bool succeeds = true;
    std::map<std::string, AdapterStatus> adapters = {
        {"sim.AdNetwork", {AdapterStatus::State::Ready, "Simulated network", 100}}};

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        v.Field("latency", &InitSimSettings::latency, Number{0},
                "real seconds until initialisation completes");
        v.Field("succeeds", &InitSimSettings::succeeds, Flag{}, "off: the callback gets no status");
        v.Field("adapters", &InitSimSettings::adapters, AdapterMap{},
                "name → {\"state\": `ready` or `not-ready`, \"description\": text, \"latencyMs\": whole}");
    }
};

/// What the simulated consent form does when shown.
enum class ConsentOutcome : std::uint8_t { ConsentGiven, Refused, FormError, UpdateError };

struct ConsentSimSettings {
    /// The device's region asks for consent (debug geography overrides this).
    bool formRequired = false;
    ConsentOutcome outcome = ConsentOutcome::ConsentGiven;
    /// A refusal still allows limited (non-personalised) ads.
    bool limitedAdsOnRefusal = false;
    /// File that keeps the decision across runs; empty keeps it in the store the network is given, if any.
    std::string storagePath;
    double updateLatency = 0.5;
    /// Real seconds the form stays up before the user decides.
    double formSeconds = 2.0;
    FormError updateError = {kFormErrorNetwork, "Error making request: network unavailable."};
    FormError formError = {kFormErrorInternal, "Consent form could not be shown."};

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        using C = ConsentSimSettings;
        v.Field("formRequired", &C::formRequired, Flag{}, "the device's region asks for consent");
        v.Field("outcome", &C::outcome,
                OneOf<ConsentOutcome>{{{"consent-given", ConsentOutcome::ConsentGiven},
                                       {"refused", ConsentOutcome::Refused},
                                       {"form-error", ConsentOutcome::FormError},
                                       {"update-error", ConsentOutcome::UpdateError}}},
                "what the form does: `consent-given`, `refused`, `form-error`, `update-error`");
        v.Field("limitedAdsOnRefusal", &C::limitedAdsOnRefusal, Flag{},
                "a refusal still allows limited (non-personalised) ads");
        v.Field("storagePath", &C::storagePath, simkeys::Text{},
                "file that keeps the decision; empty: the progress file's `consent` table (in memory without "
                "a store)");
        v.Field("updateLatency", &C::updateLatency, Number{0},
                "real seconds of a consent-information update");
        v.Field("formSeconds", &C::formSeconds, Number{0}, "real seconds the form stays up");
        v.Field("updateError", &C::updateError, FormErrorValue{}, "{\"code\": whole, \"message\": text}");
        v.Field("formError", &C::formError, FormErrorValue{}, "{\"code\": whole, \"message\": text}");
    }
};

struct AnalyticsSimSettings {
    DependencyStatus dependencyStatus = DependencyStatus::Available;
    /// Real seconds until the dependency check's continuation runs.
    double checkLatency = 0.2;
    /// SQLite file of recorded events; empty records in memory.
    std::string eventsPath;
    /// Collection state before the game switches it.
    bool collectionEnabled = true;

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        using A = AnalyticsSimSettings;
        v.Field("dependencyStatus", &A::dependencyStatus, DependencyName{},
                "result of the dependency check; events are sent only when `Available`");
        v.Field("checkLatency", &A::checkLatency, Number{0}, "real seconds of the dependency check");
        v.Field("eventsPath", &A::eventsPath, simkeys::Text{},
                "SQLite file of the events table; empty: in memory");
        v.Field("collectionEnabled", &A::collectionEnabled, Flag{}, "collection before the game switches it");
    }
};

/// Screen of the simulated device in density-independent pixels, for adaptive banner sizes.
struct SimScreen {
    int width = 800;
    int height = 360;

    template <class V> static void Visit(V& v) {
        v.Field("width", &SimScreen::width, simkeys::Whole{1, 100000}, "density-independent pixels");
        v.Field("height", &SimScreen::height, simkeys::Whole{1, 100000}, "density-independent pixels");
    }
};

/// The local wall clock of a simulated run: it starts at `start` and then follows the world's real time.
struct ClockSimSettings {
    LocalTime start = LocalTime{std::chrono::local_days{std::chrono::year{2024} / std::chrono::March / 1}} +
                      std::chrono::hours{10};

    template <class V> static void Visit(V& v) {
        v.Field("start", &ClockSimSettings::start, simkeys::LocalTimeText{},
                "local date and time `YYYY-MM-DDTHH:MM:SS` at which a run starts");
    }
};

/// The device's connection.
struct NetworkSimSettings {
    /// Offline: every load fails with a network error after its latency.
    bool offline = false;

    template <class V> static void Visit(V& v) {
        v.Field("offline", &NetworkSimSettings::offline, simkeys::Flag{},
                "every load fails with code 2 after its latency");
    }
};

/// Everything the simulated ad network, consent module and analytics service read.
struct AdSimSettings {
    std::uint64_t seed = 1;
    /// Indexed by AdKind.
    std::array<AdKindSimSettings, kAdKindCount> kinds = DefaultKinds();
    FullScreenSimSettings fullScreen;
    InitSimSettings init;
    ConsentSimSettings consent;
    AnalyticsSimSettings analytics;
    SimScreen screen;
    ClockSimSettings clock;
    NetworkSimSettings network;

    AdKindSimSettings& Kind(AdKind kind) { return kinds[static_cast<int>(kind)]; }
    const AdKindSimSettings& Kind(AdKind kind) const { return kinds[static_cast<int>(kind)]; }

    static std::array<AdKindSimSettings, kAdKindCount> DefaultKinds();

    template <class V> static void Visit(V& v) {
        using namespace simkeys;
        using S = AdSimSettings;
        v.Field("seed", &S::seed, Whole{0}, "seed of every random draw (`--seed` replaces it when given)");
        v.Field("kinds", &S::kinds, PerKind{},
                "per ad kind: `banner`, `interstitial`, `rewarded`, `rewardedInterstitial`, `appOpen`");
        v.Field("fullScreen", &S::fullScreen, Nested{}, "full-screen shows");
        v.Field("init", &S::init, Nested{}, "SDK initialisation");
        v.Field("consent", &S::consent, Nested{}, "the consent module");
        v.Field("analytics", &S::analytics, Nested{}, "the analytics service");
        v.Field("screen", &S::screen, Nested{}, "the device's screen");
        v.Field("clock", &S::clock, Nested{}, "the local wall clock");
        v.Field("network", &S::network, Nested{}, "the device's connection");
    }
};

/// The named settings `--ads-sim` takes instead of a file: "test" (the defaults above: every load fills at
/// once, nothing is capped) and "production" (fill below 100 %, jittered latencies, frequency caps per kind
/// and across the full-screen kinds, refreshing banners). Nothing for another name.
std::optional<AdSimSettings> AdSimProfile(std::string_view name);
/// The profile names, for help texts and errors.
inline constexpr std::string_view kAdSimProfiles[] = {"test", "production"};

/// Settings, or an error naming the file and the field.
struct AdSimSettingsResult {
    std::optional<AdSimSettings> settings;
    std::string error;
};

/// Reads a settings file (format in docs/ads-sim.md); fields left out keep the values of `base`.
AdSimSettingsResult LoadAdSimSettings(const std::string& path, const AdSimSettings& base = {});
/// Same, from JSON text; `source` names it in errors.
AdSimSettingsResult ParseAdSimSettings(std::string_view json, std::string_view source,
                                       const AdSimSettings& base = {});
/// The settings as a settings file that sets every key.
std::string AdSimSettingsToJson(const AdSimSettings& settings);
/// The key table of docs/ads-sim.md: one Markdown row per key, its values and its default.
std::string AdSimSettingsKeyTable();

} // namespace engine
