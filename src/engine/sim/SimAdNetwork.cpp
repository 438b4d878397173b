#include "engine/sim/SimAdNetwork.h"

#include "engine/core/MainThreadQueue.h"
#include "engine/core/Trace.h"
#include "engine/device/WallClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <system_error>

namespace engine {

namespace {

constexpr auto kAppOpenLifetime = std::chrono::hours(4);

enum class Decision : std::uint8_t { None, Given, Refused };

struct ConsentState {
    ConsentStatus status = ConsentStatus::Unknown;
    Decision decision = Decision::None;
    PrivacyOptionsRequirementStatus privacy = PrivacyOptionsRequirementStatus::Unknown;
};

std::string_view DecisionName(Decision d) {
    return d == Decision::Given ? "given" : d == Decision::Refused ? "refused" : "none";
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

} // namespace

struct Session;
class SimAd;
class SimBanner;

struct SimAdNetwork::Core : std::enable_shared_from_this<Core> {
    Core(const AdSimSettings& s, MainThreadQueue& q, Trace& t, const WallClock& c)
        : settings(s), queue(q), trace(t), clock(c), rng(s.seed) {
        LoadConsent();
    }

    AdSimSettings settings;
    MainThreadQueue& queue;
    Trace& trace;
    const WallClock& clock;
    std::mt19937_64 rng;
    long long nextId = 1;
    int nextSession = 1;
    AppState appState = AppState::Foreground;
    std::vector<std::weak_ptr<Session>> sessions;
    std::weak_ptr<SimAd> shown;
    std::vector<std::weak_ptr<SimBanner>> banners;
    ConsentState consent;
    bool formShowing = false;

    // Same draws on every platform, unlike the standard distributions.
    double Uniform() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

    // Runs `f(core, session-or-null)` at a drain `delay` real seconds from now, if the network still exists.
    template <class F> void Post(const std::shared_ptr<Session>& session, double delay, F f);

    void Dropped(std::string_view callback, std::string_view ad, long long id) {
        trace.Emit("ads", {{"callback", callback}, {"ad", ad}, {"id", id}, {"dropped", true}});
    }

    // Decides one load: the ad, or the error it fails with.
    std::optional<LoadError> DrawLoad(AdKind kind, std::string_view unitId) {
        const AdKindSimSettings& k = settings.Kind(kind);
        const double draw = Uniform();
        if (IsBlank(unitId)) return LoadError{kLoadErrorInvalidRequest, "Invalid request."};
        if (draw < k.fillRate) return std::nullopt;
        if (k.errors.empty()) return LoadError{kLoadErrorNoFill, "No fill."};
        const std::size_t pick = k.errors.size() > 1 ? static_cast<std::size_t>(rng() % k.errors.size()) : 0;
        return k.errors[pick];
    }

    bool CanRequestAds() const {
        return consent.status == ConsentStatus::NotRequired ||
               (consent.status == ConsentStatus::Obtained && consent.decision == Decision::Given);
    }

    void LoadConsent();
    void SaveConsent();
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

// ---- full-screen ads ----

/// State shared by the four full-screen kinds.
class SimAd : public std::enable_shared_from_this<SimAd> {
public:
    enum class State : std::uint8_t { Ready, Showing, Used, Destroyed };

    SimAd(std::weak_ptr<Session> session, AdKind kind, long long id, std::string unitId, LocalTime loadedAt)
        : m_session(std::move(session)), m_kind(kind), m_id(id), m_unitId(std::move(unitId)),
          m_loadedAt(loadedAt) {}
    virtual ~SimAd() = default;

    State GetState() const { return m_state; }
    std::string_view KindName() const { return AdKindName(m_kind); }

    void DoSetEvents(FullScreenEvents events) {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", "setEventHandlers"}, {"ad", KindName()}, {"id", m_id}});
        if (m_state != State::Destroyed) m_events = std::move(events);
    }

    bool DoCanShow() const {
        auto s = m_session.lock();
        if (!s) return false;
        const bool can = m_state == State::Ready && !Expired(*s->core);
        s->core->trace.Emit("ads",
                            {{"call", "canShowAd"}, {"ad", KindName()}, {"id", m_id}, {"result", can}});
        return can;
    }

