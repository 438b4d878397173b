#pragma once

// What the parts of the simulated network share: its core state, one connection's session, and the
// factories of the ads, banners and consent module that live in their own files.

#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/device/WallClock.h"
#include "engine/sim/SimAdNetwork.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class Decision : std::uint8_t { None, Given, Refused };

struct ConsentState {
    ConsentStatus status = ConsentStatus::Unknown;
    Decision decision = Decision::None;
    PrivacyOptionsRequirementStatus privacy = PrivacyOptionsRequirementStatus::Unknown;
};

inline std::string_view DecisionName(Decision d) {
    return d == Decision::Given ? "given" : d == Decision::Refused ? "refused" : "none";
}

inline bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

struct Session;
class Log;
class SimAd;
class SimBanner;
class Store;

struct SimAdNetwork::Core : std::enable_shared_from_this<Core> {
    Core(const AdSimSettings& s, MainThreadQueue& q, Trace& t, const WallClock& c,
         std::function<Store*()> store, Log* l)
        : settings(s), queue(q), trace(t), clock(c), rng(s.seed),
          consentStore(s.consent.storagePath.empty() ? std::move(store) : nullptr), log(l) {
        LoadConsent();
    }

    AdSimSettings settings;
    MainThreadQueue& queue;
    Trace& trace;
    const WallClock& clock;
    std::mt19937_64 rng;
    /// Keeps the consent decision when no file is named (the progress file's own table).
    std::function<Store*()> consentStore;
    Log* log = nullptr;
    long long nextId = 1;
    int nextSession = 1;
    AppState appState = AppState::Foreground;
    std::vector<std::weak_ptr<Session>> sessions;
    std::weak_ptr<SimAd> shown;
    std::vector<std::weak_ptr<SimBanner>> banners;
    ConsentState consent;
    bool formShowing = false;
    /// The SDK option: a full-screen ad pauses the app while it is up.
    bool pauseOnFullScreen = false;
    bool paused = false;
    std::function<void(bool)> onPauseChanged;

    // The app is paused while in the background, and under a full-screen ad when the option is on.
    void UpdatePause() {
        const bool now = appState == AppState::Background || (pauseOnFullScreen && !shown.expired());
        if (now == paused) return;
        paused = now;
        trace.Emit("ads", {{"sim", "appPaused"}, {"paused", now}});
        if (onPauseChanged) onPauseChanged(now);
    }

    // Same draws on every platform, unlike the standard distributions.
    double Uniform() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

    // Runs `f(core, session-or-null)` at a drain `delay` real seconds from now, if the network still exists.
    template <class F> void Post(const std::shared_ptr<Session>& session, double delay, F f);

    void Dropped(std::string_view callback, std::string_view ad, long long id) {
        trace.Emit("ads", {{"callback", callback}, {"ad", ad}, {"id", id}, {"dropped", true}});
    }

    /// How one load ends: after `delay` real seconds, with the ad, an error, or (noResult) neither.
    struct LoadPlan {
        std::optional<LoadError> error;
        bool noResult = false;
        double delay = 0;
    };

    // Real times of each kind's recent load requests and impressions, for rate limits and frequency caps.
    std::array<std::vector<double>, kAdKindCount> requestTimes;
    std::array<std::vector<double>, kAdKindCount> impressionTimes;
    // Impressions of the kinds under the shared full-screen cap.
    std::vector<double> sharedImpressionTimes;

    static bool Over(std::vector<double>& times, const WindowLimit& limit, double now) {
        if (!limit.count) return false;
        std::erase_if(times, [&](double t) { return t <= now - limit.perSeconds; });
        return static_cast<std::int64_t>(times.size()) >= *limit.count;
    }

