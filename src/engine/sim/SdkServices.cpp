/*
 * Builds the simulated ad network, analytics service and local clock of one world, and defines the
 * script steps that steer them. InstallSdkServices adds the services to the world and lends their
 * clock to the application; later callers find them again through GetSystem. The script steps do
 * the same through the Services helper, and those that alter conditions write straight into the
 * network's live settings and then emit an "ads" trace event. A step that cannot do its work
 * returns false with the reason in `error`.
 */
#include "engine/sim/SdkServices.h"

#include "engine/core/World.h"
#include "engine/device/App.h"
#include "engine/script/Script.h"
#include "engine/sim/SimAdNetwork.h"
#include "engine/sim/SimAnalytics.h"

#include <cmath>
#include <fmt/format.h>

namespace engine {

// Derives local time from the world's unscaled time, so it moves with the world and not with the
// machine's clock. With a start of 10:00:00, 90.5 s of world time and one hour advanced, Now gives
// 11:01:30.500.
class SdkServices::WorldClock final : public WallClock {
public:
    WorldClock(const World& world, LocalTime start) : m_world(world), m_start(start) {}

    LocalTime Now() const override {
        // Rounds to the nearest millisecond instead of cutting off, so 0.0166667 s becomes 17 ms.
        const auto real = std::chrono::milliseconds(std::llround(m_world.Time().unscaledTime * 1000.0));
        return m_start + real + m_offset;
    }
    // Moves add up: one hour forward and then 30 minutes back leaves an offset of 30 minutes.
    void Advance(std::chrono::milliseconds by) { m_offset += by; }

private:
    const World& m_world;
    LocalTime m_start;
    std::chrono::milliseconds m_offset{0};
};

// The clock is declared before the network because the network is built on a reference to it;
// members are destroyed in reverse, so the clock also goes last. The lambdas here and below
// capture the world by reference and must not outlive it.
SdkServices::SdkServices(World& world, const AdSimSettings& settings)
    : m_clock(std::make_unique<WorldClock>(world, settings.clock.start)),
      m_ads(std::make_unique<SimAdNetwork>(
          settings, world.MainThread(), world.Trace(), *m_clock, [&world] { return &world.Prefs(); },
          &world.Log())) {
    m_analytics = SimAnalytics::Open(settings.analytics, world.MainThread(), world.Trace(), m_error);
    if (!m_analytics) {
        // The run cannot honour the file, but the game must still find a service behind the seam.
        AnalyticsSimSettings inMemory = settings.analytics;
        inMemory.eventsPath.clear();
        // The second attempt gets its own string so that m_error keeps the first reason, which
        // InstallSdkServices reports.
        std::string ignored;
        m_analytics = SimAnalytics::Open(inMemory, world.MainThread(), world.Trace(), ignored);
    }
    // Must follow the fallback above, since it uses whichever service was opened.
    m_gameAnalytics = m_analytics->Connect();
    m_ads->OnPauseChanged([&world](bool paused) { world.SetAppPaused(paused); });
}

// The core's pause rule tests a weak pointer to the shown ad, which can expire without any call
// announcing it, so the state is checked again each frame.
void SdkServices::BeginFrame(World&) {
    m_ads->UpdatePause();
}

// Defined here because the header only forward-declares the simulation classes, and the unique_ptr
// members need the complete types to delete them.
SdkServices::~SdkServices() = default;

AdNetwork& SdkServices::Ads() {
    return *m_ads;
}
AnalyticsService& SdkServices::Analytics() {
    return *m_analytics;
}
AnalyticsSdk& SdkServices::GameAnalytics() {
    return *m_gameAnalytics;
}
const WallClock& SdkServices::Clock() const {
    return *m_clock;
}

void SdkServices::AdvanceClock(std::chrono::milliseconds by) {
    m_clock->Advance(by);
}

SdkServices& InstallSdkServices(World& world, const AdSimSettings& settings) {
    auto& services = world.AddSystem<SdkServices>(world, settings);
    // Failing the world does not stop the installation: the clock is still handed over, and the
    // returned services work with events kept in memory.
    if (!services.Error().empty()) world.Fail(services.Error());
    // One local clock for the whole game; nothing reads it while the world's services are torn down.
    if (auto* app = world.GetSystem<AppService>()) app->SetClock(&services.Clock());
    return services;
}

void LogAnalyticsEvent(World& world, std::string_view name) {
    if (auto* services = world.GetSystem<SdkServices>()) services->GameAnalytics().LogEvent(name);
}

// Splits the time into a whole day and the rest. floor rounds down even before 1970, so the time
// of day never comes out negative.
std::string FormatLocalTime(LocalTime time) {
    using namespace std::chrono;
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       clock.subseconds().count());
}