    void DoDestroy() {
        auto s = m_session.lock();
        if (!s) return;
        auto& core = *s->core;
        core.trace.Emit("ads", {{"call", "destroy"}, {"ad", KindName()}, {"id", m_id}});
        if (m_state == State::Showing) {
            core.shown.reset();
            core.trace.Emit("ads", {{"sim", "fullScreenHidden"}, {"ad", KindName()}, {"id", m_id}});
        }
        m_state = State::Destroyed;
        m_events = {};
        m_reward = nullptr;
    }

    void DoShow(RewardCallback onReward);
    /// `direct`: already inside a queue task, so the events run now instead of at the next drain.
    void Close(SimAdNetwork::Core& core, bool direct);

private:
    bool Expired(const SimAdNetwork::Core& core) const {
        return m_kind == AdKind::AppOpen && core.clock.Now() > m_loadedAt + kAppOpenLifetime;
    }
    bool Rewarded() const { return m_kind == AdKind::Rewarded || m_kind == AdKind::RewardedInterstitial; }

    // Delivers one event of this ad if the ad and its connection still live.
    template <class Call>
    static void RunEvent(const std::weak_ptr<SimAd>& ad, SimAdNetwork::Core& c, Session* s,
                         std::string_view name, std::string_view kind, long long id, Call& call) {
        auto self = ad.lock();
        if (!s || !self || self->m_state == State::Destroyed) return c.Dropped(name, kind, id);
        c.trace.Emit("ads", {{"callback", name}, {"ad", kind}, {"id", id}});
        // A copy: the handler may destroy the ad, which clears its handlers.
        FullScreenEvents events = self->m_events;
        call(events);
    }

    template <class Call>
    void PostEvent(SimAdNetwork::Core& core, const std::shared_ptr<Session>& session, double delay,
                   std::string_view name, Call call) {
        core.Post(session, delay,
                  [ad = weak_from_this(), name, kind = KindName(), id = m_id,
                   call = std::move(call)](SimAdNetwork::Core& c, Session* s) mutable {
                      RunEvent(ad, c, s, name, kind, id, call);
                  });
    }

    static void RunReward(SimAdNetwork::Core& c, Session* s, std::string_view kind, long long id,
                          const RewardCallback& reward, const Reward& value) {
        if (!s) return c.Dropped("userEarnedReward", kind, id);
        c.trace.Emit("ads", {{"callback", "userEarnedReward"},
                             {"ad", kind},
                             {"id", id},
                             {"type", value.type},
                             {"amount", value.amount}});
        if (reward) reward(value);
    }

    void FailShow(SimAdNetwork::Core& core, const std::shared_ptr<Session>& session, AdError error) {
        core.trace.Emit("ads", {{"sim", "showRefused"},
                                {"ad", KindName()},
                                {"id", m_id},
                                {"code", error.code},
                                {"message", error.message}});
        PostEvent(core, session, 0, "failedToShow", [error = std::move(error)](FullScreenEvents& e) {
            if (e.onFailedToShow) e.onFailedToShow(error);
        });
    }

