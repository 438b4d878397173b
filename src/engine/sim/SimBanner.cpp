/*
 * Simulates banner ads whose place on screen follows from four conditions: loaded, not hidden, not
 * destroyed, and no full-screen ad up. LoadAd plans a result and posts it; a success updates
 * visibility, starts the refresh cycle and then tells the game. The caller owns the views, while
 * the core keeps weak pointers to them in creation order. Visibility is cached, so
 * UpdateSimBanners has to run after the full-screen ad on the core changes.
 */
#include "engine/sim/SimAdCore.h"

namespace engine {

// ---- banners ----

class SimBanner final : public BannerView, public std::enable_shared_from_this<SimBanner> {
public:
    // The info is built from the members, since the unit id parameter has been moved from; m_info
    // therefore has to be declared after them.
    SimBanner(std::weak_ptr<Session> session, long long id, std::string unitId, AdSize size,
              AdPosition position)
        : m_session(std::move(session)), m_id(id), m_unitId(std::move(unitId)), m_size(size),
          m_position(position), m_info{m_id, m_unitId, m_size, m_position} {}

    void SetEventHandlers(BannerEvents events) override {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", "setEventHandlers"}, {"ad", "banner"}, {"id", m_id}});
        // Handlers set after Destroy are ignored, so the ones it cleared stay cleared.
        if (!m_destroyed) m_events = std::move(events);
    }

    void LoadAd(const AdRequest&) override {
        auto s = m_session.lock();
        if (!s) return;
        auto& core = *s->core;
        core.trace.Emit("ads", {{"call", "load"}, {"ad", "banner"}, {"unit", m_unitId}, {"id", m_id}});
        // The call is traced, but no result follows for a destroyed banner.
        if (m_destroyed) return;
        // A banner has no "neither ad nor error" result: it either loads or fails.
        auto plan = core.PlanLoad(AdKind::Banner, m_unitId);
        // The view is captured weakly, so a load in flight does not keep a released banner alive;
        // its result is traced as dropped.
        core.Post(s, plan.delay,
                  [view = weak_from_this(), id = m_id, error = std::move(plan.error)](SimAdNetwork::Core& c,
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
                          // Copied because the handler may replace or clear m_events while it
                          // runs. A failure leaves m_loaded alone, so a banner loaded earlier
                          // stays on screen.
                          auto handler = self->m_events.onLoadFailed;
                          if (handler) handler(*error);
                          return;
                      }
                      // Both flags must be set before UpdateVisibility, which reads them to show
                      // the banner and count its impression. The game's handler comes last, so it
                      // may hide or destroy the banner without the steps here undoing that.
                      self->m_loaded = true;
                      self->m_fresh = true;
                      c.trace.Emit("ads", {{"callback", name}, {"ad", "banner"}, {"id", id}});
                      self->UpdateVisibility(c);
                      self->ScheduleRefresh(c, sn);
                      auto handler = self->m_events.onLoaded;
                      if (handler) handler();
                  });
    }

    void Show() override { SetHidden("show", false); }
    void Hide() override { SetHidden("hide", true); }

    // The flag is set before visibility is updated, which takes the banner off screen. The view
    // object itself lives on until its owner releases it.
    void Destroy() override {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", "destroy"}, {"ad", "banner"}, {"id", m_id}});
        m_destroyed = true;
        m_events = {};
        UpdateVisibility(*s->core);
    }

    bool Visible() const { return m_visible; }

    void UpdateVisibility(SimAdNetwork::Core& core) {
        // A full-screen ad covers every banner while it is up.
        const bool visible = m_loaded && !m_hidden && !m_destroyed && core.shown.expired();
        // Repeated calls with nothing changed emit nothing, so the trace holds one event per
        // change.
        if (visible == m_visible) return;
        m_visible = visible;
        core.trace.Emit("ads", {{"sim", "bannerVisible"},
                                {"id", m_id},
                                {"visible", visible},
                                {"position", AdPositionName(m_position)},
                                {"width", m_size.width},
                                {"height", m_size.height}});
        // An ad is paid for once, when it is first seen.
        if (visible && m_fresh) {
            m_fresh = false;
            core.Impression(AdKind::Banner, m_id);
        }
    }
    // Kept whole, so a window that draws the banners every frame copies nothing.
    const SimAdNetwork::BannerInfo& Info() const { return m_info; }

private:
    // Before a load this just records the wish. A banner starts out not hidden, so it appears once
    // loaded even without Show.
    void SetHidden(std::string_view call, bool hidden) {
        auto s = m_session.lock();
        if (!s) return;
        s->core->trace.Emit("ads", {{"call", call}, {"ad", "banner"}, {"id", m_id}});
        if (m_destroyed) return;
        m_hidden = hidden;
        UpdateVisibility(*s->core);
    }

    // A loaded banner fetches a new ad every refreshSeconds; one that is not on screen waits for the next.
    void ScheduleRefresh(SimAdNetwork::Core& core, Session* session) {
        const auto& refresh = core.settings.Kind(AdKind::Banner).refreshSeconds;
        // With m_refreshing set, a second load does not start a parallel cycle. No interval in the
        // settings means no refresh.
        if (!refresh || !session || m_refreshing) return;
        m_refreshing = true;
        core.Post(m_session.lock(), *refresh, [view = weak_from_this()](SimAdNetwork::Core& c, Session* s) {
            auto self = view.lock();
            if (!self || !s || self->m_destroyed) return;
            // Cleared before scheduling again, as the guard above would otherwise end the cycle
            // after one round. With an interval of 30 seconds, a banner hidden at 30 and visible
            // at 60 counts a refresh impression at 60 alone.
            self->m_refreshing = false;
            if (self->m_visible) {
                c.trace.Emit("ads", {{"sim", "bannerRefresh"}, {"id", self->m_id}});
                c.Impression(AdKind::Banner, self->m_id);
            }
            self->ScheduleRefresh(c, s);
        });
    }

    std::weak_ptr<Session> m_session;
    long long m_id;
    std::string m_unitId;
    AdSize m_size;
    AdPosition m_position;
    SimAdNetwork::BannerInfo m_info;
    bool m_loaded = false;
    bool m_hidden = false;
    bool m_destroyed = false;
    bool m_visible = false;
    bool m_fresh = false;      // loaded and not yet seen
    bool m_refreshing = false; // a refresh is scheduled
    BannerEvents m_events;
};

std::shared_ptr<BannerView> MakeSimBanner(const std::shared_ptr<Session>& session, long long id,
                                          std::string unitId, AdSize size, AdPosition position) {
    auto view = std::make_shared<SimBanner>(session, id, std::move(unitId), size, position);
    auto& banners = session->core->banners;
    // Released banners are swept out here; appending afterwards keeps the rest in creation order.
    std::erase_if(banners, [](const auto& w) { return w.expired(); });
    banners.push_back(view);
    return view;
}

void UpdateSimBanners(SimAdNetwork::Core& core) {
    for (const auto& weak : core.banners) {
        if (auto view = weak.lock()) view->UpdateVisibility(core);
    }
}

void VisitVisibleSimBanners(const SimAdNetwork::Core& core, SimAdNetwork::BannerVisitor visit,
                            void* context) {
    for (const auto& weak : core.banners) {
        // The locked pointer keeps the view alive during the call, so the visitor must copy
        // whatever it wants to keep.
        if (auto view = weak.lock(); view && view->Visible()) visit(context, view->Info());
    }
}

} // namespace engine
