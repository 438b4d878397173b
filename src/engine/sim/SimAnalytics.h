#pragma once

#include "engine/sdk/AnalyticsSdk.h"
#include "engine/sim/AdSimSettings.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class MainThreadQueue;
class Trace;

/// Why the analytics service would reject an event; empty when it is valid. Names are 1 to 40 letters,
/// digits and underscores starting with a letter, without a reserved prefix; at most 25 parameters,
/// named by the same rule, with values of at most 100 characters.
std::string ValidateAnalyticsEvent(std::string_view name, std::span<const AnalyticsParameter> parameters);

/// A recorded row of the events table (docs/ads-sim.md).
struct RecordedAnalyticsEvent {
    long long id = 0;
    double realTime = 0;
    std::string name;
    std::string parametersJson;
    bool accepted = false;
    std::string reason;
};

/// A stand-in for the analytics service: records events in a local SQLite table and the trace
/// (kind "analytics"). Main thread only; the queue and trace must outlive it and its connections.
class SimAnalytics final : public AnalyticsService {
public:
    /// Opens (or creates) the events table; nullptr with `error` set when the file cannot be used.
    static std::unique_ptr<SimAnalytics> Open(const AnalyticsSimSettings& settings, MainThreadQueue& queue,
                                              Trace& trace, std::string& error);
    ~SimAnalytics() override;
    SimAnalytics(const SimAnalytics&) = delete;
    SimAnalytics& operator=(const SimAnalytics&) = delete;

    std::unique_ptr<AnalyticsSdk> Connect() override;

    /// Every row of the events table, oldest first.
    std::vector<RecordedAnalyticsEvent> RecordedEvents() const;

    struct Core;

private:
    explicit SimAnalytics(std::shared_ptr<Core> core);
    std::shared_ptr<Core> m_core;
};

} // namespace engine