    std::weak_ptr<Session> m_session;
    AdKind m_kind;
    long long m_id;
    std::string m_unitId;
    LocalTime m_loadedAt;
    State m_state = State::Ready;
    FullScreenEvents m_events;
    RewardCallback m_reward;
    std::uint64_t m_showToken = 0;
};

void SimAd::DoShow(RewardCallback onReward) {
    auto session = m_session.lock();
    if (!session) return;
    auto& core = *session->core;
    core.trace.Emit("ads", {{"call", "show"}, {"ad", KindName()}, {"id", m_id}});
    if (m_state == State::Destroyed) {
        // Its handlers are gone, so the refusal is only visible in the trace.
        core.trace.Emit("ads", {{"sim", "showRefused"},
                                {"ad", KindName()},
                                {"id", m_id},
                                {"code", kAdErrorNotReady},
                                {"message", "The ad was destroyed."}});
        return;
    }
    if (m_state != State::Ready)
        return FailShow(core, session, {kAdErrorAdReused, "The ad has already been shown."});
    if (Expired(core)) return FailShow(core, session, {kAdErrorNotReady, "The ad has expired."});
    if (core.appState == AppState::Background) {
        return FailShow(core, session,
                        {kAdErrorNotForeground, "The app must be in the foreground to show an ad."});
    }
    if (!core.shown.expired()) {
        return FailShow(core, session, {kAdErrorInternal, "Another full-screen ad is already showing."});
    }

    m_state = State::Showing;
    m_reward = std::move(onReward);
    core.shown = weak_from_this();
    const std::uint64_t token = ++m_showToken;
    const FullScreenSimSettings& fs = core.settings.fullScreen;
    core.trace.Emit("ads",
                    {{"sim", "fullScreenShown"}, {"ad", KindName()}, {"id", m_id}, {"unit", m_unitId}});

    PostEvent(core, session, 0, "opened", [](FullScreenEvents& e) {
        if (e.onOpened) e.onOpened();
    });
    PostEvent(core, session, 0, "impressionRecorded", [](FullScreenEvents& e) {
        if (e.onImpressionRecorded) e.onImpressionRecorded();
    });
    if (fs.paidEvent != PaidEventMode::Off) {
        std::optional<AdValue> value;
        if (fs.paidEvent == PaidEventMode::WithValue) value = fs.paidValue;
        PostEvent(core, session, 0, "paid", [value = std::move(value)](FullScreenEvents& e) {
            if (e.onPaid) e.onPaid(value);
        });
    }
    if (fs.clickRate > 0 && core.Uniform() < fs.clickRate) {
        PostEvent(core, session, 0, "clicked", [](FullScreenEvents& e) {
            if (e.onClicked) e.onClicked();
        });
    }
    if (fs.displaySeconds) {
        core.Post(session, *fs.displaySeconds,
                  [ad = weak_from_this(), token](SimAdNetwork::Core& c, Session*) {
                      auto self = ad.lock();
                      // A script may have closed it already, or it may have been destroyed while up.
                      if (self && self->m_state == State::Showing && self->m_showToken == token)
                          self->Close(c, true);
                  });
    }
}

void SimAd::Close(SimAdNetwork::Core& core, bool direct) {
    auto session = m_session.lock();
    m_state = State::Used;
    core.shown.reset();
    core.trace.Emit("ads", {{"sim", "fullScreenHidden"}, {"ad", KindName()}, {"id", m_id}});
    RewardCallback reward = std::move(m_reward);
    m_reward = nullptr;
    if (!session) return;

    const FullScreenSimSettings& fs = core.settings.fullScreen;
    const bool earned = Rewarded() && fs.earnReward;
    // The reward belongs to the finished show, not to the ad's handlers: it survives Destroy().
    auto rewardStep = [reward = std::move(reward), value = fs.reward, kind = KindName(), id = m_id](
                          SimAdNetwork::Core& c, Session* s) { RunReward(c, s, kind, id, reward, value); };
    auto closedStep = [ad = weak_from_this(), kind = KindName(), id = m_id](SimAdNetwork::Core& c,
                                                                            Session* s) {
        auto call = [](FullScreenEvents& e) {
            if (e.onClosed) e.onClosed();
        };
        RunEvent(ad, c, s, "closed", kind, id, call);
    };
    const bool rewardFirst = fs.rewardOrder == RewardOrder::RewardThenClose;
    if (direct) {
        // A handler may destroy this ad or its connection, so each step looks the connection up again.
        std::weak_ptr<Session> weakSession = session;
        session.reset();
        auto run = [&](auto& step) { step(core, weakSession.lock().get()); };
        if (earned && rewardFirst) run(rewardStep);
        run(closedStep);
        if (earned && !rewardFirst) run(rewardStep);
        return;
    }
    if (!earned) {
        core.Post(session, 0, std::move(closedStep));
    } else if (rewardFirst) {
        core.Post(session, 0, std::move(rewardStep));
        core.Post(session, 0, std::move(closedStep));
    } else {
        core.Post(session, 0, std::move(closedStep));
        core.Post(session, 0, std::move(rewardStep));
    }
}

namespace {

template <class Base> class SimFullScreenAd : public Base, public SimAd {
public:
    using SimAd::SimAd;
    void SetEventHandlers(FullScreenEvents events) override { DoSetEvents(std::move(events)); }
    bool CanShowAd() const override { return DoCanShow(); }
    void Destroy() override { DoDestroy(); }
};

class SimInterstitial final : public SimFullScreenAd<InterstitialAd> {
public:
    using SimFullScreenAd::SimFullScreenAd;
    void Show() override { DoShow(nullptr); }
};

class SimRewarded final : public SimFullScreenAd<RewardedAd> {
public:
    using SimFullScreenAd::SimFullScreenAd;
    void Show(RewardCallback onReward) override { DoShow(std::move(onReward)); }
};

class SimRewardedInterstitial final : public SimFullScreenAd<RewardedInterstitialAd> {
public:
    using SimFullScreenAd::SimFullScreenAd;
    void Show(RewardCallback onReward) override { DoShow(std::move(onReward)); }
};

class SimAppOpen final : public SimFullScreenAd<AppOpenAd> {
public:
    using SimFullScreenAd::SimFullScreenAd;
    void Show() override { DoShow(nullptr); }
};

} // namespace

// ---- banners ----

class SimBanner final : public BannerView, public std::enable_shared_from_this<SimBanner> {
public:
    SimBanner(std::weak_ptr<Session> session, long long id, std::string unitId, AdSize size,
              AdPosition position)
        : m_session(std::move(session)), m_id(id), m_unitId(std::move(unitId)), m_size(size),
          m_position(position) {}

