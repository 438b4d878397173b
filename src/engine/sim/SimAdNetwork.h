#pragma once

#include "engine/sdk/AdSdk.h"
#include "engine/sim/AdSimSettings.h"

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class Log;
class MainThreadQueue;
class Store;
class Trace;
class WallClock;

/// A deterministic stand-in for the ad network and its consent module (docs/ads-sim.md).
/// Main thread only. Latencies are real seconds on the main-thread queue; every call and callback is
/// a trace event of kind "ads". The queue, trace and clock must outlive the network, its connections
/// and every ad it handed out.
class SimAdNetwork final : public AdNetwork {
public:
    /// With a `consentStore` and no `consent.storagePath`, the consent decision is kept in the store it gives
    /// at each read and write (the world's current one); damage found in a kept decision is reported on
    /// `log`.
    SimAdNetwork(const AdSimSettings& settings, MainThreadQueue& queue, Trace& trace, const WallClock& clock,
                 std::function<Store*()> consentStore = {}, Log* log = nullptr);
    ~SimAdNetwork() override;
    SimAdNetwork(const SimAdNetwork&) = delete;
    SimAdNetwork& operator=(const SimAdNetwork&) = delete;

    std::unique_ptr<AdSdk> Connect() override;

    /// Ends the full-screen ad on screen now (reward and closed events follow); false when none is up.
    /// `early`: the user closes before earning the reward, which is forfeited.
    bool CloseShownAd(bool early = false);
    /// Moves the app to the background or foreground; app-state handlers hear of each change.
    void SendToBackground();
    void BringToForeground();
    AppState CurrentAppState() const;

    bool FullScreenAdShowing() const;
    /// Called whenever the app becomes paused or goes on (background, or a full-screen ad with the SDK's
    /// pause option on).
    void OnPauseChanged(std::function<void(bool)> handler);
    /// Looks again whether the app is paused (an ad on screen may have been let go of).
    void UpdatePause();
    /// The settings in use; changes apply to later requests, forms and shows (tests and scripts).
    AdSimSettings& Settings();
    bool ConsentFormShowing() const;

    struct BannerInfo {
        long long id = 0;
        std::string unitId;
        AdSize size;
        AdPosition position = AdPosition::Bottom;
    };
    /// Banners on screen now, in creation order (what a window build draws).
    std::vector<BannerInfo> VisibleBanners() const;
    /// Calls `f(const BannerInfo&)` for each banner on screen, in creation order, copying and allocating
    /// nothing: for what draws them every frame.
    template <class F> void ForEachVisibleBanner(F&& f) const {
        using Fn = std::remove_reference_t<F>;
        VisitVisibleBanners([](void* fn, const BannerInfo& b) { (*static_cast<Fn*>(fn))(b); },
                            const_cast<void*>(static_cast<const void*>(&f)));
    }
    using BannerVisitor = void (*)(void* context, const BannerInfo& banner);
    void VisitVisibleBanners(BannerVisitor visit, void* context) const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace engine
