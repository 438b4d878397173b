/*
 * Simulates full-screen ads from load to close. An ad starts Ready, becomes Showing when a show
 * passes its checks, and ends as Used or Destroyed. While it is up, core.shown points at it, which
 * blocks a second one. Show queues the app's events, and the ad comes down through a timer, a
 * scripted close or Destroy; the first two go through Close, which settles the reward and its
 * order relative to the closed event. Thin classes at the end bind this shared logic to each
 * public ad interface.
 */
#include "engine/sim/SimAdCore.h"

#include <cmath>

namespace engine {

namespace {
// Used by Expired for app-open ads in place of the per-kind expiry setting. An ad loaded at 12:00
// can still be shown at exactly 16:00, because the test is a strict >.
constexpr auto kAppOpenLifetime = std::chrono::hours(4);
} // namespace

// ---- full-screen ads ----

/// State shared by the four full-screen kinds.
class SimAd : public std::enable_shared_from_this<SimAd> {
public:
    // No path leads back to Ready, so an ad can be shown once at most. Used ads still deliver
    // their queued events; Destroyed ones do not.
    enum class State : std::uint8_t { Ready, Showing, Used, Destroyed };

    // The session is held weakly, so an ad the app keeps does not hold the connection open. Once
    // the session is gone, the Do... methods return without effect, and DoCanShow answers false.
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
        // Replaces the whole set of handlers. On a destroyed ad the call is traced but the
        // handlers are not kept, so Destroy's release of them stays final.
        if (m_state != State::Destroyed) m_events = std::move(events);
    }

    // Looks at state and age alone. DoShow also refuses when the app is in the background or
    // another ad is up, so true here does not guarantee a show.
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
        // Taking down a visible ad frees the slot and refreshes pause and banners, as Close does,
        // but queues no closed event and pays no reward. The pending close timer finds a state
        // other than Showing and does nothing.
        if (m_state == State::Showing) {
            core.shown.reset();
            core.trace.Emit("ads", {{"sim", "fullScreenHidden"}, {"ad", KindName()}, {"id", m_id}});
            core.UpdatePause();
            UpdateSimBanners(core);
        }
        m_state = State::Destroyed;
        m_events = {};
        // Drops a reward whose show had not finished. If Close has already run, the callback was
        // moved out of here and is still delivered.
        m_reward = nullptr;
    }

    void DoShow(RewardCallback onReward);
    /// `direct`: already inside a queue task, so the events run now instead of at the next drain.
    /// `early`: the user closed before the reward was earned.
    void Close(SimAdNetwork::Core& core, bool direct, bool early = false);

private:
    bool Expired(const SimAdNetwork::Core& core) const {
        if (m_kind == AdKind::AppOpen) return core.clock.Now() > m_loadedAt + kAppOpenLifetime;
        const auto& expiry = core.settings.Kind(m_kind).expirySeconds;
        // Without an expiry setting the ad does not age. Rounding to milliseconds keeps fractions
        // of a second: 2.5 becomes 2500 ms.
        return expiry &&
               core.clock.Now() > m_loadedAt + std::chrono::milliseconds(std::llround(*expiry * 1000));
    }
    bool Rewarded() const { return m_kind == AdKind::Rewarded || m_kind == AdKind::RewardedInterstitial; }

    // Delivers one event of this ad if the ad and its connection still live.
    template <class Call>
    static void RunEvent(const std::weak_ptr<SimAd>& ad, SimAdNetwork::Core& c, Session* s,
                         std::string_view name, std::string_view kind, long long id, Call& call) {
        // This strong reference keeps the ad alive while its handler runs, even if the handler
        // releases the app's last pointer to it.
        auto self = ad.lock();
        if (!s || !self || self->m_state == State::Destroyed) return c.Dropped(name, kind, id);
        c.trace.Emit("ads", {{"callback", name}, {"ad", kind}, {"id", id}});
        // A copy: the handler may destroy the ad, which clears its handlers.
        FullScreenEvents events = self->m_events;
        call(events);
    }

    // Queues one event. The task holds the ad weakly and carries its own copy of kind and id, so a
    // drop can still be traced by name after the ad is gone. `name` is a view, so pass a literal.
    template <class Call>
    void PostEvent(SimAdNetwork::Core& core, const std::shared_ptr<Session>& session, double delay,
                   std::string_view name, Call call) {
        core.Post(session, delay,
                  [ad = weak_from_this(), name, kind = KindName(), id = m_id,
                   call = std::move(call)](SimAdNetwork::Core& c, Session* s) mutable {
                      RunEvent(ad, c, s, name, kind, id, call);
                  });
    }

    // Takes plain values and no ad, so a destroyed or freed ad does not stop the reward; only a
    // lost session does.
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

    // Traces the refusal now and tells the handler from the queue. The state is not touched, so an
    // ad refused because the app was in the background stays Ready and can be shown later.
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
    // Held from DoShow until Close moves it out or DoDestroy clears it.
    RewardCallback m_reward;
    // Numbers the show, so that the timer set in DoShow closes the show it was started for and no
    // other.
    std::uint64_t m_showToken = 0;
    // Drawn when the show starts and applied in Close.
    bool m_forfeit = false;
};