    void SetEventHandlers(BannerEvents events) override {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", "setEventHandlers"}, {"ad", "banner"}, {"id", m_id}});
        if (!m_destroyed) m_events = std::move(events);
    }

    void LoadAd(const AdRequest&) override {
        auto s = m_session.lock();
        if (!s) return;
        auto& core = *s->core;
        core.trace.Emit("ads", {{"call", "load"}, {"ad", "banner"}, {"unit", m_unitId}, {"id", m_id}});
        if (m_destroyed) return;
        auto error = core.DrawLoad(AdKind::Banner, m_unitId);
        core.Post(s, core.settings.Kind(AdKind::Banner).latency,
                  [view = weak_from_this(), id = m_id, error = std::move(error)](SimAdNetwork::Core& c,
                                                                                 Session* sn) {
                      auto self = view.lock();
                      const char* name = error ? "loadFailed" : "loaded";
                      if (!sn || !self || self->m_destroyed) return c.Dropped(name, "banner", id);
                      if (error) {
                          c.trace.Emit("ads", {{"callback", name},
                                               {"ad", "banner"},
                                               {"id", id},
                                               {"code", error->code},
                                               {"message", error->message}});
                          auto handler = self->m_events.onLoadFailed;
                          if (handler) handler(*error);
                          return;
                      }
                      self->m_loaded = true;
                      c.trace.Emit("ads", {{"callback", name}, {"ad", "banner"}, {"id", id}});
                      self->UpdateVisibility(c);
                      auto handler = self->m_events.onLoaded;
                      if (handler) handler();
                  });
    }

    void Show() override { SetHidden("show", false); }
    void Hide() override { SetHidden("hide", true); }

    void Destroy() override {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", "destroy"}, {"ad", "banner"}, {"id", m_id}});
        m_destroyed = true;
        m_events = {};
        UpdateVisibility(*s->core);
    }

    bool Visible() const { return m_visible; }
    SimAdNetwork::BannerInfo Info() const { return {m_id, m_unitId, m_size, m_position}; }

private:
    void SetHidden(std::string_view call, bool hidden) {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", call}, {"ad", "banner"}, {"id", m_id}});
        if (m_destroyed) return;
        m_hidden = hidden;
        UpdateVisibility(*s->core);
    }

    void UpdateVisibility(SimAdNetwork::Core& core) {
        const bool visible = m_loaded && !m_hidden && !m_destroyed;
        if (visible == m_visible) return;
        m_visible = visible;
        core.trace.Emit("ads", {{"sim", "bannerVisible"},
                                {"id", m_id},
                                {"visible", visible},
                                {"position", AdPositionName(m_position)},
                                {"width", m_size.width},
                                {"height", m_size.height}});
    }

