/*
 * Implements the connection side of a simulated ad network. A shared Core holds the settings, ids,
 * app state and weak references to the open sessions; Connect makes a session and wraps it in an
 * SDK object that owns it. A request writes its trace event at once and posts its result to the
 * main-thread queue together with the session. When such a result arrives with a null session, it
 * is traced as dropped and the game's callback is not run. Pause state is recomputed by
 * UpdatePause after the app state or the pause option changes.
 */
#include "engine/sim/SimAdCore.h"

#include <cmath>

namespace engine {

// ---- app state ----

void SimAdNetwork::Core::SetAppState(AppState state) {
    // Setting the state already held does nothing, so two moves to the background in a row notify
    // the handlers once.
    if (state == appState) return;
    appState = state;
    trace.Emit("ads", {{"sim", "appState"}, {"state", AppStateName(state)}});
    // Pause is settled here, before the handlers run, since they are merely queued below.
    UpdatePause();
    // The list holds weak pointers, so closed connections leave dead entries behind until a sweep
    // such as this one.
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    for (const auto& weak : sessions) {
        auto session = weak.lock();
        if (!session) continue;
        for (const auto& [handlerId, handler] : session->appStateHandlers) {
            // Copied by an init-capture: clang before 16 cannot capture a structured binding.
            Post(session, 0, [handlerId = handlerId, state](Core& c, Session* s) {
                if (!s) return c.Dropped("appStateChanged", "app", handlerId);
                auto it = std::find_if(s->appStateHandlers.begin(), s->appStateHandlers.end(),
                                       [&](const auto& entry) { return entry.first == handlerId; });
                // Removed since the change: the handler's owner no longer wants to hear of it.
                if (it == s->appStateHandlers.end()) return c.Dropped("appStateChanged", "app", handlerId);
                c.trace.Emit("ads", {{"callback", "appStateChanged"},
                                     {"state", AppStateName(state)},
                                     {"handler", handlerId}});
                // The copy keeps the function alive while it runs: a handler that removes itself
                // or adds another would otherwise destroy or move the entry it was called from.
                AppStateHandler handler = it->second;
                if (handler) handler(state);
            });
        }
    }
}

// ---- connection ----

namespace {

// One connection to the network. It holds its session strongly, while the core's list and the ads
// made by Load get weak pointers to it.
class SimAdSdk final : public AdSdk {
public:
    // The consent module is built from the member, as the parameter has been moved from by then.
    // This relies on m_session being declared before m_consent.
    explicit SimAdSdk(std::shared_ptr<Session> session)
        : m_session(std::move(session)), m_consent(MakeSimConsent(m_session)) {}

    // The members are still alive while the destructor body runs, so the session id and the core
    // can be used here.
    ~SimAdSdk() override { Net().trace.Emit("ads", {{"call", "disconnect"}, {"connection", m_session->id}}); }

    void SetAppPauseOnFullScreenAd(bool on) override {
        Net().trace.Emit("ads", {{"call", "setAppPauseOnFullScreenAd"}, {"on", on}});
        // The flag lives in the core, so it applies to all connections and outlasts this one.
        // Pause is looked at again at once because an ad may already be on screen.
        Net().pauseOnFullScreen = on;
        Net().UpdatePause();
    }

    // Callbacks always come through the main-thread queue here; the option is recorded only.
    void SetRaiseAdEventsOnMainThread(bool on) override {
        Net().trace.Emit("ads", {{"call", "setRaiseAdEventsOnMainThread"}, {"on", on}});
    }

    void Initialize(InitializationCallback callback) override {
        auto& core = Net();
        core.trace.Emit("ads", {{"call", "initialize"}});
        // The latency is read now, but the outcome and adapters are read on delivery, so a
        // settings change made in between alters the result.
        core.Post(m_session, core.settings.init.latency,
                  [callback = std::move(callback)](SimAdNetwork::Core& c, Session* s) {
                      if (!s) return c.Dropped("initialized", "sdk", 0);
                      // A failed initialization still calls back, with an empty status.
                      std::optional<InitializationStatus> status;
                      if (c.settings.init.succeeds) status = InitializationStatus{c.settings.init.adapters};
                      c.trace.Emit("ads", {{"callback", "initialized"}, {"status", status.has_value()}});
                      if (callback) callback(status);
                  });
    }

    int AddAppStateHandler(AppStateHandler handler) override {
        // Ids count up per connection, so the same number can stand for different handlers on two
        // connections. Removing a handler does not free its id.
        const int id = m_session->nextHandler++;
        m_session->appStateHandlers.emplace_back(id, std::move(handler));
        Net().trace.Emit("ads", {{"call", "addAppStateHandler"}, {"handler", id}});
        return id;
    }

    void RemoveAppStateHandler(int id) override {
        Net().trace.Emit("ads", {{"call", "removeAppStateHandler"}, {"handler", id}});
        // An unknown id erases nothing. Notifications already queued for a removed handler find no
        // entry and are traced as dropped.
        std::erase_if(m_session->appStateHandlers, [id](const auto& entry) { return entry.first == id; });
    }

    std::shared_ptr<BannerView> CreateBanner(std::string_view unitId, AdSize size,
                                             AdPosition position) override {
        auto& core = Net();
        // Banners and full-screen loads of all connections draw from one counter, so an id in the
        // trace points to a single request or banner.
        const long long id = core.nextId++;
        core.trace.Emit("ads", {{"call", "createBanner"},
                                {"unit", unitId},
                                {"id", id},
                                {"width", size.width},
                                {"height", size.height},
                                {"position", AdPositionName(position)}});
        return MakeSimBanner(m_session, id, std::string(unitId), size, position);
    }