// Refusals are tested in a fixed order and the first match wins: an ad that is both used and too
// old reports that it was already shown. Nothing changes until all tests have passed.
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
    // The slot is a weak pointer, so it also frees itself when a showing ad is released without
    // Destroy.
    if (!core.shown.expired()) {
        return FailShow(core, session, {kAdErrorInternal, "Another full-screen ad is already showing."});
    }

    m_state = State::Showing;
    m_reward = std::move(onReward);
    // Whether this user closes before the reward; drawn only where forfeits are set.
    const double forfeitRate = core.settings.Kind(m_kind).forfeitRate;
    // The test is a strict <: with a rate of 0.25, a draw of 0.10 forfeits and a draw of 0.25 does
    // not. For kinds without a reward the && stops before a random number is taken.
    m_forfeit = Rewarded() && forfeitRate > 0 && core.Uniform() < forfeitRate;
    // Needs the ad to be owned by a shared_ptr, as the MakeSimAd functions ensure; otherwise this
    // would be empty and the slot would look free.
    core.shown = weak_from_this();
    const std::uint64_t token = ++m_showToken;
    const FullScreenSimSettings& fs = core.settings.fullScreen;
    core.trace.Emit("ads",
                    {{"sim", "fullScreenShown"}, {"ad", KindName()}, {"id", m_id}, {"unit", m_unitId}});
    core.Impression(m_kind, m_id);
    core.UpdatePause();
    UpdateSimBanners(core);

    // The events are queued, not called, so no handler runs inside Show. Each one checks the ad
    // again on delivery: if the opened handler destroys it, the rest are dropped.
    PostEvent(core, session, 0, "opened", [](FullScreenEvents& e) {
        if (e.onOpened) e.onOpened();
    });
    PostEvent(core, session, 0, "impressionRecorded", [](FullScreenEvents& e) {
        if (e.onImpressionRecorded) e.onImpressionRecorded();
    });
    if (fs.paidEvent != PaidEventMode::Off) {
        // Stays empty unless the mode is WithValue, so the handler can be told of a paid event
        // without an amount.
        std::optional<AdValue> value;
        if (fs.paidEvent == PaidEventMode::WithValue) {
            value = fs.paidValue;
            // The kind's own amount wins over the common one: with 5000 in paidValue and 12000 for
            // the kind, 12000 is reported; without a kind value it is 5000. The other fields come
            // from paidValue.
            value->valueMicros = core.settings.Kind(m_kind).valueMicros.value_or(fs.paidValue.valueMicros);
        }
        PostEvent(core, session, 0, "paid", [value = std::move(value)](FullScreenEvents& e) {
            if (e.onPaid) e.onPaid(value);
        });
    }
    if (fs.clickRate > 0 && core.Uniform() < fs.clickRate) {
        PostEvent(core, session, 0, "clicked", [](FullScreenEvents& e) {
            if (e.onClicked) e.onClicked();
        });
    }
    // Without displaySeconds no timer is set, and the ad stays up until something else closes,
    // destroys or releases it.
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