    std::weak_ptr<Session> m_session;
    long long m_id;
    std::string m_unitId;
    AdSize m_size;
    AdPosition m_position;
    bool m_loaded = false;
    bool m_hidden = false;
    bool m_destroyed = false;
    bool m_visible = false;
    BannerEvents m_events;
};

// ---- consent storage ----

void SimAdNetwork::Core::LoadConsent() {
    const std::string& path = settings.consent.storagePath;
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return; // nothing stored yet
    std::ostringstream text;
    text << in.rdbuf();
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    ConsentState loaded;
    bool ok = j.is_object();
    if (ok) {
        const std::string status = j.value("status", "");
        const std::string decision = j.value("decision", "none");
        const std::string privacy = j.value("privacyOptions", "unknown");
        if (status == "obtained")
            loaded.status = ConsentStatus::Obtained;
        else if (status == "notRequired")
            loaded.status = ConsentStatus::NotRequired;
        else
            ok = false;
        if (decision == "given")
            loaded.decision = Decision::Given;
        else if (decision == "refused")
            loaded.decision = Decision::Refused;
        else if (decision != "none")
            ok = false;
        if (privacy == "required")
            loaded.privacy = PrivacyOptionsRequirementStatus::Required;
        else if (privacy == "notRequired")
            loaded.privacy = PrivacyOptionsRequirementStatus::NotRequired;
    }
    if (!ok) {
        // A damaged store means no stored consent; the user is simply asked again.
        trace.Emit("ads", {{"sim", "consentStoreUnreadable"}, {"path", path}});
        return;
    }
    consent = loaded;
}

void SimAdNetwork::Core::SaveConsent() {
    const std::string& path = settings.consent.storagePath;
    if (path.empty()) return;
    std::error_code ec;
    // Only a decision (or "not required") is kept; a pending requirement is found again by the next update.
    if (consent.status != ConsentStatus::Obtained && consent.status != ConsentStatus::NotRequired) {
        std::filesystem::remove(path, ec);
        if (ec) trace.Emit("ads", {{"sim", "consentStoreError"}, {"path", path}, {"error", ec.message()}});
        return;
    }
    nlohmann::json j;
    j["status"] = consent.status == ConsentStatus::Obtained ? "obtained" : "notRequired";
    j["decision"] = std::string(DecisionName(consent.decision));
    j["privacyOptions"] = consent.privacy == PrivacyOptionsRequirementStatus::Required      ? "required"
                          : consent.privacy == PrivacyOptionsRequirementStatus::NotRequired ? "notRequired"
                                                                                            : "unknown";
    // Write then rename, so a crash never leaves half a file.
    const std::string temp = path + ".tmp";
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << j.dump() << '\n';
        ok = static_cast<bool>(out.flush());
    }
    if (ok) std::filesystem::rename(temp, path, ec);
    if (!ok || ec) {
        trace.Emit("ads", {{"sim", "consentStoreError"},
                           {"path", path},
                           {"error", ok ? ec.message() : std::string("cannot write the file")}});
    }
}

// ---- app state ----

void SimAdNetwork::Core::SetAppState(AppState state) {
    if (state == appState) return;
    appState = state;
    trace.Emit("ads", {{"sim", "appState"}, {"state", AppStateName(state)}});
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    for (const auto& weak : sessions) {
        auto session = weak.lock();
        if (!session) continue;
        for (const auto& [handlerId, handler] : session->appStateHandlers) {
            Post(session, 0, [handlerId, state](Core& c, Session* s) {
                if (!s) return c.Dropped("appStateChanged", "app", handlerId);
                auto it = std::find_if(s->appStateHandlers.begin(), s->appStateHandlers.end(),
                                       [&](const auto& entry) { return entry.first == handlerId; });
                // Removed since the change: the handler's owner no longer wants to hear of it.
                if (it == s->appStateHandlers.end()) return c.Dropped("appStateChanged", "app", handlerId);
                c.trace.Emit("ads", {{"callback", "appStateChanged"},
                                     {"state", AppStateName(state)},
                                     {"handler", handlerId}});
                AppStateHandler handler = it->second;
                if (handler) handler(state);
            });
        }
    }
}

// ---- connection ----

namespace {

class SimConsent final : public ConsentModule {
public:
    explicit SimConsent(std::shared_ptr<Session> session) : m_session(std::move(session)) {}