namespace {

// The shared guard of the steps below: null means `error` is already filled in, and on success
// `error` is left alone.
SdkServices* Services(World& world, std::string& error) {
    auto* services = world.GetSystem<SdkServices>();
    if (!services) error = "this world has no ad network";
    return services;
}

// Both keys may be left out of the script and then count as false.
struct CloseAdFields {
    std::optional<bool> ifShowing;
    std::optional<bool> early;
    template <class V> static void Visit(V& v) {
        v.Field("if_showing", &CloseAdFields::ifShowing);
        v.Field("early", &CloseAdFields::early);
    }
};

bool CloseAd(World& world, const CloseAdFields& step, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    if (services->SimAds().CloseShownAd(step.early.value_or(false))) return true;
    // "if_showing" only turns the absence of an ad into success; an ad that is up has been closed
    // by the call above either way.
    if (step.ifShowing.value_or(false)) return true;
    error = "no full-screen ad is showing";
    return false;
}

struct AdvanceClockFields {
    std::optional<double> hours, minutes, seconds;
    template <class V> static void Visit(V& v) {
        v.Field("hours", &AdvanceClockFields::hours);
        v.Field("minutes", &AdvanceClockFields::minutes);
        v.Field("seconds", &AdvanceClockFields::seconds);
    }
    // The units add up and may be negative: 1 hour and 30 minutes give 3600 + 1800 = 5400 s, and 1
    // hour with -30 minutes gives 1800 s.
    double Total() const {
        return hours.value_or(0) * 3600.0 + minutes.value_or(0) * 60.0 + seconds.value_or(0);
    }
    bool Check(std::string& error) const {
        // A clock moved by more than a thousand years is a typo, and its milliseconds would not fit.
        const double total = Total();
        // At least one unit must be given, though it may be zero. 3.2e10 s is about 1014 years, or
        // 3.2e13 ms, which fits 64 bits easily. A NaN total fails the comparison and is refused
        // too.
        if ((hours || minutes || seconds) && std::fabs(total) <= 3.2e10) return true;
        error = "advance_clock needs \"hours\", \"minutes\" or \"seconds\", together within 1000 years";
        return false;
    }
};

bool AdvanceClock(World& world, const AdvanceClockFields& step, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    const double seconds = step.Total();
    // The rounding relies on the bound in Check. The trace event comes after the move, so its
    // "now" is the new time.
    services->AdvanceClock(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
    world.Trace().Emit("ads", {{"sim", "clock"}, {"now", FormatLocalTime(services->Clock().Now())}});
    return true;
}

// Both Check and SetConsentOutcome search this table, but their error messages spell the names
// out, so a new entry must be added there as well.
constexpr std::pair<std::string_view, ConsentOutcome> kOutcomes[] = {
    {"consent-given", ConsentOutcome::ConsentGiven},
    {"refused", ConsentOutcome::Refused},
    {"form-error", ConsentOutcome::FormError},
    {"update-error", ConsentOutcome::UpdateError}};

struct ConsentOutcomeFields {
    std::string outcome;
    template <class V> static void Visit(V& v) { v.Field("outcome", &ConsentOutcomeFields::outcome); }
    bool Check(std::string& error) const {
        for (const auto& entry : kOutcomes) {
            if (outcome == entry.first) return true;
        }
        error = "consent_outcome needs \"outcome\": consent-given, refused, form-error or update-error";
        return false;
    }
};

bool SetConsentOutcome(World& world, const ConsentOutcomeFields& step, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    const std::string& outcome = step.outcome;
    for (const auto& [name, value] : kOutcomes) {
        if (outcome != name) continue;
        // Changes only the configured outcome; the consent status and decision already reached
        // stay as they are.
        services->SimAds().Settings().consent.outcome = value;
        world.Trace().Emit("ads", {{"sim", "consentOutcome"}, {"outcome", name}});
        return true;
    }
    error = "consent_outcome needs \"outcome\": consent-given, refused, form-error or update-error";
    return false;
}

// SetFill and SetLatency dereference the result unchecked, so their fields' Check must have
// accepted the name first.
std::optional<AdKind> KindNamed(std::string_view name) {
    for (int k = 0; k < kAdKindCount; ++k) {
        if (AdKindName(static_cast<AdKind>(k)) == name) return static_cast<AdKind>(k);
    }
    return std::nullopt;
}

constexpr const char* kKindNames = "banner, interstitial, rewarded, rewardedInterstitial or appOpen";

// The rate is optional so that Check can tell a forgotten key from a rate of 0.
struct SetFillFields {
    std::string kind;
    std::optional<std::string> unit; // the whole kind without one
    std::optional<double> fillRate;
    template <class V> static void Visit(V& v) {
        v.Field("kind", &SetFillFields::kind);
        v.Field("unit", &SetFillFields::unit);
        v.Field("fillRate", &SetFillFields::fillRate);
    }
    bool Check(std::string& error) const {
        // Both ends are allowed. PlanLoad refuses when its draw from [0, 1) is at or above the
        // rate, so 0 refuses every draw and 1 refuses none.
        if (KindNamed(kind) && fillRate && *fillRate >= 0 && *fillRate <= 1) return true;
        error = fmt::format("set_fill needs \"kind\" ({}) and \"fillRate\" from 0 to 1", kKindNames);
        return false;
    }
};

// The fill of a kind, or of one of its ad unit ids, from now on.
bool SetFill(World& world, const SetFillFields& step, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    // A reference into the network's own settings, so the next load planned sees the change.
    AdKindSimSettings& kind = services->SimAds().Settings().Kind(*KindNamed(step.kind));
    const std::string unit = step.unit.value_or("");
    // An empty unit id means the same as none. PlanLoad prefers a unit's own rate, so with the
    // kind at 1 and one unit at 0 only that unit goes unfilled, and later changes to the kind's
    // rate do not reach it.
    if (unit.empty()) {
        kind.fillRate = *step.fillRate;
    } else {
        kind.units[unit].fillRate = *step.fillRate;
    }
    world.Trace().Emit("ads",
                       {{"sim", "fill"}, {"ad", step.kind}, {"unit", unit}, {"fillRate", *step.fillRate}});
    return true;
}

// PlanLoad spreads the delay evenly around the latency and never below 0: latency 2 with jitter
// 0.5 gives 1.5 to 2.5 s.
struct SetLatencyFields {
    std::string kind;
    std::optional<double> latency, jitter;
    template <class V> static void Visit(V& v) {
        v.Field("kind", &SetLatencyFields::kind);
        v.Field("latency", &SetLatencyFields::latency);
        v.Field("jitter", &SetLatencyFields::jitter);
    }
    bool Check(std::string& error) const {
        // An omitted value passes here; the condition below demands that at least one is present.
        auto ok = [](const std::optional<double>& v) {
            return !v || (std::isfinite(*v) && *v >= 0 && *v < 1e6);
        };
        if (KindNamed(kind) && (latency || jitter) && ok(latency) && ok(jitter)) return true;
        error = fmt::format("set_latency needs \"kind\" ({}) and \"latency\" or \"jitter\", real seconds ≥ 0",
                            kKindNames);
        return false;
    }
};

bool SetLatency(World& world, const SetLatencyFields& step, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    AdKindSimSettings& kind = services->SimAds().Settings().Kind(*KindNamed(step.kind));
    // A value left out keeps its current setting, and the trace event reports both as they now
    // stand.
    if (step.latency) kind.latency = *step.latency;
    if (step.jitter) kind.latencyJitter = *step.jitter;
    world.Trace().Emit(
        "ads",
        {{"sim", "latency"}, {"ad", step.kind}, {"latency", kind.latency}, {"jitter", kind.latencyJitter}});
    return true;
}

// Serves both "offline" and "online". PlanLoad reads the flag when it decides a load, so loads
// already decided keep their result.
bool SetOffline(World& world, bool offline, std::string& error) {
    auto* services = Services(world, error);
    if (!services) return false;
    services->SimAds().Settings().network.offline = offline;
    world.Trace().Emit("ads", {{"sim", "network"}, {"offline", offline}});
    return true;
}

} // namespace

// Ties each script word to its fields and its function. Steps without fields go through lambdas
// that supply the fixed argument or make the single call.
void RegisterAdsScriptVerbs(ScriptRunner& script) {
    script.AddStep<SetFillFields>("set_fill", SetFill);
    script.AddStep<SetLatencyFields>("set_latency", SetLatency);
    script.AddStep<NoStepFields>("offline", [](World& world, const NoStepFields&, std::string& error) {
        return SetOffline(world, true, error);
    });
    script.AddStep<NoStepFields>("online", [](World& world, const NoStepFields&, std::string& error) {
        return SetOffline(world, false, error);
    });
    script.AddStep<CloseAdFields>("close_ad", CloseAd);
    // This step and "foreground" fail only when the world has no services; being in that state
    // already is not reported as an error.
    script.AddStep<NoStepFields>("background", [](World& world, const NoStepFields&, std::string& error) {
        auto* services = Services(world, error);
        if (services) services->SimAds().SendToBackground();
        return services != nullptr;
    });
    script.AddStep<NoStepFields>("foreground", [](World& world, const NoStepFields&, std::string& error) {
        auto* services = Services(world, error);
        if (services) services->SimAds().BringToForeground();
        return services != nullptr;
    });
    script.AddStep<AdvanceClockFields>("advance_clock", AdvanceClock);
    script.AddStep<ConsentOutcomeFields>("consent_outcome", SetConsentOutcome);
}

} // namespace engine