    // A width of zero or less means the full screen width, and a larger one is cut to it. On a 400
    // by 800 screen, width 0 gives 400 by 90, because 15 % of 800 is 120 and is capped; at a
    // height of 500 the result is 75, and at 300 the 45 is raised to 50.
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

    // The request's contents are not used by these four loads; the kind and unit id go to the
    // shared Load.
    void LoadInterstitial(std::string_view unitId, const AdRequest&,
                          LoadCallback<InterstitialAd> cb) override {
        Load<InterstitialAd>(AdKind::Interstitial, unitId, std::move(cb));
    }
    void LoadRewarded(std::string_view unitId, const AdRequest&, LoadCallback<RewardedAd> cb) override {
        Load<RewardedAd>(AdKind::Rewarded, unitId, std::move(cb));
    }
    void LoadRewardedInterstitial(std::string_view unitId, const AdRequest&,
                                  LoadCallback<RewardedInterstitialAd> cb) override {
        Load<RewardedInterstitialAd>(AdKind::RewardedInterstitial, unitId, std::move(cb));
    }
    void LoadAppOpen(std::string_view unitId, const AdRequest&, LoadCallback<AppOpenAd> cb) override {
        Load<AppOpenAd>(AdKind::AppOpen, unitId, std::move(cb));
    }

    ConsentModule& Consent() override { return *m_consent; }

private:
    // The session shares ownership of the core, so this reference stays valid even if the
    // SimAdNetwork is destroyed before the connection.
    SimAdNetwork::Core& Net() const { return *m_session->core; }

    template <class Ad> void Load(AdKind kind, std::string_view unitId, LoadCallback<Ad> callback) {
        auto& core = Net();
        const long long id = core.nextId++;
        if (core.LimitedAds()) {
            core.trace.Emit("ads", {{"call", "load"},
                                    {"ad", AdKindName(kind)},
                                    {"unit", unitId},
                                    {"id", id},
                                    {"limited", true}});
        } else {
            core.trace.Emit("ads",
                            {{"call", "load"}, {"ad", AdKindName(kind)}, {"unit", unitId}, {"id", id}});
        }
        // The outcome is settled at request time and carried in the closure; delivery only reports
        // it. The unit id is copied too, as the caller's view may be gone by then.
        auto plan = core.PlanLoad(kind, unitId);
        core.Post(m_session, plan.delay,
                  [kind, id, unit = std::string(unitId), error = std::move(plan.error),
                   noResult = plan.noResult, callback = std::move(callback),
                   weakSession = std::weak_ptr<Session>(m_session)](SimAdNetwork::Core& c, Session* s) {
                      // An error wins over a missing result. The name is chosen before the session
                      // check so that a dropped result is traced under the name it would have had.
                      const char* name = error ? "loadFailed" : noResult ? "loadNoResult" : "loaded";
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
                      if (noResult) {
                          // What the network's SDK may do: neither an ad nor an error.
                          if (callback) callback(nullptr, std::nullopt);
                          return;
                      }
                      // The ad's handle to its connection is weak: the owner keeps the connection alive.
                      auto ad = MakeSimAd<Ad>(weakSession, kind, id, unit, c.clock.Now());
                      // The ad was made just now, so the time it was given is that of delivery,
                      // not of the request.
                      if (callback) callback(std::move(ad), std::nullopt);
                  });
    }

    std::shared_ptr<Session> m_session;
    std::unique_ptr<ConsentModule> m_consent;
};

} // namespace

// ---- the network ----

SimAdNetwork::SimAdNetwork(const AdSimSettings& settings, MainThreadQueue& queue, Trace& trace,
                           const WallClock& clock, std::function<Store*()> consentStore, Log* log)
    : m_core(std::make_shared<Core>(settings, queue, trace, clock, std::move(consentStore), log)) {}

// Open connections keep their own share of the core and can go on after this.
SimAdNetwork::~SimAdNetwork() = default;

std::unique_ptr<AdSdk> SimAdNetwork::Connect() {
    auto session = std::make_shared<Session>();
    session->core = m_core;
    session->id = m_core->nextSession++;
    std::erase_if(m_core->sessions, [](const auto& w) { return w.expired(); });
    // Stored weakly, so the connection ends when its owner lets go of the SDK object.
    m_core->sessions.push_back(session);
    m_core->trace.Emit("ads", {{"call", "connect"}, {"connection", session->id}});
    return std::make_unique<SimAdSdk>(std::move(session));
}

bool SimAdNetwork::CloseShownAd(bool early) {
    return CloseShownFullScreenAd(*m_core, early);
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
// The core refers weakly to the ad on screen, so releasing that ad also turns this false. No event
// marks that moment, hence the public UpdatePause.
bool SimAdNetwork::FullScreenAdShowing() const {
    return !m_core->shown.expired();
}
void SimAdNetwork::OnPauseChanged(std::function<void(bool)> handler) {
    m_core->onPauseChanged = std::move(handler);
}
void SimAdNetwork::UpdatePause() {
    m_core->UpdatePause();
}
AdSimSettings& SimAdNetwork::Settings() {
    return m_core->settings;
}
bool SimAdNetwork::ConsentFormShowing() const {
    return m_core->formShowing;
}

// Returns copies that may be kept; the visiting functions lend references for the length of a
// call.
std::vector<SimAdNetwork::BannerInfo> SimAdNetwork::VisibleBanners() const {
    std::vector<BannerInfo> out;
    ForEachVisibleBanner([&](const BannerInfo& banner) { out.push_back(banner); });
    return out;
}

void SimAdNetwork::VisitVisibleBanners(BannerVisitor visit, void* context) const {
    VisitVisibleSimBanners(*m_core, visit, context);
}

} // namespace engine