    void RequestInfoUpdate(const ConsentRequestParameters& parameters, FormCallback callback) override {
        auto& core = *m_session->core;
        const ConsentSimSettings& cs = core.settings.consent;
        bool required = cs.formRequired;
        const auto geography =
            parameters.debugSettings ? parameters.debugSettings->geography : DebugGeography::Disabled;
        if (geography == DebugGeography::Eea) required = true;
        if (geography == DebugGeography::NotEea) required = false;
        if (parameters.tagForUnderAgeOfConsent) required = false;
        core.trace.Emit("ads", {{"call", "consent.requestInfoUpdate"},
                                {"underAge", parameters.tagForUnderAgeOfConsent},
                                {"debugGeography", geography == DebugGeography::Eea      ? "EEA"
                                                   : geography == DebugGeography::NotEea ? "NotEEA"
                                                                                         : "Disabled"}});
        core.Post(m_session, cs.updateLatency,
                  [required, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      std::optional<FormError> error;
                      if (c.settings.consent.outcome == ConsentOutcome::UpdateError) {
                          error = c.settings.consent.updateError;
                      } else if (!required) {
                          c.consent.status = ConsentStatus::NotRequired;
                          c.consent.privacy = PrivacyOptionsRequirementStatus::NotRequired;
                          c.SaveConsent();
                      } else {
                          // A decision stored by an earlier run stands; without one the form is needed.
                          c.consent.status = c.consent.decision == Decision::None ? ConsentStatus::Required
                                                                                  : ConsentStatus::Obtained;
                          c.consent.privacy = PrivacyOptionsRequirementStatus::Required;
                          c.SaveConsent();
                      }
                      Deliver(c, s, "consent.infoUpdated", callback, error);
                  });
    }

    void LoadAndShowFormIfRequired(FormCallback callback) override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.loadAndShowFormIfRequired"},
                                {"status", ConsentStatusName(core.consent.status)}});
        if (core.formShowing) return Refuse(core, "consent.formDismissed", std::move(callback));
        if (core.consent.status != ConsentStatus::Required) {
            core.Post(m_session, 0, [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                Deliver(c, s, "consent.formDismissed", callback, std::nullopt);
            });
            return;
        }
        ShowForm(core, "consent.formDismissed", std::move(callback));
    }

    void ShowPrivacyOptionsForm(FormCallback callback) override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.showPrivacyOptionsForm"}});
        if (core.formShowing) return Refuse(core, "consent.privacyFormDismissed", std::move(callback));
        if (core.consent.privacy != PrivacyOptionsRequirementStatus::Required) {
            core.Post(m_session, 0, [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                Deliver(c, s, "consent.privacyFormDismissed", callback,
                        FormError{kFormErrorInvalidOperation, "Privacy options form is not required."});
            });
            return;
        }
        ShowForm(core, "consent.privacyFormDismissed", std::move(callback));
    }

    void Reset() override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.reset"}});
        core.consent = {};
        core.SaveConsent();
    }

    bool CanRequestAds() const override {
        auto& core = *m_session->core;
        const bool can = core.CanRequestAds();
        core.trace.Emit("ads", {{"call", "consent.canRequestAds"}, {"result", can}});
        return can;
    }

    ConsentStatus Status() const override {
        auto& core = *m_session->core;
        core.trace.Emit("ads",
                        {{"call", "consent.status"}, {"result", ConsentStatusName(core.consent.status)}});
        return core.consent.status;
    }

    PrivacyOptionsRequirementStatus PrivacyOptionsRequirement() const override {
        auto& core = *m_session->core;
        core.trace.Emit("ads", {{"call", "consent.privacyOptionsRequirement"},
                                {"result", PrivacyOptionsRequirementName(core.consent.privacy)}});
        return core.consent.privacy;
    }

private:
    static void Deliver(SimAdNetwork::Core& c, Session* s, std::string_view name,
                        const FormCallback& callback, const std::optional<FormError>& error) {
        if (!s) return c.Dropped(name, "consent", 0);
        if (error) {
            c.trace.Emit("ads", {{"callback", name}, {"code", error->code}, {"message", error->message}});
        } else {
            c.trace.Emit("ads", {{"callback", name}, {"error", nullptr}});
        }
        if (callback) callback(error);
    }

    void Refuse(SimAdNetwork::Core& core, std::string_view name, FormCallback callback) {
        core.Post(m_session, 0, [name, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
            Deliver(c, s, name, callback,
                    FormError{kFormErrorInvalidOperation, "A consent form is already showing."});
        });
    }

    // The user decides after formSeconds; the decision applies even if the caller is gone by then.
    void ShowForm(SimAdNetwork::Core& core, std::string_view name, FormCallback callback) {
        core.formShowing = true;
        core.trace.Emit("ads", {{"sim", "consentFormShown"}});
        core.Post(m_session, core.settings.consent.formSeconds,
                  [name, callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      c.formShowing = false;
                      std::optional<FormError> error;
                      switch (c.settings.consent.outcome) {
                      case ConsentOutcome::ConsentGiven:
                      case ConsentOutcome::Refused:
                          c.consent.decision = c.settings.consent.outcome == ConsentOutcome::ConsentGiven
                                                   ? Decision::Given
                                                   : Decision::Refused;
                          c.consent.status = ConsentStatus::Obtained;
                          c.SaveConsent();
                          break;
                      case ConsentOutcome::FormError:
                          error = c.settings.consent.formError;
                          break;
                      case ConsentOutcome::UpdateError:
                          break; // dismissed without a change
                      }
                      c.trace.Emit("ads", {{"sim", "consentFormHidden"},
                                           {"decision", DecisionName(c.consent.decision)},
                                           {"status", ConsentStatusName(c.consent.status)}});
                      Deliver(c, s, name, callback, error);
                  });
    }

    std::shared_ptr<Session> m_session;
};

