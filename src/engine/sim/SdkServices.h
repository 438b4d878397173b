#pragma once

#include "engine/core/System.h"
#include "engine/device/WallClock.h"
#include "engine/sdk/AdSdk.h"
#include "engine/sdk/AnalyticsSdk.h"
#include "engine/sim/AdSimSettings.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class ScriptRunner;
class SimAdNetwork;
class SimAnalytics;
class World;

/// The phone services of one world: the ad network with its consent module, the analytics service and
/// the local wall clock they run on. This build simulates them (docs/ads-sim.md).
/// Reached as `world.GetSystem<engine::SdkServices>()`; it outlives every component of the world.
class SdkServices final : public System {
public:
    SdkServices(World& world, const AdSimSettings& settings);
    ~SdkServices() override;
    SdkServices(const SdkServices&) = delete;
    SdkServices& operator=(const SdkServices&) = delete;
    void BeginFrame(World& world) override;

    AdNetwork& Ads();
    AnalyticsService& Analytics();
    /// One connection for the events the game's screens send straight to the service.
    AnalyticsSdk& GameAnalytics();
    /// Local date and time: the settings' start plus the world's real time plus any AdvanceClock.
    const WallClock& Clock() const;

    /// The simulations behind the seams, for the runner and tests.
    SimAdNetwork& SimAds() { return *m_ads; }
    SimAnalytics& SimEvents() { return *m_analytics; }
    /// Moves the local wall clock by `by` (negative goes back).
    void AdvanceClock(std::chrono::milliseconds by);
    /// Why the events table could not be opened (it is then kept in memory); empty when it could.
    const std::string& Error() const { return m_error; }

private:
    class WorldClock;

    std::unique_ptr<WorldClock> m_clock;
    std::unique_ptr<SimAdNetwork> m_ads;
    std::unique_ptr<SimAnalytics> m_analytics;
    std::unique_ptr<AnalyticsSdk> m_gameAnalytics;
    std::string m_error;
};

/// Adds the services to `world` and makes their clock the application's local wall clock (install the
/// application service first). An events table that cannot be opened fails the world with the reason.
SdkServices& InstallSdkServices(World& world, const AdSimSettings& settings);

/// Sends an event straight to the analytics service, as the game's screens do; skipped without services.
void LogAnalyticsEvent(World& world, std::string_view name);

/// Script steps that drive the simulated network: close_ad, background, foreground, advance_clock,
/// consent_outcome (docs/scripts.md).
void RegisterAdsScriptVerbs(ScriptRunner& script);

/// "2024-03-01 10:00:00.000", for traces.
std::string FormatLocalTime(LocalTime time);

} // namespace engine