    // Decides one load. Draws happen only for settings that ask for them, so a run without them sees the
    // same random sequence as before they existed.
    LoadPlan PlanLoad(AdKind kind, std::string_view unitId) {
        const AdKindSimSettings& k = settings.Kind(kind);
        const auto ki = static_cast<std::size_t>(kind);
        const double now = queue.Now();
        LoadPlan plan;
        plan.delay = k.latency;
        if (k.latencyJitter > 0)
            plan.delay = std::max(0.0, k.latency + (Uniform() * 2 - 1) * k.latencyJitter);
        double fill = k.fillRate;
        if (auto unit = k.units.find(std::string(unitId)); unit != k.units.end() && unit->second.fillRate)
            fill = *unit->second.fillRate;
        const double draw = Uniform();
        const bool limited = Over(requestTimes[ki], k.rateLimit, now);
        if (k.rateLimit.count) requestTimes[ki].push_back(now);
        if (IsBlank(unitId)) {
            plan.error = LoadError{kLoadErrorInvalidRequest, "Invalid request."};
        } else if (limited) {
            plan.error =
                LoadError{kLoadErrorInvalidRequest, "Too many recently failed requests for this ad unit."};
        } else if (settings.network.offline) {
            plan.error = LoadError{kLoadErrorNetwork, "Network error."};
        } else if (k.timeout && plan.delay > *k.timeout) {
            plan.delay = *k.timeout;
            plan.error = LoadError{kLoadErrorNetwork, "Request timed out."};
        } else if (Over(impressionTimes[ki], k.frequencyCap, now) ||
                   (k.sharedCap && Over(sharedImpressionTimes, settings.fullScreen.frequencyCap, now))) {
            plan.error = LoadError{kLoadErrorNoFill, "No fill: frequency cap reached."};
        } else if (draw >= fill) {
            if (k.errors.empty()) {
                plan.error = LoadError{kLoadErrorNoFill, "No fill."};
            } else {
                const std::size_t pick =
                    k.errors.size() > 1 ? static_cast<std::size_t>(rng() % k.errors.size()) : 0;
                plan.error = k.errors[pick];
            }
        } else if (k.noResultRate > 0 && Uniform() < k.noResultRate) {
            plan.noResult = true;
        }
        return plan;
    }

    /// The network counts an impression of `kind` now, paid at the kind's value.
    void Impression(AdKind kind, long long id) {
        const AdKindSimSettings& k = settings.Kind(kind);
        if (k.frequencyCap.count) impressionTimes[static_cast<std::size_t>(kind)].push_back(queue.Now());
        if (k.sharedCap && settings.fullScreen.frequencyCap.count)
            sharedImpressionTimes.push_back(queue.Now());
        trace.Emit("ads",
                   {{"sim", "impression"},
                    {"ad", AdKindName(kind)},
                    {"id", id},
                    {"valueMicros", k.valueMicros.value_or(settings.fullScreen.paidValue.valueMicros)}});
    }

    /// A refusal allows limited (non-personalised) ads where the settings say so.
    bool LimitedAds() const {
        return consent.status == ConsentStatus::Obtained && consent.decision == Decision::Refused &&
               settings.consent.limitedAdsOnRefusal;
    }
    bool CanRequestAds() const {
        return consent.status == ConsentStatus::NotRequired ||
               (consent.status == ConsentStatus::Obtained && consent.decision == Decision::Given) ||
               LimitedAds();
    }

    void LoadConsent();
    void SaveConsent();
    void ConsentDamaged(std::string_view where, std::string_view why, std::string_view movedTo);
    void SetAppState(AppState state);
};

/// Shared state of one connection; ads and posted callbacks hold it weakly.
struct Session {
    std::shared_ptr<SimAdNetwork::Core> core;
    int id = 0;
    std::vector<std::pair<int, AppStateHandler>> appStateHandlers;
    int nextHandler = 1;
};

template <class F> void SimAdNetwork::Core::Post(const std::shared_ptr<Session>& session, double delay, F f) {
    queue.PostAfterReal(delay, [core = weak_from_this(), weakSession = std::weak_ptr<Session>(session),
                                f = std::move(f)]() mutable {
        auto c = core.lock();
        if (!c) return;
        auto s = weakSession.lock();
        f(*c, s.get());
    });
}

/// A loaded full-screen ad of kind `Ad` (SimFullScreenAd.cpp).
template <class Ad>
std::shared_ptr<Ad> MakeSimAd(std::weak_ptr<Session> session, AdKind kind, long long id, std::string unitId,
                              LocalTime loadedAt);
/// Ends the full-screen ad on screen; false when none is up.
bool CloseShownFullScreenAd(SimAdNetwork::Core& core, bool early);

/// A banner view (SimBanner.cpp).
std::shared_ptr<BannerView> MakeSimBanner(const std::shared_ptr<Session>& session, long long id,
                                          std::string unitId, AdSize size, AdPosition position);
void VisitVisibleSimBanners(const SimAdNetwork::Core& core, SimAdNetwork::BannerVisitor visit, void* context);
/// Banners hide while a full-screen ad is up and come back after it.
void UpdateSimBanners(SimAdNetwork::Core& core);

/// The consent module of one connection (SimConsent.cpp).
std::unique_ptr<ConsentModule> MakeSimConsent(std::shared_ptr<Session> session);

} // namespace engine