class SimAdSdk final : public AdSdk {
public:
    explicit SimAdSdk(std::shared_ptr<Session> session)
        : m_session(std::move(session)), m_consent(m_session) {}

    ~SimAdSdk() override { Net().trace.Emit("ads", {{"call", "disconnect"}, {"connection", m_session->id}}); }

    void SetAppPauseOnFullScreenAd(bool on) override {
        Net().trace.Emit("ads", {{"call", "setAppPauseOnFullScreenAd"}, {"on", on}});
    }

    // Callbacks always come through the main-thread queue here; the option is recorded only.
    void SetRaiseAdEventsOnMainThread(bool on) override {
        Net().trace.Emit("ads", {{"call", "setRaiseAdEventsOnMainThread"}, {"on", on}});
    }

    void Initialize(InitializationCallback callback) override {
        auto& core = Net();
        core.trace.Emit("ads", {{"call", "initialize"}});
        core.Post(m_session, core.settings.init.latency,
                  [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      if (!s) return c.Dropped("initialized", "sdk", 0);
                      std::optional<InitializationStatus> status;
                      if (c.settings.init.succeeds) status = InitializationStatus{c.settings.init.adapters};
                      c.trace.Emit("ads", {{"callback", "initialized"}, {"status", status.has_value()}});
                      if (callback) callback(status);
                  });
    }

    int AddAppStateHandler(AppStateHandler handler) override {
        const int id = m_session->nextHandler++;
        m_session->appStateHandlers.emplace_back(id, std::move(handler));
        Net().trace.Emit("ads", {{"call", "addAppStateHandler"}, {"handler", id}});
        return id;
    }

    void RemoveAppStateHandler(int id) override {
        Net().trace.Emit("ads", {{"call", "removeAppStateHandler"}, {"handler", id}});
        std::erase_if(m_session->appStateHandlers, [id](const auto& entry) { return entry.first == id; });
    }

    std::shared_ptr<BannerView> CreateBanner(std::string_view unitId, AdSize size,
                                             AdPosition position) override {
        auto& core = Net();
        const long long id = core.nextId++;
        core.trace.Emit("ads", {{"call", "createBanner"},
                                {"unit", unitId},
                                {"id", id},
                                {"width", size.width},
                                {"height", size.height},
                                {"position", AdPositionName(position)}});
        auto view = std::make_shared<SimBanner>(m_session, id, std::string(unitId), size, position);
        std::erase_if(core.banners, [](const auto& w) { return w.expired(); });
        core.banners.push_back(view);
        return view;
    }

    AdSize AnchoredAdaptiveSize(int width) const override {
        auto& core = Net();
        const SimScreen& screen = core.settings.screen;
        AdSize size;
        size.type = AdSize::Type::AnchoredAdaptive;
        size.width = width <= 0 ? screen.width : std::min(width, screen.width);
        // 15 % of the screen height, kept between the standard and the leaderboard heights.
        size.height = std::clamp(static_cast<int>(std::lround(screen.height * 0.15)), 50, 90);
        core.trace.Emit("ads", {{"call", "anchoredAdaptiveSize"},
                                {"width", width},
                                {"resultWidth", size.width},
                                {"resultHeight", size.height}});
        return size;
    }