// Expects an ad that is showing; the timer checks this, and CloseShownFullScreenAd finds the ad
// through the slot. The state, slot, pause and banners are settled first, so handlers already see
// the ad as gone.
void SimAd::Close(SimAdNetwork::Core& core, bool direct, bool early) {
    auto session = m_session.lock();
    m_state = State::Used;
    core.shown.reset();
    core.trace.Emit("ads", {{"sim", "fullScreenHidden"}, {"ad", KindName()}, {"id", m_id}});
    core.UpdatePause();
    UpdateSimBanners(core);
    RewardCallback reward = std::move(m_reward);
    m_reward = nullptr;
    // Without a session there is nobody to tell. The visible state has been cleaned up above, and
    // the reward callback is released unused.
    if (!session) return;

    const FullScreenSimSettings& fs = core.settings.fullScreen;
    const AdKindSimSettings& kind = core.settings.Kind(m_kind);
    // With earnReward off, both flags are false and nothing about a reward is traced. With it on,
    // a rewarded ad closed early gives forfeited true and earned false, so the closed event is
    // delivered alone.
    const bool forfeited = Rewarded() && fs.earnReward && (early || m_forfeit);
    const bool earned = Rewarded() && fs.earnReward && !forfeited;
    if (forfeited) core.trace.Emit("ads", {{"sim", "rewardForfeited"}, {"ad", KindName()}, {"id", m_id}});
    if (earned) core.trace.Emit("ads", {{"sim", "rewardEarned"}, {"ad", KindName()}, {"id", m_id}});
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
    const bool rewardFirst = kind.rewardOrder.value_or(fs.rewardOrder) == RewardOrder::RewardThenClose;
    if (direct) {
        // A handler may destroy this ad or its connection, so each step looks the connection up again.
        std::weak_ptr<Session> weakSession = session;
        // Letting go of the strong reference allows a handler to really end the connection; the
        // next step then gets null and is traced as dropped.
        session.reset();
        auto run = [&](auto& step) { step(core, weakSession.lock().get()); };
        // If the closed handler destroys the ad, a reward set to follow it still arrives, because
        // that step does not look at the ad. The steps carry their own copies, so nothing below
        // reads the members again.
        if (earned && rewardFirst) run(rewardStep);
        run(closedStep);
        if (earned && !rewardFirst) run(rewardStep);
        return;
    }
    // The caller is outside a queue task, so the same steps wait for the next drain. An ad
    // destroyed before then loses its closed event but not an earned reward.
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

// Joins a public ad interface to the shared logic and forwards the calls that are alike for all
// kinds. Show is left to the final classes because its signature differs.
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
    // No reward callback is passed. Whether a reward is due at all is decided by the ad's kind, in
    // Rewarded().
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

// `kind` must match the interface asked for: settings, expiry, trace names and rewards all follow
// `kind`, and nothing here compares the two. The same holds for the specialisations below.
template <>
std::shared_ptr<InterstitialAd> MakeSimAd<InterstitialAd>(std::weak_ptr<Session> session, AdKind kind,
                                                          long long id, std::string unitId, LocalTime at) {
    return std::make_shared<SimInterstitial>(std::move(session), kind, id, std::move(unitId), at);
}
template <>
std::shared_ptr<RewardedAd> MakeSimAd<RewardedAd>(std::weak_ptr<Session> session, AdKind kind, long long id,
                                                  std::string unitId, LocalTime at) {
    return std::make_shared<SimRewarded>(std::move(session), kind, id, std::move(unitId), at);
}
template <>
std::shared_ptr<RewardedInterstitialAd> MakeSimAd<RewardedInterstitialAd>(std::weak_ptr<Session> session,
                                                                          AdKind kind, long long id,
                                                                          std::string unitId, LocalTime at) {
    return std::make_shared<SimRewardedInterstitial>(std::move(session), kind, id, std::move(unitId), at);
}
template <>
std::shared_ptr<AppOpenAd> MakeSimAd<AppOpenAd>(std::weak_ptr<Session> session, AdKind kind, long long id,
                                                std::string unitId, LocalTime at) {
    return std::make_shared<SimAppOpen>(std::move(session), kind, id, std::move(unitId), at);
}

// Lets a script close whatever ad is up, as the user would. Returns false when there is none.
// `early` costs a rewarded ad its reward and makes no difference to the other kinds.
bool CloseShownFullScreenAd(SimAdNetwork::Core& core, bool early) {
    auto shown = core.shown.lock();
    if (early) {
        core.trace.Emit("ads", {{"sim", "closeShownAd"}, {"shown", shown != nullptr}, {"early", true}});
    } else {
        core.trace.Emit("ads", {{"sim", "closeShownAd"}, {"shown", shown != nullptr}});
    }
    if (!shown) return false;
    // `shown` keeps the ad alive through Close, which clears the slot. Passing false for `direct`
    // queues the events instead of running handlers inside this call.
    shown->Close(core, false, early);
    return true;
}

} // namespace engine