    void LoadInterstitial(std::string_view unitId, const AdRequest&,
                          LoadCallback<InterstitialAd> cb) override {
        Load<InterstitialAd, SimInterstitial>(AdKind::Interstitial, unitId, std::move(cb));
    }
    void LoadRewarded(std::string_view unitId, const AdRequest&, LoadCallback<RewardedAd> cb) override {
        Load<RewardedAd, SimRewarded>(AdKind::Rewarded, unitId, std::move(cb));
    }
    void LoadRewardedInterstitial(std::string_view unitId, const AdRequest&,
                                  LoadCallback<RewardedInterstitialAd> cb) override {
        Load<RewardedInterstitialAd, SimRewardedInterstitial>(AdKind::RewardedInterstitial, unitId,
                                                              std::move(cb));
    }
    void LoadAppOpen(std::string_view unitId, const AdRequest&, LoadCallback<AppOpenAd> cb) override {
        Load<AppOpenAd, SimAppOpen>(AdKind::AppOpen, unitId, std::move(cb));
    }

    ConsentModule& Consent() override { return m_consent; }

private:
    SimAdNetwork::Core& Net() const { return *m_session->core; }

    template <class Ad, class Impl>
    void Load(AdKind kind, std::string_view unitId, LoadCallback<Ad> callback) {
        auto& core = Net();
        const long long id = core.nextId++;
        core.trace.Emit("ads", {{"call", "load"}, {"ad", AdKindName(kind)}, {"unit", unitId}, {"id", id}});
        auto error = core.DrawLoad(kind, unitId);
        core.Post(m_session, core.settings.Kind(kind).latency,
                  [kind, id, unit = std::string(unitId), error = std::move(error),
                   callback = std::move(callback),
                   weakSession = std::weak_ptr<Session>(m_session)](SimAdNetwork::Core& c, Session* s) {
                      const char* name = error ? "loadFailed" : "loaded";
                      if (!s) return c.Dropped(name, AdKindName(kind), id);
                      if (error) {
                          c.trace.Emit("ads", {{"callback", name},
                                               {"ad", AdKindName(kind)},
                                               {"id", id},
                                               {"code", error->code},
                                               {"message", error->message}});
                          if (callback) callback(nullptr, error);
                          return;
                      }
                      c.trace.Emit("ads", {{"callback", name}, {"ad", AdKindName(kind)}, {"id", id}});
                      // The ad's handle to its connection is weak: the owner keeps the connection alive.
                      auto ad = std::make_shared<Impl>(weakSession, kind, id, unit, c.clock.Now());
                      if (callback) callback(std::move(ad), std::nullopt);
                  });
    }

    std::shared_ptr<Session> m_session;
    SimConsent m_consent;
};

} // namespace

// ---- the network ----

SimAdNetwork::SimAdNetwork(const AdSimSettings& settings, MainThreadQueue& queue, Trace& trace,
                           const WallClock& clock)
    : m_core(std::make_shared<Core>(settings, queue, trace, clock)) {}

SimAdNetwork::~SimAdNetwork() = default;

std::unique_ptr<AdSdk> SimAdNetwork::Connect() {
    auto session = std::make_shared<Session>();
    session->core = m_core;
    session->id = m_core->nextSession++;
    std::erase_if(m_core->sessions, [](const auto& w) { return w.expired(); });
    m_core->sessions.push_back(session);
    m_core->trace.Emit("ads", {{"call", "connect"}, {"connection", session->id}});
    return std::make_unique<SimAdSdk>(std::move(session));
}

bool SimAdNetwork::CloseShownAd() {
    auto shown = m_core->shown.lock();
    m_core->trace.Emit("ads", {{"sim", "closeShownAd"}, {"shown", shown != nullptr}});
    if (!shown) return false;
    shown->Close(*m_core, false);
    return true;
}

void SimAdNetwork::SendToBackground() {
    m_core->SetAppState(AppState::Background);
}
void SimAdNetwork::BringToForeground() {
    m_core->SetAppState(AppState::Foreground);
}
AppState SimAdNetwork::CurrentAppState() const {
    return m_core->appState;
}
bool SimAdNetwork::FullScreenAdShowing() const {
    return !m_core->shown.expired();
}
AdSimSettings& SimAdNetwork::Settings() {
    return m_core->settings;
}
bool SimAdNetwork::ConsentFormShowing() const {
    return m_core->formShowing;
}

std::vector<SimAdNetwork::BannerInfo> SimAdNetwork::VisibleBanners() const {
    std::vector<BannerInfo> out;
    for (const auto& weak : m_core->banners) {
        if (auto view = weak.lock(); view && view->Visible()) out.push_back(view->Info());
    }
    return out;
}

} // namespace engine
